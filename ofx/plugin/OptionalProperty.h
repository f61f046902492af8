#pragma once

// Properties a host may lack: those the standard marks optional for hosts, those newer than the
// host (hosts built on the standard's host library before OFX 1.5 reject every name they do not
// know) and hosts' own extensions. They never make an action fail: a write the host refuses is
// skipped and a read it refuses gives the fallback, each logged once per property and process.

#include "ofxsCore.h"

#include <string>

namespace vorantel::ofx {

// True when the host took the value.
bool set_optional(OFX::PropertySet& props, const char* name, const std::string& value);
int get_optional_int(const OFX::PropertySet& props, const char* name, int fallback);

}  // namespace vorantel::ofx
