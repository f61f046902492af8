#pragma once

// Film expand: one pass, "kernel_film_expand" (device header shared/FilmExpand.h), that stretches
// the levels between the black and the white point and blends the stretched frame onto the frame in
// the expand mode with the impact. Alpha is kept.

#include "vorantel/framework/StateKernel.h"

namespace vorantel {

class FilmExpandKernel : public StateKernel<FilmExpandKernel> {
 public:
  static constexpr const char* kernel_name = "kernel_film_expand";

  struct Derived {
    float black_point = 0.0f;  // blacks / 100
    float white_point = 1.0f;  // whites / 100
    float impact = 1.0f;
    int mode = 0;  // VRTL_BlendingMode
  };
  static Derived derive(const State& state);

  // Arguments of "kernel_film_expand".
  enum class Arg { black_point = first_argument, white_point, impact, mode };
  static void bind_expand(CommandEncoder& encoder, const Derived& d);
  static constexpr auto bind_derived = &bind_expand;

  using StateKernel::StateKernel;
};

}  // namespace vorantel
