#pragma once

// Vignette: the exposure moves towards the frame's edges around a movable centre; one pass,
// "kernel_vignette" in the device header shared/Vignette.h. While the centre is dragged it shows a
// fixed preview (three stops darker beyond half a width), in mask view the user's shape three
// stops darker, both at full opacity.

#include "vorantel/framework/StateKernel.h"
#include "vorantel/gpu/HostTypes.h"

namespace vorantel {

class VignetteKernel : public StateKernel<VignetteKernel> {
 public:
  static constexpr const char* kernel_name = "kernel_vignette";

  struct Derived {
    float2 center;  // 0..1 on each axis
    float start = 0.0f;
    float end = 0.0f;
    float exposure = 0.0f;  // stops
    float ratio = 0.0f;     // -1..1
    float opacity = 0.0f;
  };

  // Arguments of "kernel_vignette".
  enum class Arg { center_point = first_argument, start_point, end_point, exposure, ratio, opacity };

  static Derived derive(const State& state);
  static void bind_vignette(CommandEncoder& encoder, const Derived& d);
  static constexpr auto bind_derived = &bind_vignette;

  using StateKernel::StateKernel;
};

}  // namespace vorantel
