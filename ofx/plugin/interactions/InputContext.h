#pragma once

// Parameters of the input section ("inputGroup"): the purple-fringe reduction (feature bit 0x4)
// and the three hidden strings that remember the chosen camera. The stream and camera selectors
// of feature bit 0x2 are not built yet: the input stream is the stream list's default space.

#include "EffectContext.h"
#include "vorantel/gpu/StreamInputOfx.h"

namespace vorantel::ofx {

class InputContext : public EffectContext {
 public:
  InputContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
               OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  // The input stream the frames arrive in: the list's entry of the selected id, else its default.
  StreamSpace get_selected_stream() const;

  std::shared_ptr<processor::ofx::StreamInputOfx> streams_;

  OFX::BooleanParam* defringe_enabled_ = nullptr;
  OFX::DoubleParam* defringe_amount_ = nullptr;
  OFX::DoubleParam* defringe_radius_ = nullptr;
  OFX::DoubleParam* temperature_ = nullptr;
  OFX::DoubleParam* tint_ = nullptr;
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::StringParam* vendor_id_ = nullptr;
  OFX::StringParam* model_id_ = nullptr;
  OFX::StringParam* profile_id_ = nullptr;
};

}  // namespace vorantel::ofx
