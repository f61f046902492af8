#pragma once

// What the exception being handled means for the host: its OFX status (memory exhaustion, or a failed
// render) and the text of the message the host gets. The one mapping from exceptions to statuses
// inside the plug-in; call it only from a catch block.

#include "ofxCore.h"

#include <string>

namespace vorantel::ofx {

struct Failure {
  OfxStatus status = kOfxStatFailed;
  std::string text;
};

Failure current_failure() noexcept;

}  // namespace vorantel::ofx
