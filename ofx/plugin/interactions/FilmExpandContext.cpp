/*
 * Connects the expand parameters to State::expand: the constructor binds the row table, describe
 * lays it out in a group that opens by default, and update_state reads the rows into the render's
 * State and then fixes the strength.
 */
#include "interactions/FilmExpandContext.h"

#include "vorantel/StateOptions.h"

namespace vorantel::ofx {

namespace {

State::Expand& e(State& s) { return s.expand; }

// The colour mode has fixed options: kept with the project and read as it stands. Without it, or with
// an index outside its options, the mode is option 0's.
constexpr ParamRow expand_params[] = {
    slider_row("blackPoint", "Black Point", "Apply black point correction",
               [](State& s) { return number(e(s).blacks); }),
    slider_row("whitePoint", "White Point", "Apply white point correction",
               [](State& s) { return number(e(s).whites); }),
    choice_row("colorMode", "Color Mode", "Choose Expanding Color Mode",
               [](State& s) -> int& { return e(s).value.mode; }, &expand_color_mode_labels, &expand_color_mode_values)
        .animated(false).persistent().off_when_absent().read_current(),
    enable_row("expandEnabled", "Enabled", [](State& s) -> bool& { return e(s).enabled; }, feature::expand)
        .kept_when_absent(),
};

}  // namespace

FilmExpandContext::FilmExpandContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                                     OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  // Rows are bound once per context; describe and update_state both walk this same table.
  bind_params(expand_params);
}

void FilmExpandContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group = define_group(desc, {"expandGroup", "Expand", "Expand", "Expand", "Expand", true});
  describe_params(expand_params, desc, page, group);
}

State FilmExpandContext::update_state(State state, const OFX::RenderArguments& args) {
  read_params(state, args.time);
  // Set after read_params, so no saved or edited value can change it: the expand always renders at
  // full strength, with only the black and white points and the colour mode coming from the
  // parameters.
  state.expand.value.impact = 1.0f;
  return state;
}

}  // namespace vorantel::ofx
