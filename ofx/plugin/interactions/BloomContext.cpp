/*
 * Ties the bloom section's parameters to fields of State::Bloom through one row table, which is
 * used to bind the parameters to the instance, to describe them under "bloomGroup", and to read
 * them into the State at each render. The only extra behaviour is enabling or greying out the
 * mask-view switch when the bloom enable switch changes.
 */
#include "interactions/BloomContext.h"

namespace vorantel::ofx {

namespace {

constexpr const char* mask_mode = "bloomMaskMode";
constexpr const char* enabled = "bloomCorrectionEnabled";

// Shorthand for the State's bloom options, used by every row.
State::Bloom& b(State& s) { return s.bloom_options; }

// Each row gives a parameter name, label and hint, and an accessor returning the State field that
// the parameter is read into.
constexpr ParamRow bloom_params[] = {
    slider_row("bloomHighlightsThreshold", "Highlights", "Apply Highlights Threshold",
               [](State& s) {
                 // Unlike the other sliders, this one is built from the thresholds' upper_value
                 // with their min and max rather than through number().
                 State::Bloom::Thresholds& t = b(s).bloom.thresholds;
                 return NumberField{t.upper_value, t.min, t.max};
               }),
    slider_row("bloomFalloff", "Source Limiter", "Apply Source Limiter Level",
               [](State& s) { return number(b(s).falloff); }),
    slider_row("bloomDetails", "Details", "Apply Details Filter",
               [](State& s) { return number(b(s).edges_mask.details_radius); }),
    slider_row("bloomDiffusionDepth", "Diffusion", "Apply Diffusion Depth",
               [](State& s) { return number(b(s).bloom.diffusion_amount); }),
    slider_row("bloomAmplifyBrightness", "Amplify", "Apply Amplify Emitter Brightness",
               [](State& s) { return number(b(s).bloom.brightness_amplify); }),
    slider_row("bloomLightsMaskLevel", "Save Lights", "Apply Save Lights Level",
               [](State& s) { return number(b(s).lights_mask_level); }),
    slider_row("bloomSaturation", "Saturation", "Apply Bloom Saturation Level",
               [](State& s) { return number(b(s).saturation); }),
    slider_row("bloomImpact", "Impact", "Apply Bloom Impact", [](State& s) { return number(b(s).impact); }),
    switch_row(mask_mode, "Mask Mode", [](State& s) -> bool& { return b(s).mask_view.mode; }),
    enable_row(enabled, "Enabled", [](State& s) -> bool& { return b(s).enabled; }, feature::bloom),
};

}  // namespace

BloomContext::BloomContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                           OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  // Binds this instance to the same rows that describe() defines.
  bind_params(bloom_params);
}

void BloomContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group = define_group(desc, {"bloomGroup", "Bloom", "Bloom", "Bloom", "Bloom"});
  // The rows are placed under the bloom group and on the given page.
  describe_params(bloom_params, desc, page, group);
}

// The mask view means nothing while bloom is off: the switch greys it out, from its first toggle on.
State BloomContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  OFX::BooleanParam* mask = bound<OFX::BooleanParam>(mask_mode);
  // Only a change to the enable switch acts here, and only when the mask switch is bound.
  if (mask == nullptr || name != enabled) return state;
  const OFX::BooleanParam* on = bound<OFX::BooleanParam>(enabled);
  // Reads the switch at the event's time; a missing switch counts as off, which greys out the mask
  // view.
  state.bloom_options.enabled = on != nullptr && value_at(*on, args.time);
  // The change is handed to write_param as a closure holding the mask pointer and the grey flag.
  write_param([mask, grey = !state.bloom_options.enabled] { mask->setEnabled(!grey); });
  return state;
}

State BloomContext::update_state(State state, const OFX::RenderArguments& args) {
  // Every row is read at the render time into the State passed in.
  read_params(state, args.time);
  return state;
}

}  // namespace vorantel::ofx
