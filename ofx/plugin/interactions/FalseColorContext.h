#pragma once

// Parameters of the false-colour view ("falseColorGroup"): one switch, read again on every parameter
// change of the instance and at every render.

#include "EffectContext.h"

namespace vorantel::ofx {

class FalseColorContext : public EffectContext {
 public:
  FalseColorContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                    OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
