#pragma once

// Colour head of the printer: one pass, "kernel_color_head" (device header shared/ColorHead.h),
// that shifts the frame by the yellow, magenta and cyan filter tints, keeps the unfiltered
// lightness by preserve_exposure and blends the result onto the frame (Color mode when
// preserve_density is set, else Normal). Alpha is kept.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class ColorHeadKernel : public Kernel {
 public:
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

  ColorHeadKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination,
                  bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~ColorHeadKernel() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // bind_color_head with derive() of the State copy.
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace vorantel
