// Scan grain on the OpenCL device: its derived settings, "kernel_scan_grain" against its CPU noise
// reference at a fixed timer (by distribution, see the film grain test), and the whole effect.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EffectHarness.h"
#include "GrainReference.h"
#include "vorantel/State.h"
#include "vorantel/framework/FilmGrainKernel.h"
#include "vorantel/framework/ScanGrainKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;
using namespace grain_test;

// Each case builds a default State and derives scan-grain settings for one frame size. The scale
// grows with frame height at 2 per 1080 rows: 1080 gives 2, 2160 gives 4 and 1200 gives
// 2·1200/1080 ≈ 2.22. All other derived values stay fixed for the default State.
TEST(ScanGrainDerived, ScaleFollowsTheFrameAndAmountIsHalved) {
  struct Case {
    std::size_t w, h;
    float scale;
  };
  // The 1920×1200 case has the same width as the first case but a different scale, so it shows
  // that scale follows the height and not the width.
  for (const Case c : {Case{1920, 1080, 2.0f}, Case{3840, 2160, 4.0f}, Case{1920, 1200, 2.0f * 1200.0f / 1080.0f}}) {
    const State state;
    const auto d = ScanGrainKernel::derive(state, FilmGrainKernel::generator_options(state),
                                           state.grain_options.canvas_size, frame(c.w, c.h));
    EXPECT_FLOAT_EQ(d.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(d.amount, 0.1704f);
    EXPECT_FLOAT_EQ(d.shadows, 0.57f);
    EXPECT_FLOAT_EQ(d.midtones, 0.7775f);
    EXPECT_FLOAT_EQ(d.highlights, 0.57f);
    EXPECT_EQ(d.cluster_size, 1.6f);
    EXPECT_EQ(d.colored, 1u);
    EXPECT_FLOAT_EQ(d.color, 0.5f);
    EXPECT_EQ(d.rotation, 1.0f);
  }
  const State state;
  const auto d = ScanGrainKernel::derive(state, FilmGrainKernel::generator_options(state),
                                         state.grain_options.canvas_size, frame(1920, 1080));
  // The pre-blur radius is checked against a 1e-3 tolerance rather than float equality.
  EXPECT_NEAR(d.prefilter_radius, 0.8892f, 1e-3f) << "film grain's pre-blur";
  // Distinct tone amounts land each in its own place.
  const State tones = distinct_tone_amounts();
  // In distinct_tone_amounts the three tone amounts differ, so a mix-up between the shadows,
  // midtones and highlights fields would show here.
  const auto t = ScanGrainKernel::derive(tones, FilmGrainKernel::generator_options(tones),
                                         tones.grain_options.canvas_size, frame(1920, 1080));
  EXPECT_FLOAT_EQ(t.shadows, derived_shadows);
  EXPECT_FLOAT_EQ(t.midtones, derived_midtones);
  EXPECT_FLOAT_EQ(t.highlights, derived_highlights);
}

// The scan grain from its definition at timer t.
Rgba scan_reference(Rgba c, int x, int y, int w, int h, const ScanGrainKernel::Derived& d, float t) {
  // The effective timer is 0.01·t plus 0.2475 (0.99·0.25) times snoise_sum of t and the texel's
  // four channels, so the reference timer varies from texel to texel with the input colour.
  const float timer = 0.01f * t + 0.99f * 0.25f * snoise_sum(t, {c.r, c.g, c.b, c.a});
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  // Dividing by W − 1 and H − 1 maps the last column and row to 1. For example, at w = 96, x = 95
  // gives tx = 1.
  const float tx = static_cast<float>(x) / (W - 1.0f), ty = static_cast<float>(y) / (H - 1.0f);
  const float unit = d.cluster_size / 256.0f;
  const float lx = W / d.scale, ly = H / d.scale;
  // Each channel samples rotated coordinates with its own angle offset (1.425, 3.892, 5.835) and
  // its own third pnoise argument (0, 1, 2), so the channels draw separate noise.
  const auto pr = coord_rot(tx, ty, timer + 1.425f, W, H);
  float noise[3];
  noise[0] = noise[1] = noise[2] = pnoise(pr[0] * lx, pr[1] * ly, 0.0f, timer, unit);
  // When colored is zero, all three channels keep the red noise. Otherwise green and blue move
  // from the red noise toward their own by d.color: 0 stays monochrome and 0.5 goes halfway.
  if (d.colored) {
    const auto pg = coord_rot(tx, ty, timer + 3.892f, W, H), pb = coord_rot(tx, ty, timer + 5.835f, W, H);
    noise[1] = mixf(noise[0], pnoise(pg[0] * lx, pg[1] * ly, 1.0f, timer, unit), d.color);
    noise[2] = mixf(noise[0], pnoise(pb[0] * lx, pb[1] * ly, 2.0f, timer, unit), d.color);
  }
  const float grain[3] = {noise[0] + 0.5f, noise[1] + 0.5f, noise[2] + 0.5f};
  Rgba out = grained(c, grain, d.amount, d.shadows, d.midtones, d.highlights);
  // Alpha is forced to 1 whatever the input alpha; texel (0,0) of the test source has alpha 0.
  out.a = 1.0f;
  return out;
}

// Grain is random per texel, so the kernel is compared with the reference by distribution. For
// each channel, the mean must be within 0.02 and the spread within 15% of the reference spread.
TEST_F(EffectKernels, ScanGrainMatchesItsReference) {
  const int w = 96, h = 64;
  const State state;
  ScanGrainKernel::Derived d =
      ScanGrainKernel::derive(state, FilmGrainKernel::generator_options(state), state.grain_options.canvas_size,
                              frame(w, h));
  d.amount = 0.8f;  // strong enough for the grain to show in the statistics
  d.shadows = derived_shadows;  // distinct, so that a swapped binding shows
  d.highlights = derived_highlights;
  // The same fixed timer goes to the kernel binding and to the reference, so both draw from the
  // same point of the animation.
  const float timer = 0.6180f;
  // Two colour settings are run: 0.5 blends per-channel noise, and 0 is monochrome, which is also
  // checked on a grey frame below.
  for (const float color : {0.5f, 0.0f}) {
    d.color = color;
    Image source = random_image(w, h, 801, 0.2f, 0.8f);
    // One texel gets negative red, green 2 and alpha 0. The output must still be finite and have
    // alpha 1.
    source.at(0, 0) = {-0.5f, 2.0f, 0.5f, 0.0f};
    const auto destination = blank(w, h);
    run("kernel_scan_grain", upload(source), destination,
        [&](CommandEncoder& e) { ScanGrainKernel::bind_scan_grain(e, d, timer); });
    const Image got = download(destination);
    ASSERT_TRUE(all_finite(got));
    const Image want =
        map_image(w, h, [&](int x, int y) { return scan_reference(source.at(x, y), x, y, w, h, d, timer); });
    for (int c = 0; c < 3; ++c) {
      const auto g = channel_statistics(got, c), r = channel_statistics(want, c);
      EXPECT_NEAR(g.mean, r.mean, 0.02) << "colour " << color << " channel " << c;
      EXPECT_NEAR(g.spread, r.spread, 0.15 * r.spread) << "colour " << color << " channel " << c;
    }
    for (const auto& t : got.texels) ASSERT_EQ(t.a, 1.0f) << "alpha is always 1";
    if (color == 0.0f) {
      // Monochrome grain moves the three channels of a grey texel alike.
      const Image grey_source(w, h, {0.4f, 0.4f, 0.4f, 1.0f});
      const auto grey = blank(w, h);
      run("kernel_scan_grain", upload(grey_source), grey,
          [&](CommandEncoder& e) { ScanGrainKernel::bind_scan_grain(e, d, timer); });
      // This is exact equality rather than a tolerance: with color 0 every channel gets the same
      // noise, and a grey texel has equal inputs.
      for (const auto& t : download(grey).texels) ASSERT_TRUE(t.r == t.g && t.g == t.b);
    }
  }
  // A dark frame takes the shadows' amount (lifted through its 0.8 power), a bright one the highlights'
  // (lowered by 0.2): swapped, their means move by about 0.04 and 0.1 here.
  for (const float level : {0.1f, 0.9f}) {
    // These are flat grey frames at 0.1 and 0.9. The 0.01 mean tolerance is tighter than the 0.04
    // and 0.1 shifts that a swapped shadows/highlights binding causes.
    const Image source(w, h, {level, level, level, 1.0f});
    const auto destination = blank(w, h);
    run("kernel_scan_grain", upload(source), destination,
        [&](CommandEncoder& e) { ScanGrainKernel::bind_scan_grain(e, d, timer); });
    const Image got = download(destination);
    const Image want =
        map_image(w, h, [&](int x, int y) { return scan_reference(source.at(x, y), x, y, w, h, d, timer); });
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(channel_statistics(got, c).mean, channel_statistics(want, c).mean, 0.01)
          << "grey " << level << " channel " << c;
    }
  }
}

