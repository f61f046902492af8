#pragma once

// The plug-in factory: describes the effect, its clips and parameters, and creates instances.
// One per process, made on the first use of the exported entry points and never deleted.

#include "ContextTable.h"
#include "ofxsImageEffect.h"

#include <memory>
#include <string>

namespace vorantel::ofx {

#if defined(VORANTEL_CUDA_BUILD)
namespace VorantelHalationCuda_x86_64::v5 {
#else
namespace VorantelHalationOpenCL_x86_64::v5 {
#endif

class Factory : public OFX::PluginFactoryHelper<Factory> {
 public:
  Factory(const std::string& identifier, const std::string& product_name, const std::string& description,
          int feature_mask, int default_on_mask);

  void load() override;
  void unload() override;
  void describe(OFX::ImageEffectDescriptor& desc) override;
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;

 private:
  std::string identifier_;
  std::string product_name_;
  std::string description_;
  int feature_mask_;
  int default_on_mask_;
  std::shared_ptr<platform::User> user_;
  // Descriptor-side contexts, by slot (ContextTable.h).
  ContextSlots contexts_;
};

}  // namespace VorantelHalation..._x86_64::v5

}  // namespace vorantel::ofx
