#pragma once

// Parameters of the colour-checker generator ("cc_Group"): the chart choice and the switch that draws the
// chart in place of the frame.

#include "EffectContext.h"

namespace vorantel::ofx {

class ColorCheckerContext : public EffectContext {
 public:
  ColorCheckerContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                      OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
