#pragma once

// Parameters of the LUT export ("exportGroup", feature::lut_export): the LUT size, the switch that leaves
// the input transform out of the LUT, and the button that starts the LUT generator (the instance reacts to
// its name). The section has no include flag; it travels to the generator in the state file.

#include "EffectContext.h"

namespace vorantel::ofx {

class ExportContext : public EffectContext {
 public:
  ExportContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  OFX::BooleanParam* disable_input_transform_ = nullptr;
};

}  // namespace vorantel::ofx
