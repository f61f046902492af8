#pragma once

// Parameters of the input section ("inputGroup"): the purple-fringe reduction (feature bit
// feature::ca_reduction) and the three hidden strings that remember the chosen camera. The stream and
// camera selectors of feature::camera are not built yet: the input stream is the stream list's default
// space.

#include "EffectContext.h"
#include "vorantel/gpu/StreamInputOfx.h"

namespace vorantel::ofx {

class InputContext : public EffectContext {
 public:
  InputContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  // The input stream the frames arrive in: the list's entry of the selected id, else its default.
  StreamSpace get_selected_stream() const;

  std::shared_ptr<processor::ofx::StreamInputOfx> streams_;
};

}  // namespace vorantel::ofx
