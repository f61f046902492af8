// Film saturation on the OpenCL device: derive(), the kernel against its CPU reference, alpha 1 for
// every input, and the harness's reference frames.
#include <gtest/gtest.h>

#include <string>

#include "FilmLookReference.h"
#include "vorantel/State.h"
#include "vorantel/framework/FilmSaturationKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

TEST(FilmSaturationDerived, LevelZeroAndTheKernelValue) {
  State state;
  EXPECT_EQ(FilmSaturationKernel::derive(state).saturation, 1.0f) << "the default";
  state.print_options.saturation.value = 40.0f;
  const auto d = FilmSaturationKernel::derive(state);
  EXPECT_EQ(d.level, 0.0f);
  EXPECT_FLOAT_EQ(d.saturation, 0.4f);
}

TEST_F(EffectKernels, SaturationAgainstItsReference) {
  const Image src = wide_frame(13, 9, 231);
  for (float saturation : {1.0f, 0.0f, 0.5f, 0.8f}) {
    for (Size s : destination_sizes) {
      const auto destination = blank(s.w, s.h);
      run("kernel_film_saturation", upload(src), destination,
          [&](CommandEncoder& e) { FilmSaturationKernel::bind_saturation(e, {0.0f, saturation}); });
      expect_near(download(destination),
                  map_sampled(src, s.w, s.h, [&](Rgba c) { return saturation_ref(c, saturation); }), 2e-6f, 1e-6f,
                  "saturation " + std::to_string(saturation) + " " + size_text(s));
    }
  }
  // 0.5 keeps a quarter of the colourfulness, 0 the grey; alpha is always 1.
  const Rgba in{0.8f, 0.4f, 0.2f, 0.3f};
  const float grey = luma(in.r, in.g, in.b);
  for (float saturation : {0.5f, 0.0f}) {
    const auto destination = blank(1, 1);
    run("kernel_film_saturation", upload(Image(1, 1, in)), destination,
        [&](CommandEncoder& e) { FilmSaturationKernel::bind_saturation(e, {0.0f, saturation}); });
    const Rgba t = download(destination).at(0, 0);
    const float keep = saturation * saturation;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(t[c], grey + keep * (in[c] - grey), 1e-6f);
    EXPECT_EQ(t.a, 1.0f);
  }
}

TEST_F(EffectKernels, SaturationOnTheHarnessFrames) {
  // Alpha is 1 whatever comes in, so of the standard invariants only the reference frames, finite
  // output and uniform frames apply.
  const Effect effect{"saturation", run_effect<FilmSaturationKernel>,
                      texel_reference([](const State& s, Rgba c) {
                        return saturation_ref(c, s.print_options.saturation.kernel_value());
                      })};
  State state;
  state.print_options.saturation.value = 30.0f;
  expect_matches_reference(effect, state);
  expect_uniform_stays_uniform(effect, state, frame_width, frame_height);
  const Image got = effect.run(state, wide_range_frame());
  EXPECT_TRUE(all_finite(got));
  for (const auto& t : got.texels) ASSERT_EQ(t.a, 1.0f);
}

}  // namespace
}  // namespace vorantel
