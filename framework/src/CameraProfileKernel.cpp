/*
 * Runs the camera-profile GPU kernel with a LUT texture from a profile cache shared across the
 * process, or copies the source through a pass kernel when there is no LUT. set_state copies the
 * State, looks up the profile for its camera profile path, cache directory and input space, and
 * keeps the profile's LUT texture. Both process and setup test that texture, which is why the
 * constructor calls set_state at once.
 */
#include "vorantel/framework/CameraProfileKernel.h"

#include "vorantel/gpu/CLutTransform.h"
#include "vorantel/gpu/PassKernel.h"

namespace vorantel {

namespace {

constexpr int profile_type = 2;

CameraProfileCache& camera_profile_cache() {
  // Function-local static, so every CameraProfileKernel uses one cache, created on first use.
  static CameraProfileCache cache;
  return cache;
}

}  // namespace

void CameraProfileKernel::bind_camera_profile(CommandEncoder& encoder,
                                              const std::shared_ptr<TextureHolder>& camera_lut) {
  bind(encoder, Arg::camera_lut, camera_lut);
}

CameraProfileKernel::CameraProfileKernel(const void* command_queue, const State& state,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_vorantel_camera_profile", source, destination, wait_until_completed,
             library_path) {
  set_state(state);
}

CameraProfileKernel::~CameraProfileKernel() = default;

void CameraProfileKernel::set_state(const State& state) {
  state_ = state;
  const auto& reference = state_.input.camera.profile;
  camera_profile_ = camera_profile_cache().get(get_command_queue(), reference.get_path(), reference.get_cache_dir(),
                                               state_.input.space, profile_type);
  // Null when the cache gave no profile or the profile has no LUT; process then takes the
  // pass-through path.
  camera_lut_ = camera_profile_ && camera_profile_->get_lut() ? camera_profile_->get_lut()->get_texture() : nullptr;
}

void CameraProfileKernel::process() {
  if (camera_lut_) {
    Kernel::process();
    return;
  }
  PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed(), "").process();
}

void CameraProfileKernel::setup(CommandEncoder& encoder) {
  if (camera_lut_) bind_camera_profile(encoder, camera_lut_);
}

}  // namespace vorantel
