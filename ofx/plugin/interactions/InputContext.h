#pragma once

// Parameters of the input section ("inputGroup"): under feature::camera the input stream selector, the
// camera vendor, model and format selectors with their download button and the exposure, temperature and
// tint compensation; under feature::ca_reduction the purple-fringe reduction; always the three hidden
// strings that remember the chosen camera (vendor id, model id, camera profile id). The selectors are
// rebuilt from those strings; the chosen stream is remembered by the persistent "inputSource".

#include "EffectContext.h"
#include "vorantel/gpu/StreamInputOfx.h"

#include <string>

namespace vorantel::ofx {

class InputContext : public EffectContext {
 public:
  InputContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State refresh_profiles(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  // The chosen camera as the three hidden strings hold it (or are about to: writes wait for the lock).
  struct CameraIds {
    std::string vendor;
    std::string model;
    std::string profile;
  };

  // The input stream the frames arrive in: the list's entry of the selected id, else its default.
  StreamSpace get_selected_stream() const;
  CameraIds stored_ids() const;
  // Rebuilds the vendor, model and format selectors from the ids (camera stream), or empties and
  // disables them (any other stream).
  void update_camera_selectors(const CameraIds& ids);
  // Stores the ids in the hidden strings and rebuilds the selectors from them.
  void choose(const CameraIds& ids);

  std::shared_ptr<processor::ofx::StreamInputOfx> streams_;
  StrChoiceParam source_;
  OFX::ChoiceParam* vendor_ = nullptr;
  OFX::ChoiceParam* model_ = nullptr;
  OFX::ChoiceParam* format_ = nullptr;
  OFX::PushButtonParam* download_ = nullptr;
  OFX::DoubleParam* exposure_ = nullptr;
  OFX::StringParam* vendor_id_ = nullptr;
  OFX::StringParam* model_id_ = nullptr;
  OFX::StringParam* profile_id_ = nullptr;
};

}  // namespace vorantel::ofx
