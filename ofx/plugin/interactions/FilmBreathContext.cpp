/*
 * Connects the film-breath parameters to State::film_breath: the constructor binds the row table,
 * describe lays it out in one group, and update_state copies the rows into the render's State.
 * Each row's accessor returns a reference into the State it is given, so reading a row writes that
 * field directly.
 */
#include "interactions/FilmBreathContext.h"

namespace vorantel::ofx {

namespace {

State::FilmBreath& fb(State& s) { return s.film_breath; }

// The switch is read as it stands, not at the render time.
constexpr ParamRow breath_params[] = {
    integer_row("filmBreathPeriod", "Period", "Breath Duration In Frames",
                [](State& s) -> int& { return fb(s).period; }, 1, 120),
    slider_row("filmBreathExposure", "Exposure", "Exposure Breath",
               [](State& s) { return number(fb(s).exposure.impact); }),
    slider_row("filmBreathContrast", "Tonal Contrast", "Tonal Contrast Breath",
               [](State& s) { return number(fb(s).contrast.impact); }),
    slider_row("filmBreathColor", "Color", "Color Breath", [](State& s) { return number(fb(s).color.impact); }),
    slider_row("filmBreathImpact", "Impact", "Total Impact Breath", [](State& s) { return number(fb(s).impact); }),
    enable_row("filmBreathEnabled", "Enabled", [](State& s) -> bool& { return fb(s).enabled; }, feature::film_breath)
        .read_current(),
};

}  // namespace

FilmBreathContext::FilmBreathContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                                     OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  // The same table drives describe and update_state, so a row added to it is laid out and read
  // with no other change.
  bind_params(breath_params);
}

void FilmBreathContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group =
      define_group(desc, {"filmBreath", "Film Breath", "Film Breath", "Film Breath", "Film Breath"});
  describe_params(breath_params, desc, page, group);
}

State FilmBreathContext::update_state(State state, const OFX::RenderArguments& args) {
  // The state arrives by value; only the returned copy carries the values read here.
  read_params(state, args.time);
  return state;
}

}  // namespace vorantel::ofx
