#pragma once

// The effect's overlay interact for the vignette centre. It needs the vignette section's centre
// parameters: on an instance without them (feature::vignette clear) creating the overlay fails
// and the effect runs without one. The dragging handlers come with the vignette section.

#include "ofxsImageEffect.h"
#include "ofxsInteract.h"

namespace vorantel::ofx {

struct VignetteCenterInteractParam {
  static constexpr const char* position = "vignettePosition";
  static constexpr const char* interaction = "vignettePositionInteraction";
};

template <class P>
class PositionInteract : public OFX::OverlayInteract {
 public:
  PositionInteract(OfxInteractHandle handle, OFX::ImageEffect* effect) : OFX::OverlayInteract(handle, effect) {
    if (effect == nullptr) OFX::throwSuiteStatusException(kOfxStatErrBadHandle);
    // A missing parameter raises the lookup's error: the overlay is not created.
    position_ = effect->fetchDouble2DParam(P::position);
    interaction_ = effect->fetchBooleanParam(P::interaction);
  }

 private:
  OFX::Double2DParam* position_ = nullptr;
  OFX::BooleanParam* interaction_ = nullptr;
};

template <class P>
class PositionOverlayDescriptor
    : public OFX::DefaultEffectOverlayDescriptor<PositionOverlayDescriptor<P>, PositionInteract<P>> {};

}  // namespace vorantel::ofx
