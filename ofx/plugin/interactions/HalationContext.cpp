#include "interactions/HalationContext.h"

namespace vorantel::ofx {

HalationContext::HalationContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                                 OFX::ImageEffect* effect, bool blue_compensation_hidden)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect),
      blue_compensation_hidden_(blue_compensation_hidden) {
  if (effect_ == nullptr) return;
  threshold_ = fetch<OFX::DoubleParam>("halationExposureThreshold");
  source_limiter_ = fetch<OFX::DoubleParam>("halationExposureThresholdLow");
  background_gain_ = fetch<OFX::DoubleParam>("halationExposureThresholdHigh");
  local_diffusion_ = fetch<OFX::DoubleParam>("halationDiffusion");
  amplify_ = fetch<OFX::DoubleParam>("halationPower");
  hue_ = fetch<OFX::DoubleParam>("halationHue");
  smoothness_ = fetch<OFX::DoubleParam>("halationEdgeBlending");
  global_diffusion_ = fetch<OFX::DoubleParam>("halationSaveLights");
  impact_ = fetch<OFX::DoubleParam>("halationOpacity");
  if (!blue_compensation_hidden_) blue_compensation_ = fetch<OFX::DoubleParam>("halationDefringe");
  mask_mode_ = fetch<OFX::BooleanParam>("halationMaskMode");
  enabled_ = fetch<OFX::BooleanParam>("halationEnabled");
}

void HalationContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  const State::Halation& d = get_default_state().halation_options;

  OFX::GroupParamDescriptor* group = desc.defineGroupParam("halationGroup");
  group->setHint("Halation");
  group->setLabels("Halation", "Halation", "Processing Halation From Red Wave Components");

  const auto slider = [&](const char* name, const char* label, const char* hint, const State::Slider& s,
                          double default_value) {
    return define_double_param(desc, name, label, hint, page, group, default_value, s.min, s.max, 1, true);
  };
  slider("halationExposureThresholdLow", "Source Limiter", "Set Source Brightness Limiter", d.exposure.low,
         d.exposure.low.value);
  slider("halationExposureThresholdHigh", "Background Gain", "Set Background Gain Level", d.exposure.high,
         d.exposure.high.value);
  slider("halationEdgeBlending", "Smoothness", "Set Halation Smoothness", d.smoothness, d.smoothness.value);
  slider("halationDiffusion", "Local Diffusion", "Apply Local Halation Diffusion", d.local_diffusion,
         d.local_diffusion.value);
  slider("halationSaveLights", "Global Diffusion", "Apply Global Halation and Scattering", d.global_diffusion,
         d.global_diffusion.value);
  slider("halationPower", "Amplify", "Apply Halation Amplify", d.power, d.power.value);
  slider("halationHue", "Hue", "Apply Halation Hue", d.hue, d.hue.value);
  OFX::DoubleParamDescriptor* blue =
      slider("halationDefringe", "Blue Comp.", "Set Blue Compensation under Halation", d.blue_compensation,
             blue_compensation_hidden_ ? 0.0 : d.blue_compensation.value);
  blue->setIsSecret(blue_compensation_hidden_);
  slider("halationOpacity", "Impact", "Apply Halation Impact", d.opacity, d.opacity.value);

  const auto boolean = [&](const char* name, const char* label, bool default_value) {
    OFX::BooleanParamDescriptor* param = desc.defineBooleanParam(name);
    param->setDefault(default_value);
    param->setLabels(label, label, label);
    param->setEvaluateOnChange(true);
    param->setParent(*group);
    param->setAnimates(false);
    if (page != nullptr) page->addChild(*param);
  };
  boolean("halationMaskMode", "Mask Mode", d.mask_view.mode);
  boolean("halationEnabled", "Enabled", d.enabled || (default_on_mask_ & 0x200) != 0);
}

State HalationContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (source_limiter_ == nullptr || background_gain_ == nullptr) return state;
  const double low = value_at(*source_limiter_, args.time);
  const double high = value_at(*background_gain_, args.time);
  // Made once the instance has released its lock: the host may announce the write from inside it.
  if (low > high) {
    if (name == "halationExposureThresholdHigh") {
      write_param([limiter = source_limiter_, high] { limiter->setValue(high); });
    } else if (name == "halationExposureThresholdLow") {
      write_param([gain = background_gain_, low] { gain->setValue(low); });
    }
  }
  return state;
}

State HalationContext::update_state(State state, const OFX::RenderArguments& args) {
  const double t = args.time;
  State::Halation& h = state.halation_options;
  h.mask_view.mode = mask_mode_ != nullptr && value_at(*mask_mode_, t);
  if (enabled_ != nullptr) {
    h.enabled = value_at(*enabled_, t);
    // Mask view means nothing while halation is off: grey it out.
    if (mask_mode_ != nullptr) mask_mode_->setEnabled(h.enabled);
  } else {
    h.enabled = false;
  }
  read_slider(threshold_, t, h.exposure.threshold);
  read_slider(source_limiter_, t, h.exposure.low);
  read_slider(background_gain_, t, h.exposure.high);
  read_slider(local_diffusion_, t, h.local_diffusion);
  read_slider(smoothness_, t, h.smoothness);
  read_slider(amplify_, t, h.power);
  read_slider(hue_, t, h.hue);
  read_slider(global_diffusion_, t, h.global_diffusion);
  read_slider(blue_compensation_, t, h.blue_compensation);
  read_slider(impact_, t, h.opacity);
  return state;
}

}  // namespace vorantel::ofx
