#pragma once

// Parameters of the blur section ("blurGroup"): three per-channel radii and the gang, enable and
// legacy switches. While ganged, a user edit of one radius copies it to the other two.

#include "EffectContext.h"

namespace vorantel::ofx {

class BlurContext : public EffectContext {
 public:
  BlurContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
