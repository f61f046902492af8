/*
 * Takes the camera exposure compensation from the State and binds it as the kernel's exposure
 * argument.
 */
#include "vorantel/framework/CameraExposureComp.h"

namespace vorantel {

CameraExposureComp::Derived CameraExposureComp::derive(const State& state) {
  return {state.input.camera.exposure.compensation};
}

void CameraExposureComp::bind_exposure(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::exposure, d.exposure);
}

}  // namespace vorantel
