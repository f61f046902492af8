/*
 * Maps print saturation to kernel arguments, with level fixed at 0.0 and saturation taken from the
 * option's kernel value.
 */
#include "vorantel/framework/FilmSaturationKernel.h"

namespace vorantel {

FilmSaturationKernel::Derived FilmSaturationKernel::derive(const State& state) {
  return {0.0f, state.print_options.saturation.kernel_value()};
}

void FilmSaturationKernel::bind_saturation(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::level, d.level);
  bind(encoder, Arg::saturation, d.saturation);
}

}  // namespace vorantel
