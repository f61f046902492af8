#pragma once

// Parameters of the output section ("outputGroup"): the total impact of the processed image.

#include "EffectContext.h"

namespace vorantel::ofx {

class OutputContext : public EffectContext {
 public:
  OutputContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
