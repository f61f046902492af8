/*
 * Connects the gate-weave parameters to State::gate_weave: the constructor binds the row table,
 * describe lays it out in one group, and update_state reads the rows and then lets the hidden
 * single translation drive the Y axis when no Y parameter is bound.
 */
#include "interactions/GateWeaveContext.h"

namespace vorantel::ofx {

namespace {

// Named so update_state can look these two up among the bound rows.
constexpr const char* translation = "gateWeaveOffset";
constexpr const char* translation_y = "gateWeaveOffset_y";

// Accessor for the row lambdas; each row reads or writes through the reference it returns.
State::GateWeave& gw(State& s) { return s.gate_weave; }

// The hidden translation sets both axes; the X and Y parameters, read after it, win where they exist.
// The switches are read as they stand, not at the render time; without them weave and zoom are off.
constexpr ParamRow weave_params[] = {
    integer_row("gateWeavePeriod", "Period", "Gate Weave Duration In Frames",
                [](State& s) -> int& { return gw(s).period; }, 1, 120),
    slider_row(translation, "Translation", "Translation Gate Weave Impact",
               [](State& s) { return number(gw(s).translate_curve_x.impact); })
        .secret(),
    slider_row("gateWeaveOffset_x", "Translation X", "Horizontal translation Gate Weave Impact",
               [](State& s) { return number(gw(s).translate_curve_x.impact); }),
    slider_row(translation_y, "Translation Y", "Vertical translation Gate Weave Impact",
               [](State& s) { return number(gw(s).translate_curve_y.impact); }),
    slider_row("gateWeaveRotate", "Rotation", "Rotation Gate Weave Impact",
               [](State& s) { return number(gw(s).rotate.impact); }),
    slider_row("gateWeaveImpact", "Impact", "Total Impact Gate Weave", [](State& s) { return number(gw(s).impact); }),
    switch_row("gateWeaveKeepSize", "Auto Zoom", [](State& s) -> bool& { return gw(s).auto_zoom; })
        .long_labelled("Zoom and Keep Source Size").off_when_absent().read_current(),
    enable_row("gateWeaveEnabled", "Enabled", [](State& s) -> bool& { return gw(s).enabled; }, feature::gate_weave)
        .read_current(),
};

}  // namespace

GateWeaveContext::GateWeaveContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                                   OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  bind_params(weave_params);
}

void GateWeaveContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group =
      define_group(desc, {"gateWeave", "Gate Weave", "Gate Weave", "Gate Weave", "Gate Weave"});
  describe_params(weave_params, desc, page, group);
}

State GateWeaveContext::update_state(State state, const OFX::RenderArguments& args) {
  read_params(state, args.time);
  const OFX::DoubleParam* both = bound<OFX::DoubleParam>(translation);
  // Only the hidden translation bound and no Y slider: Y takes its value at the render time, e.g.
  // a translation of 0.4 gives both X and Y an impact of 0.4 when no X slider overwrites it.
  if (both != nullptr && bound<OFX::DoubleParam>(translation_y) == nullptr) {
    state.gate_weave.translate_curve_y.impact.value = static_cast<float>(value_at(*both, args.time));
  }
  return state;
}

}  // namespace vorantel::ofx
