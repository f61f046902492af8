#pragma once

// Camera exposure compensation at the head of the base chain: one pass,
// "kernel_vorantel_camera_exposure_comp" (device header shared/CameraExposureComp.h), that scales the
// frame by 2^exposure and clamps it to [0, 1], keeping alpha.

#include "vorantel/framework/StateKernel.h"

namespace vorantel {

class CameraExposureComp : public StateKernel<CameraExposureComp> {
 public:
  static constexpr const char* kernel_name = "kernel_vorantel_camera_exposure_comp";

  struct Derived {
    float exposure = 0.0f;  // stops
  };
  static Derived derive(const State& state);

  // Arguments of "kernel_vorantel_camera_exposure_comp".
  enum class Arg { exposure = first_argument };
  static void bind_exposure(CommandEncoder& encoder, const Derived& d);
  static constexpr auto bind_derived = &bind_exposure;

  using StateKernel::StateKernel;
};

}  // namespace vorantel
