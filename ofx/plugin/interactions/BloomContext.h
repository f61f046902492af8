#pragma once

// Parameters of the bloom section ("bloomGroup"): eight sliders, the mask-view switch and the
// section's enable switch. Toggling the switch greys the mask view out or back in.

#include "EffectContext.h"

namespace vorantel::ofx {

class BloomContext : public EffectContext {
 public:
  BloomContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
