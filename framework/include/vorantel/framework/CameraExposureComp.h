#pragma once

// Camera exposure compensation at the head of the base chain: one pass,
// "kernel_vorantel_camera_exposure_comp" (device header shared/CameraExposureComp.h), that scales the
// frame by 2^exposure and clamps it to [0, 1], keeping alpha.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class CameraExposureComp : public Kernel {
 public:
  struct Derived {
    float exposure = 0.0f;  // stops
  };
  static Derived derive(const State& state);

  // Arguments of "kernel_vorantel_camera_exposure_comp".
  enum class Arg { exposure = first_argument };
  static void bind_exposure(CommandEncoder& encoder, const Derived& d);

  CameraExposureComp(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination,
                     bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~CameraExposureComp() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // bind_exposure with derive() of the State copy.
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace vorantel
