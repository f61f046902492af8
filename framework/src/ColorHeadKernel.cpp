/*
 * Turns the State's colour-head print options into kernel values and binds them to the colour-head
 * kernel's arguments; derive feeds bind_color_head.
 */
#include "vorantel/framework/ColorHeadKernel.h"

namespace vorantel {

namespace {

constexpr int normal_blending = 0;
constexpr int color_blending = 2;

}  // namespace

ColorHeadKernel::Derived ColorHeadKernel::derive(const State& state) {
  const auto& h = state.print_options.color_head;
  Derived d;
  d.yellow = h.yellow.kernel_value();
  d.magenta = h.magenta.kernel_value();
  d.cyan = h.cyan.kernel_value();
  // Fixed at 1 whatever the State holds.
  d.compensation = 1.0f;
  d.preserve_exposure = h.preserve_exposure.kernel_value();
  d.opacity = h.blending.opacity.kernel_value();
  // Only preserve_density picks the blend mode; opacity comes separately from the blending
  // options.
  d.blending = h.preserve_density ? color_blending : normal_blending;
  return d;
}

void ColorHeadKernel::bind_color_head(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::yellow, d.yellow);
  bind(encoder, Arg::magenta, d.magenta);
  bind(encoder, Arg::cyan, d.cyan);
  bind(encoder, Arg::compensation, d.compensation);
  bind(encoder, Arg::preserve_exposure, d.preserve_exposure);
  bind(encoder, Arg::opacity, d.opacity);
  bind(encoder, Arg::blending, d.blending);
}

}  // namespace vorantel
