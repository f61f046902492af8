#pragma once

// Film saturation of the print section: one pass, "kernel_film_saturation" (device header
// shared/FilmSaturation.h), that pulls every texel towards its grey by the print saturation and
// writes alpha 1.

#include "vorantel/framework/StateKernel.h"

namespace vorantel {

class FilmSaturationKernel : public StateKernel<FilmSaturationKernel> {
 public:
  static constexpr const char* kernel_name = "kernel_film_saturation";

  struct Derived {
    float level = 0.0f;  // always 0: the overlay is laid on the grey itself
    float saturation = 1.0f;
  };
  static Derived derive(const State& state);

  // Arguments of "kernel_film_saturation".
  enum class Arg { level = first_argument, saturation };
  static void bind_saturation(CommandEncoder& encoder, const Derived& d);
  static constexpr auto bind_derived = &bind_saturation;

  using StateKernel::StateKernel;
};

}  // namespace vorantel
