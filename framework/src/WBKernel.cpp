/*
 * Reads temperature and tint as kernel values (the user range -100..100 maps to -0.8..0.8) and
 * binds them for the white-balance shader.
 */
#include "vorantel/framework/WBKernel.h"

namespace vorantel {

WBKernel::Derived WBKernel::derive(const State& state) {
  return {state.input.wb.temperature.kernel_value(), state.input.wb.tint.kernel_value()};
}

void WBKernel::bind_white_balance(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::temperature, d.temperature);
  bind(encoder, Arg::tint, d.tint);
}

}  // namespace vorantel
