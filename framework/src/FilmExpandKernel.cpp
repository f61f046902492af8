/*
 * Turns the expand options into kernel arguments: black and white points arrive as percentages and
 * are scaled to fractions, while impact and mode pass through unchanged.
 */
#include "vorantel/framework/FilmExpandKernel.h"

namespace vorantel {

FilmExpandKernel::Derived FilmExpandKernel::derive(const State& state) {
  const auto& e = state.expand;
  // The brace order must match Derived's field order; for example, whites at 95 becomes a
  // white_point of 0.95.
  return {e.blacks.value / 100.0f, e.whites.value / 100.0f, e.value.impact, e.value.mode};
}

void FilmExpandKernel::bind_expand(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::black_point, d.black_point);
  bind(encoder, Arg::white_point, d.white_point);
  bind(encoder, Arg::impact, d.impact);
  bind(encoder, Arg::mode, d.mode);
}

}  // namespace vorantel
