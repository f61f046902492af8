#include "Factory.h"

#include "Constants.h"
#include "Interaction.h"
#include "OptionalProperty.h"
#include "PositionOverlay.h"
#include "vorantel/HostSettings.h"
#include "vorantel/platform/User.h"

namespace vorantel::ofx {

#if defined(VORANTEL_CUDA_BUILD)
namespace VorantelHalationCuda_x86_64::v5 {
#else
namespace VorantelHalationOpenCL_x86_64::v5 {
#endif

namespace {

constexpr int user_open_mode = platform::user_camera_read_only | platform::user_film_read_only;

}  // namespace

Factory::Factory(const std::string& identifier, const std::string& product_name, const std::string& description,
                 int feature_mask, int default_on_mask)
    : OFX::PluginFactoryHelper<Factory>(identifier, plugin_version_major, plugin_version_minor),
      identifier_(identifier),
      product_name_(product_name),
      description_(description),
      feature_mask_(feature_mask),
      default_on_mask_(default_on_mask),
      user_(std::make_shared<platform::User>(identifier, user_open_mode)),
      contexts_(make_contexts(feature_mask_, default_on_mask_, user_, nullptr)) {}

void Factory::load() {
  const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
  apply_host_load_settings(host != nullptr ? host->hostName : std::string(), host != nullptr ? host->versionMajor : 0);
}

void Factory::unload() {}

void Factory::describe(OFX::ImageEffectDescriptor& desc) {
  const std::string label = product_name_ + " " + std::to_string(plugin_version_major) + "." +
                            std::to_string(plugin_version_minor) + "." + std::to_string(plugin_version_micro);
  desc.setVersion(static_cast<int>(plugin_version_major), static_cast<int>(plugin_version_minor),
                  plugin_version_micro, plugin_version_build, identifier_);
  desc.setLabels(label, label, description_);
  desc.setPluginGrouping("Film Emulation");
  desc.setPluginDescription(description_);
  desc.addSupportedContext(OFX::eContextFilter);
  desc.addSupportedContext(OFX::eContextGeneral);
  desc.addSupportedBitDepth(OFX::eBitDepthFloat);
  desc.setOverlayInteractDescriptor(new PositionOverlayDescriptor<VignetteCenterInteractParam>);
  desc.setSingleInstance(false);
  desc.setHostFrameThreading(true);
  desc.setTemporalClipAccess(false);
  desc.setRenderTwiceAlways(false);
  desc.setSupportsMultipleClipPARs(false);
  desc.setSupportsMultiResolution(false);
  desc.setSupportsTiles(false);
  desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);
  // GPU rendering (OFX 1.5) and spatial awareness (OFX 1.5.1) are newer than many hosts: a host
  // that refuses them renders in host memory, and never flags a render without spatial awareness.
  OFX::PropertySet& props = desc.getPropertySet();
#if defined(VORANTEL_CUDA_BUILD)
  set_optional(props, kOfxImageEffectPropCudaRenderSupported, "true");
  set_optional(props, kOfxImageEffectPropCudaStreamSupported, "true");
#else
  set_optional(props, kOfxImageEffectPropOpenCLRenderSupported, "true");
#endif
  set_optional(props, kOfxImageEffectPropNoSpatialAwareness, "true");
}

void Factory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) {
  OFX::ClipDescriptor* source = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
  source->addSupportedComponent(OFX::ePixelComponentRGBA);
  source->setTemporalClipAccess(false);
  source->setSupportsTiles(false);
  source->setIsMask(false);

  OFX::ClipDescriptor* output = desc.defineClip(kOfxImageEffectOutputClipName);
  output->addSupportedComponent(OFX::ePixelComponentRGBA);
  output->setSupportsTiles(false);
  output->setTemporalClipAccess(false);
  output->setIsMask(false);

  OFX::PageParamDescriptor* page = desc.definePageParam("main_page");

  for (ContextSlot slot : describe_order) {
    if (const auto& c = at(contexts_, slot)) c->describe(page, desc, context);
  }

  OFX::GroupParamDescriptor* group = desc.defineGroupParam("propertiesGroup");
  group->setHint("Options");
  group->setLabels("Options", "Options", "Vorantel Common Options");

  StrChoiceDescriptor precision = define_str_choice_param(desc, "precisionComputation", "Quality",
                                                          "Choose Precision Computation", page, group);
  precision.appendOptions(precision_options);
  const std::shared_ptr<EffectContext>& input = at(contexts_, ContextSlot::input);
  const bool half = input && input->get_default_state().input.precision_half;
  precision.setDefault(half ? "half" : "normal");
}

OFX::ImageEffect* Factory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) {
  return new Plugin(handle, user_, feature_mask_, default_on_mask_);
}

}  // namespace VorantelHalation..._x86_64::v5

}  // namespace vorantel::ofx
