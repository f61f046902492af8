#pragma once

// Camera profile: one pass, "kernel_vorantel_camera_profile" (device header shared/CameraProfile.h),
// that maps the frame through the camera profile's 3D LUT, keeping alpha. Without a profile the
// kernel copies its source into its destination (a pass-kernel copy) instead of launching.
//
// The profile comes from the process-wide camera profile cache (owned here), keyed by the profile
// reference's file path and cache directory, the input stream and type 2. An unset reference, an
// unreadable or undecodable file give no profile (the cache logs why).

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/platform/camera/CameraProfileCache.h"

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

  const std::shared_ptr<CameraProfile>& get_camera_profile() const { return camera_profile_; }
  // The LUT texture the pass binds: the profile's, or one installed by set_camera_lut; null for none.
  const std::shared_ptr<TextureHolder>& get_camera_lut() const { return camera_lut_; }
  // Installs a LUT texture as a loaded profile would give it (LUTs made in memory); the next set_state
  // replaces it.
  void set_camera_lut(const std::shared_ptr<TextureHolder>& lut) { camera_lut_ = lut; }

  using Kernel::process;
  // The LUT pass with a LUT, else a copy of the source.
  void process() override;
  // bind_camera_profile with the LUT, when there is one.
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  std::shared_ptr<CameraProfile> camera_profile_;
  std::shared_ptr<TextureHolder> camera_lut_;
};

}  // namespace vorantel
