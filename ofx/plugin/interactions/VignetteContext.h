#pragma once

// Parameters of the vignette section ("vignetteGroup"): exposure, size, feather and aspect ratio, the
// centre (dragged in the viewer by the overlay of PositionOverlay.h), the hidden switch that is on
// during a drag, and the section's enable switch.

#include "EffectContext.h"

namespace vorantel::ofx {

class VignetteContext : public EffectContext {
 public:
  VignetteContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                  OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
