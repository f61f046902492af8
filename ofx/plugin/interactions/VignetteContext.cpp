/*
 * Binds and defines the vignette's sliders, centre point, hidden interaction switch and enable.
 * Each render then reads them into State::vignette_options and forces the mask view off. The
 * centre and interaction names come from VignetteCenterInteractParam, so these rows and that
 * class's overlay refer to the same parameters. The overlay can then move the centre and mark a
 * drag in progress through them.
 */
#include "interactions/VignetteContext.h"

#include "PositionOverlay.h"

namespace vorantel::ofx {

namespace {

// Shorthand that keeps each row's lambda to one line.
State::Vignette& v(State& s) { return s.vignette_options; }

// The switch is read as it stands, not at the render time.
constexpr ParamRow vignette_params[] = {
    slider_row("vignetteExposure", "Exposure", "Apply Vignette Exposure",
               [](State& s) { return number(v(s).exposure); }),
    slider_row("vignetteGradientSize", "Size", "Apply Vignette Size",
               [](State& s) { return number(v(s).gradient[0]); }),
    slider_row("vignetteGradientFeather", "Feather", "Apply Vignette Feather",
               [](State& s) { return number(v(s).gradient[1]); }),
    switch_row(VignetteCenterInteractParam::interaction, "Interaction",
               [](State& s) -> bool& { return v(s).position.in_progress; })
        .animated(true).off_when_absent().secret(),
    slider_row("vignetteRatio", "Aspect Ratio", "Apply Vignette Aspect Ratio",
               [](State& s) { return number(v(s).ratio); }),
    point_row(VignetteCenterInteractParam::position, "Center", "Position of Vignette Center",
              [](State& s) -> std::array<float, 2>& { return v(s).position.coord; }),
    enable_row("vignetteEnabled", "Enable", [](State& s) -> bool& { return v(s).enabled; }, feature::vignette)
        .read_current(),
};

}  // namespace

VignetteContext::VignetteContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                                 OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  // Must run before update_state, because read_params fills the State through the bound rows.
  bind_params(vignette_params);
}

void VignetteContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group =
      define_group(desc, {"vignetteGroup", "Vignette", "Vignette", "Vignette", "Vignette"});
  // Rows are defined in table order, which is the order they appear on the page.
  describe_params(vignette_params, desc, page, group);
}

State VignetteContext::update_state(State state, const OFX::RenderArguments& args) {
  // Sliders are read at the render time. The enable, being marked read_current, is read as it
  // stands.
  read_params(state, args.time);
  // Set on every render, so a mask view carried in the incoming State never reaches the vignette.
  state.vignette_options.mask_view.mode = false;  // the vignette shows no mask view
  return state;
}

}  // namespace vorantel::ofx
