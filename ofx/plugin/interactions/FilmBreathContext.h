#pragma once

// Parameters of the film-breath section ("filmBreath"): the breath period, the exposure, contrast and colour
// strengths, the overall impact and the enable switch. The instance's time curves turn the section into
// per-frame offsets.

#include "EffectContext.h"

namespace vorantel::ofx {

class FilmBreathContext : public EffectContext {
 public:
  FilmBreathContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                    OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
