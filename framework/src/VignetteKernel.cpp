/*
 * Turns the vignette settings of the State into shader values and binds them by argument slot.
 */
#include "vorantel/framework/VignetteKernel.h"

namespace vorantel {

VignetteKernel::Derived VignetteKernel::derive(const State& state) {
  const auto& v = state.vignette_options;
  const float size = v.gradient[0].kernel_value();
  const float feather = v.gradient[1].kernel_value();
  Derived d;
  // Position maps from -1..1 to 0..1 (0 becomes 0.5). The ratio's kernel value maps from 0..1 to
  // -1..1.
  d.center = {(v.position.coord[0] + 1.0f) * 0.5f, (v.position.coord[1] + 1.0f) * 0.5f};
  d.ratio = (v.ratio.kernel_value() - 0.5f) * 2.0f;
  // While the position is being dragged, a fixed gradient from 0 to 0.5 at exposure -3 and full
  // opacity replaces the user's settings.
  if (v.position.in_progress) {
    d.start = 0.0f;
    d.end = 0.5f;
    d.exposure = -3.0f;
    d.opacity = 1.0f;
    return d;
  }
  d.start = size - feather;
  d.end = size + feather;
  d.exposure = v.mask_view.mode ? -3.0f : v.exposure.ui_value();
  d.opacity = v.mask_view.mode ? 1.0f : v.opacity.kernel_value();
  return d;
}

void VignetteKernel::bind_vignette(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::center_point, d.center);
  bind(encoder, Arg::start_point, d.start);
  bind(encoder, Arg::end_point, d.end);
  bind(encoder, Arg::exposure, d.exposure);
  bind(encoder, Arg::ratio, d.ratio);
  bind(encoder, Arg::opacity, d.opacity);
}

}  // namespace vorantel
