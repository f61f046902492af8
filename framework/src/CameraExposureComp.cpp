#include "vorantel/framework/CameraExposureComp.h"

namespace vorantel {

CameraExposureComp::Derived CameraExposureComp::derive(const State& state) {
  return {state.input.camera.exposure.compensation};
}

void CameraExposureComp::bind_exposure(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::exposure, d.exposure);
}

CameraExposureComp::CameraExposureComp(const void* command_queue, const State& state,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, "kernel_vorantel_camera_exposure_comp", source, destination, wait_until_completed,
             library_path),
      state_(state) {}

CameraExposureComp::~CameraExposureComp() = default;

void CameraExposureComp::setup(CommandEncoder& encoder) { bind_exposure(encoder, derive(state_)); }

}  // namespace vorantel
