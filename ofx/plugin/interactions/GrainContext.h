#pragma once

// Parameters of the film-grain section ("grainGroup"): seven sliders, the film type and generator
// choices, the hidden uniformity and clustering, and the section's enable switch.

#include "EffectContext.h"

namespace vorantel::ofx {

class GrainContext : public EffectContext {
 public:
  GrainContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
