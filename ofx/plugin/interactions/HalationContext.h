#pragma once

// Parameters of the halation section ("halationGroup"): nine sliders, the mask-view switch and the
// section's enable switch. Keeps the source limiter at or below the background gain.

#include "EffectContext.h"

namespace vorantel::ofx {

class HalationContext : public EffectContext {
 public:
  HalationContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user, OFX::ImageEffect* effect,
                  bool blue_compensation_hidden);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 protected:
  bool is_hidden(const ParamRow&) const override { return blue_compensation_hidden_; }

 private:
  bool blue_compensation_hidden_;
};

}  // namespace vorantel::ofx
