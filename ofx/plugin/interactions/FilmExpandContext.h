#pragma once

// Parameters of the expand (levels) section ("expandGroup"): black and white points, the colour mode
// and the section's enable switch.

#include "EffectContext.h"

namespace vorantel::ofx {

class FilmExpandContext : public EffectContext {
 public:
  FilmExpandContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                    OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
