#include "vorantel/framework/CameraProfileKernel.h"

#include "vorantel/gpu/PassKernel.h"

namespace vorantel {

namespace {

// The camera profile cache's answer for the State's profile and input stream: the LUT texture of
// the profile at the reference's path (type 2), null for an empty path or an unreadable file. The
// cache is not built yet, so no profile can be had.
std::shared_ptr<TextureHolder> lookup_camera_lut(const void* /*command_queue*/, const State& /*state*/) {
  return nullptr;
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
  camera_lut_ = lookup_camera_lut(get_command_queue(), state_);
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
