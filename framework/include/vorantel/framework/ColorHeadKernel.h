#pragma once

// Colour head of the printer: one pass, "kernel_color_head" (device header shared/ColorHead.h),
// that shifts the frame by the yellow, magenta and cyan filter tints, keeps the unfiltered
// lightness by preserve_exposure and blends the result onto the frame (Color mode when
// preserve_density is set, else Normal). Alpha is kept.

#include "vorantel/framework/StateKernel.h"

namespace vorantel {

class ColorHeadKernel : public StateKernel<ColorHeadKernel> {
 public:
  static constexpr const char* kernel_name = "kernel_color_head";

  struct Derived {
    float yellow = 0.0f;
    float magenta = 0.0f;
    float cyan = 0.0f;
    float compensation = 1.0f;  // always 1: the result is taken through Lab
    float preserve_exposure = 1.0f;
    float opacity = 1.0f;
    int blending = 0;  // VRTL_BlendingMode
  };
  static Derived derive(const State& state);

  // Arguments of "kernel_color_head".
  enum class Arg { yellow = first_argument, magenta, cyan, compensation, preserve_exposure, opacity, blending };
  static void bind_color_head(CommandEncoder& encoder, const Derived& d);
  static constexpr auto bind_derived = &bind_color_head;

  using StateKernel::StateKernel;
};

}  // namespace vorantel
