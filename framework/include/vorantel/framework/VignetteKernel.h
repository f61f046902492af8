#pragma once

// Vignette: the exposure moves towards the frame's edges around a movable centre; one pass,
// "kernel_vignette" in the device header shared/Vignette.h. While the centre is dragged it shows a
// fixed preview (three stops darker beyond half a width), in mask view the user's shape three
// stops darker, both at full opacity.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/HostTypes.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class VignetteKernel : public Kernel {
 public:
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

  VignetteKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination,
                 bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~VignetteKernel() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace vorantel
