#pragma once

// Parameters of the gate-weave section ("gateWeave"): the weave period, the translation and rotation strengths,
// the overall impact, the auto zoom and the enable switch. The instance's time curves write the
// per-frame transform.

#include "EffectContext.h"

namespace vorantel::ofx {

class GateWeaveContext : public EffectContext {
 public:
  GateWeaveContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                   OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