// Seeding the shared timer with 5 before each run repeats the output exactly. A third run without
// reseeding advances the timer and must change at least one red value.
TEST_F(EffectKernels, ScanGrainRepeatsForASeedWithAlphaOne) {
  State state;
  state.grain_options.enabled = true;
  state.grain_options.type = 1;
  // The input range −0.5..2 includes values outside 0..1.
  const Image src = random_image(48, 24, 811, -0.5f, 2.0f);
  ScanGrainKernel::timer().seed(5);
  const Image first = run_effect<ScanGrainKernel>(state, src);
  ScanGrainKernel::timer().seed(5);
  expect_equal(run_effect<ScanGrainKernel>(state, src), first, "the same seed");
  const Image next = run_effect<ScanGrainKernel>(state, src);
  int differing = 0;
  for (std::size_t i = 0; i < src.texels.size(); ++i) differing += first.texels[i].r != next.texels[i].r;
  EXPECT_GT(differing, 0) << "the next draw animates the grain";
  EXPECT_TRUE(all_finite(first));
  for (const auto& t : first.texels) ASSERT_EQ(t.a, 1.0f);
  const auto destination = blank(8, 8);
  // With a null source the effect writes nothing, so the destination must still hold blank's fill
  // of −7 in every channel.
  ScanGrainKernel(Queue::get(), state, nullptr, destination).process();
  expect_equal(download(destination), Image(8, 8, {-7, -7, -7, -7}), "no source, nothing written");
}

}  // namespace
}  // namespace vorantel
