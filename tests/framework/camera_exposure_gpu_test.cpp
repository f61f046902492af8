// Camera exposure compensation on the OpenCL device: derive(), the kernel against its CPU
// reference (bound through the host class), the standard invariants.
#include <gtest/gtest.h>

#include <string>

#include "FilmLookReference.h"
#include "vorantel/State.h"
#include "vorantel/framework/CameraExposureComp.h"

namespace vorantel {
namespace {

using namespace effect_test;

// derive takes the compensation as is, hence the exact comparison.
TEST(CameraExposureDerived, TheCompensationInStops) {
  State state;
  state.input.camera.exposure.compensation = -1.25f;
  state.input.camera.exposure.min = 7.0f;  // the neighbours of the exposure are not read
  EXPECT_EQ(CameraExposureComp::derive(state).exposure, -1.25f);
}

TEST_F(EffectKernels, CameraExposureAgainstItsReference) {
  const Image src = wide_frame(13, 9, 201);
  // Each stop value runs at every destination size, so the kernel's resampling is checked against
  // map_sampled as well.
  for (float exposure : {0.0f, 1.0f, -1.0f, 2.5f}) {
    for (Size s : destination_sizes) {
      const auto destination = blank(s.w, s.h);
      run("kernel_vorantel_camera_exposure_comp", upload(src), destination,
          [&](CommandEncoder& e) { CameraExposureComp::bind_exposure(e, {exposure}); });
      expect_near(download(destination),
                  map_sampled(src, s.w, s.h, [&](Rgba c) { return camera_exposure_ref(c, exposure); }), 2e-5f, 1e-5f,
                  "exposure " + std::to_string(exposure) + " " + size_text(s));
    }
  }
  // One stop doubles (0.3 -> 0.6, 0.6 -> 1.0 clamped); alpha is kept.
  const auto destination = blank(2, 1);
  // The single fill colour is given to both texels of the 2x1 image.
  run("kernel_vorantel_camera_exposure_comp", upload(Image(2, 1, {0.3f, 0.6f, 0.2f, 0.25f})), destination,
      [](CommandEncoder& e) { CameraExposureComp::bind_exposure(e, {1.0f}); });
  // The second texel: r and b double exactly, g clamps at 1, and alpha 0.25 is kept.
  const Rgba t = download(destination).at(1, 0);
  EXPECT_NEAR(t.r, 0.6f, 1e-6f);
  EXPECT_EQ(t.g, 1.0f);
  EXPECT_NEAR(t.b, 0.4f, 1e-6f);
  EXPECT_EQ(t.a, 0.25f);
}

TEST_F(EffectKernels, CameraExposureStandardInvariants) {
  // The texel reference reads the same compensation field that the kernel's derive uses.
  const Effect effect{"camera exposure", run_effect<CameraExposureComp>,
                      texel_reference([](const State& s, Rgba c) {
                        return camera_exposure_ref(c, s.input.camera.exposure.compensation);
                      })};
  State state;
  // One State is reused, and each pass overwrites the compensation.
  for (float stops : {0.0f, -1.5f, 2.0f}) {
    state.input.camera.exposure.compensation = stops;
    expect_matches_reference(effect, state);
    expect_standard_invariants(effect, state);
  }
}

}  // namespace
}  // namespace vorantel
