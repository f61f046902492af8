#pragma once

// Camera profile: one pass, "kernel_vorantel_camera_profile" (device header shared/CameraProfile.h),
// that maps the frame through the camera profile's 3D LUT, keeping alpha. Without a LUT the kernel
// copies its source into its destination (a pass-kernel copy) instead of launching.
//
// The LUT comes from the process-wide camera profile cache, keyed by the profile's file path, cache
// directory and the input stream; until that cache exists, set_state finds no LUT (every profile
// counts as unreadable) and set_camera_lut installs one directly.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class CameraProfileKernel : public Kernel {
 public:
  // Arguments of "kernel_vorantel_camera_profile".
  enum class Arg { camera_lut = first_argument };
  static void bind_camera_profile(CommandEncoder& encoder, const std::shared_ptr<TextureHolder>& camera_lut);

  CameraProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination,
                      bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~CameraProfileKernel() override;

  // Replaces the State copy and looks the profile up again; the answer replaces the previous LUT
  // either way (none for an unset or unreadable profile).
  void set_state(const State& state);
  const State& get_state() const { return state_; }

  // The profile's 3D LUT texture; null without a profile.
  const std::shared_ptr<TextureHolder>& get_camera_lut() const { return camera_lut_; }
  void set_camera_lut(const std::shared_ptr<TextureHolder>& lut) { camera_lut_ = lut; }

  using Kernel::process;
  // The LUT pass with a LUT, else a copy of the source.
  void process() override;
  // bind_camera_profile with the LUT, when there is one.
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  std::shared_ptr<TextureHolder> camera_lut_;
};

}  // namespace vorantel
