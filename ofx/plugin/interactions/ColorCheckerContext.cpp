#include "interactions/ColorCheckerContext.h"

#include "vorantel/StateOptions.h"

namespace vorantel::ofx {

namespace {

State::ColorChecker& cc(State& s) { return s.color_checker_options; }

// The chart list never changes: the choice is kept with the project. Without it the first chart is
// drawn; the switch is read as it stands and a host without it leaves the State's flag.
constexpr ParamRow checker_params[] = {
    choice_row("cc_Selector", "CC Type", "CC Type", [](State& s) -> int& { return cc(s).kind; },
               &color_checker_chart_labels)
        .animated(false).persistent().off_when_absent(),
    switch_row("cc_Enabled", "Enabled", [](State& s) -> bool& { return cc(s).enabled; }).read_current(),
};

}  // namespace

ColorCheckerContext::ColorCheckerContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                                         OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  bind_params(checker_params);
}

void ColorCheckerContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group =
      define_group(desc, {"cc_Group", "Color Checker Generator", "Color Checker Generator", "Color Checker Generator",
                          "Color Checker Group", true});
  describe_params(checker_params, desc, page, group);
}

State ColorCheckerContext::update_state(State state, const OFX::RenderArguments& args) {
  read_params(state, args.time);
  return state;
}

}  // namespace vorantel::ofx
