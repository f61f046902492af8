/*
 * Defines the default input stream space and maps a feature bitmask onto the include flags of a
 * state's sections. default_state hands out one shared, default-constructed State.
 */
#include "vorantel/State.h"

namespace vorantel {

State::Input::Input() : space(StreamSpace::identity()) {}

// Takes the state by value and returns the changed copy. A section is included when any of its
// bits is set, so film_breath alone also turns on the print options and the color head.
State apply_feature_mask(State state, std::uint32_t mask) noexcept {
  const auto has = [mask](std::uint32_t bits) { return (mask & bits) != 0; };

  // Without the input bit only input.include is cleared; enabled and the camera and CA flags keep
  // their values.
  if (has(feature::input)) {
    state.input.enabled = true;
    state.input.camera.include = has(feature::camera);
    state.input.ca_reduction.include = has(feature::ca_reduction);
  } else {
    state.input.include = false;
  }
  state.film.include = has(feature::film);
  state.expand.include = has(feature::expand);
  state.print_options.include = has(feature::print | feature::film_breath);
  state.print_options.color_head.include = has(feature::color_head | feature::film_breath);
  // Print media needs its own bit together with print, color_head or film_breath.
  state.print_options.print_media.include =
      has(feature::print | feature::color_head | feature::film_breath) && has(feature::print_media);
  state.output.false_colors.include = has(feature::false_colors);
  state.grain_options.include = has(feature::grain);
  state.halation_options.include = has(feature::halation);
  state.bloom_options.include = has(feature::bloom);
  state.vignette_options.include = has(feature::vignette);
  state.film_breath.include = has(feature::film_breath);
  state.gate_weave.include = has(feature::gate_weave);
  state.output.include = has(feature::output);
  state.blur_options.include = has(feature::blur);
  state.color_checker_options.include = has(feature::color_checker);
  return state;
}

// Built once, on first use, with thread-safe static initialisation.
const State& default_state() {
  static const State state{};
  return state;
}

}  // namespace vorantel
