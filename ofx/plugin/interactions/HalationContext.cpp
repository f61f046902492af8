/*
 * Declares the halation section's parameters as one row table, binds them to the instance and
 * defines them under one group. Each render reads them into the State and enables the mask switch
 * only while halation is on. When the user edits either exposure bound, the other one is moved so
 * that the source limiter never ends up above the background gain. The four names below are shared
 * by the rows and by the lookups in changed_param and update_state, so they must stay equal.
 */
#include "interactions/HalationContext.h"

namespace vorantel::ofx {

namespace {

// Row name and lookup key at once. If they differ, bound() returns nullptr and the clamp in
// changed_param does nothing.
constexpr const char* source_limiter = "halationExposureThresholdLow";
constexpr const char* background_gain = "halationExposureThresholdHigh";
constexpr const char* mask_mode = "halationMaskMode";
constexpr const char* enabled = "halationEnabled";

// Shorthand that keeps each row's lambda to one line.
State::Halation& h(State& s) { return s.halation_options; }

// In page order. The threshold is no parameter of this section: it is read when a host has one.
// Blue compensation is hidden without its feature bit.
constexpr ParamRow halation_params[] = {
    slider_row("halationExposureThreshold", "", "", [](State& s) { return number(h(s).exposure.threshold); })
        .bound_only(),
    slider_row(source_limiter, "Source Limiter", "Set Source Brightness Limiter",
               [](State& s) { return number(h(s).exposure.low); }),
    slider_row(background_gain, "Background Gain", "Set Background Gain Level",
               [](State& s) { return number(h(s).exposure.high); }),
    slider_row("halationEdgeBlending", "Smoothness", "Set Halation Smoothness",
               [](State& s) { return number(h(s).smoothness); }),
    slider_row("halationDiffusion", "Local Diffusion", "Apply Local Halation Diffusion",
               [](State& s) { return number(h(s).local_diffusion); }),
    slider_row("halationSaveLights", "Global Diffusion", "Apply Global Halation and Scattering",
               [](State& s) { return number(h(s).global_diffusion); }),
    slider_row("halationPower", "Amplify", "Apply Halation Amplify", [](State& s) { return number(h(s).power); }),
    slider_row("halationHue", "Hue", "Apply Halation Hue", [](State& s) { return number(h(s).hue); }),
    slider_row("halationDefringe", "Blue Comp.", "Set Blue Compensation under Halation",
               [](State& s) { return number(h(s).blue_compensation); })
        .hideable(),
    slider_row("halationOpacity", "Impact", "Apply Halation Impact", [](State& s) { return number(h(s).opacity); }),
    switch_row(mask_mode, "Mask Mode", [](State& s) -> bool& { return h(s).mask_view.mode; }).off_when_absent(),
    enable_row(enabled, "Enabled", [](State& s) -> bool& { return h(s).enabled; }, feature::halation),
};

}  // namespace

// The flag is kept for is_hidden, which returns it whatever row it is given.
HalationContext::HalationContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                                 OFX::ImageEffect* effect, bool blue_compensation_hidden)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect),
      blue_compensation_hidden_(blue_compensation_hidden) {
  bind_params(halation_params);
}

void HalationContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  // The group is defined directly on the descriptor here, with its hint and labels set one by one.
  OFX::GroupParamDescriptor* group = desc.defineGroupParam("halationGroup");
  group->setHint("Halation");
  group->setLabels("Halation", "Halation", "Processing Halation From Red Wave Components");
  describe_params(halation_params, desc, page, group);
}

// Called for every parameter change, whatever the name. It acts only when both bounds are bound,
// and compares their values at the change's time, so keyframed bounds are checked at that frame.
// Example: the limiter is 0.8 and the user sets the gain to 0.5, so 0.8 > 0.5 and the limiter is
// written down to 0.5. If instead the user raises the limiter to 0.8 over a gain of 0.5, the gain
// goes up to 0.8. Equal values are left alone, and so are edits to any other parameter.
State HalationContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  OFX::DoubleParam* limiter = bound<OFX::DoubleParam>(source_limiter);
  OFX::DoubleParam* gain = bound<OFX::DoubleParam>(background_gain);
  if (limiter == nullptr || gain == nullptr) return state;
  const double low = value_at(*limiter, args.time);
  const double high = value_at(*gain, args.time);
  // Made once the instance has released its lock: the host may announce the write from inside it.
  if (low > high) {
    if (name == background_gain) {
      write_param([limiter, high] { limiter->setValue(high); });
    } else if (name == source_limiter) {
      write_param([gain, low] { gain->setValue(low); });
    }
  }
  return state;
}

State HalationContext::update_state(State state, const OFX::RenderArguments& args) {
  read_params(state, args.time);
  // Mask view means nothing while halation is off: grey it out.
  OFX::BooleanParam* mask = bound<OFX::BooleanParam>(mask_mode);
  // Needs both the mask switch and the enable switch bound. Otherwise the mask's enabled state is
  // left as it was.
  if (mask != nullptr && bound<OFX::BooleanParam>(enabled) != nullptr) mask->setEnabled(state.halation_options.enabled);
  return state;
}

}  // namespace vorantel::ofx
