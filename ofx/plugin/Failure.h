#pragma once

// What the exception being handled means for the host: its OFX status (memory exhaustion, or a failed
// render) and the text of the message the host gets. The one mapping from exceptions to statuses
// inside the plug-in; call it only from a catch block.

#include "ofxCore.h"
#include "ofxsImageEffect.h"

#include <string>

namespace vorantel::ofx {

struct Failure {
  OfxStatus status = kOfxStatFailed;
  std::string text;
};

Failure current_failure() noexcept;

// Sends the host a text once, as the message: the id stays empty, which OFX reads as a message
// no resource overrides (a host that shows "id: text" would otherwise show the text twice).
void tell_host(OFX::ImageEffect& effect, OFX::Message::MessageTypeEnum type, const std::string& text);

}  // namespace vorantel::ofx
