// Vignette on the OpenCL device: derive() with its preview and mask view, "kernel_vignette"
// against a CPU reference, and the effect's shape (symmetry, darkening with distance, centre).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "EffectHarness.h"
#include "vorantel/State.h"
#include "vorantel/framework/VignetteKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

TEST(VignetteDerived, DefaultsDragPreviewAndMaskView) {
  State state;
  auto& v = state.vignette_options;
  auto d = VignetteKernel::derive(state);
  // With the default State the centre is (0.5, 0.5), start −0.5, end 1.5, exposure −0.25 stops,
  // ratio 0 and opacity 1.
  EXPECT_FLOAT_EQ(d.center.x, 0.5f);
  EXPECT_FLOAT_EQ(d.center.y, 0.5f);
  EXPECT_FLOAT_EQ(d.start, -0.5f);
  EXPECT_FLOAT_EQ(d.end, 1.5f);
  EXPECT_FLOAT_EQ(d.exposure, -0.25f) << "the slider's own value in stops";
  EXPECT_FLOAT_EQ(d.ratio, 0.0f);
  EXPECT_FLOAT_EQ(d.opacity, 1.0f);

  // Position coordinates in −1..1 map to 0..1, so x −1 → 0 and y 0.5 → 0.75. Ratio 100 → 1 and
  // opacity 40 → 0.4. Gradients 30 and 10 give start 0.2 and end 0.4.
  v.position.coord = {-1.0f, 0.5f};
  v.ratio.value = 100.0f;
  v.opacity.value = 40.0f;
  v.gradient[0].value = 30.0f;
  v.gradient[1].value = 10.0f;
  d = VignetteKernel::derive(state);
  EXPECT_FLOAT_EQ(d.center.x, 0.0f);
  EXPECT_FLOAT_EQ(d.center.y, 0.75f);
  EXPECT_FLOAT_EQ(d.ratio, 1.0f);
  EXPECT_FLOAT_EQ(d.opacity, 0.4f);
  EXPECT_FLOAT_EQ(d.start, 0.2f);
  EXPECT_FLOAT_EQ(d.end, 0.4f);
  v.ratio.value = -100.0f;
  EXPECT_FLOAT_EQ(VignetteKernel::derive(state).ratio, -1.0f);

  // Mask view keeps the user's start and end but forces exposure to −3 and opacity to 1.
  v.mask_view.mode = true;  // the user's shape, three stops darker, full opacity
  d = VignetteKernel::derive(state);
  EXPECT_FLOAT_EQ(d.start, 0.2f);
  EXPECT_FLOAT_EQ(d.end, 0.4f);
  EXPECT_FLOAT_EQ(d.exposure, -3.0f);
  EXPECT_FLOAT_EQ(d.opacity, 1.0f);

  // While the position is being dragged, start and end are fixed at 0 and 0.5, but the centre
  // still comes from the coordinate.
  v.position.in_progress = true;  // the fixed preview, whatever the sliders
  d = VignetteKernel::derive(state);
  EXPECT_FLOAT_EQ(d.start, 0.0f);
  EXPECT_FLOAT_EQ(d.end, 0.5f);
  EXPECT_FLOAT_EQ(d.exposure, -3.0f);
  EXPECT_FLOAT_EQ(d.opacity, 1.0f);
  EXPECT_FLOAT_EQ(d.center.x, 0.0f) << "the centre follows the drag";
}

// The vignette from its own constants; the result laid over the input by normal blending.
Rgba vignette_reference(Rgba in, int x, int y, int w, int h, const VignetteKernel::Derived& d) {
  // With scale = h/w, a positive ratio widens x by 1 + ratio, and a negative one stretches y by 1
  // − ratio. For example, at 37×23 with ratio −0.6: rx = 1 and ry = (23/37)·1.6.
  const float scale = static_cast<float>(h) / static_cast<float>(w);
  float rx = 1.0f + d.ratio, ry = scale;
  if (d.ratio < 0.0f) rx = 1.0f, ry = scale * (1.0f - d.ratio);
  const float cx = static_cast<float>(x) / static_cast<float>(w) * rx;
  const float cy = static_cast<float>(y) / static_cast<float>(h) * ry;
  const float dist = std::hypot(cx - d.center.x * rx, cy - d.center.y * ry);
  // Distance from the centre goes through a smooth step between start and end, both scaled by h/w.
  // A percent of 0 keeps the input and 1 applies the full exposure.
  const float percent = smoothstep_ref(d.start * scale, d.end * scale, dist);
  const float k = std::clamp(d.opacity, 0.0f, 1.0f);
  const float a = d.opacity + in.a * (1.0f - d.opacity);
  // When a ≤ 0, the divisor falls back to a + 1. For example, opacity 0 over input alpha 0 gives a
  // = 0 and div = 1.
  const float div = a > 0.0f ? a : a + 1.0f;
  Rgba out;
  for (int c = 0; c < 3; ++c) {
    const float v = mixf(in[c], in[c] * std::exp2(d.exposure), percent);
    const float over = std::clamp((v * d.opacity + in[c] * in.a * (1.0f - d.opacity)) / div, 0.0f, 1.0f);
    // The blended value is mixed back toward the input by the opacity clamped to 0..1, so opacity
    // 0 returns each channel unchanged.
    out[c] = in[c] + (over - in[c]) * k;
  }
  out.a = std::clamp(a, 0.0f, 1.0f);
  return out;
}

Image run_vignette(const VignetteKernel::Derived& d, const Image& src) {
  const auto destination = blank(src.width, src.height);
  run("kernel_vignette", upload(src), destination, [&](CommandEncoder& e) { VignetteKernel::bind_vignette(e, d); });
  return download(destination);
}

TEST_F(EffectKernels, VignetteMatchesItsReference) {
  const Image src = random_image(37, 23, 501, -0.5f, 2.0f);
  const VignetteKernel::Derived defaults = VignetteKernel::derive(State{});
  struct Case {
    float cx, cy, start, end, exposure, ratio, opacity;
  };
  // The cases cover the default, a negative ratio, a positive ratio with brightening exposure at
  // half opacity, equal start and end (no feather), and opacity 0.
  const Case cases[] = {
      {0.5f, 0.5f, -0.5f, 1.5f, -0.25f, 0.0f, 1.0f}, {0.2f, 0.7f, 0.1f, 0.6f, -2.0f, -0.6f, 1.0f},
      {0.8f, 0.4f, 0.0f, 0.5f, 1.5f, 0.7f, 0.5f},    {0.5f, 0.5f, 0.3f, 0.3f, -3.0f, 0.0f, 1.0f} /* feather 0 */,
      {0.5f, 0.5f, 0.0f, 0.5f, -3.0f, 0.0f, 0.0f} /* opacity 0 */,
  };
  for (const Case& c : cases) {
    VignetteKernel::Derived d = defaults;
    d.center = {c.cx, c.cy};
    d.start = c.start;
    d.end = c.end;
    d.exposure = c.exposure;
    d.ratio = c.ratio;
    d.opacity = c.opacity;
    const Image got = run_vignette(d, src);
    EXPECT_TRUE(all_finite(got));
    expect_near(got, map_image(37, 23, [&](int x, int y) { return vignette_reference(src.at(x, y), x, y, 37, 23, d); }),
                2e-5f, 1e-5f, "start " + std::to_string(c.start) + " ratio " + std::to_string(c.ratio));
  }
}

TEST_F(EffectKernels, VignetteDefaultsOnAFullHDFrame) {
  const Image grey(1920, 1080, {0.5f, 0.5f, 0.5f, 1.0f});
  const Image got = run_vignette(VignetteKernel::derive(State{}), grey);
  // The centre is a quarter of the way up the smooth step (0.15625), the corner at 0.8548.
  EXPECT_NEAR(got.at(960, 540).r / 0.5f, 0.9751f, 1e-4f);
  // Exposure −0.25 scales by 2^−0.25 ≈ 0.8409. The centre gives 1 − 0.15625·0.1591 ≈ 0.9751, and
  // the corner gives 1 − 0.8548·0.1591 ≈ 0.8640.
  EXPECT_NEAR(got.at(0, 0).r / 0.5f, 0.8640f, 1e-4f);
  EXPECT_EQ(got.at(0, 0).a, 1.0f);
}

TEST_F(EffectKernels, VignetteShape) {
  const int w = 40, h = 24;
  const Image grey(w, h, {0.6f, 0.6f, 0.6f, 1.0f});
  State state;
  state.vignette_options.exposure.value = -2.0f;
  state.vignette_options.gradient[0].value = 20.0f;
  state.vignette_options.gradient[1].value = 30.0f;
  const Image got = run_vignette(VignetteKernel::derive(state), grey);
  // Coordinates are x / w: texel x mirrors texel w - x about the centre.
  for (int y = 0; y < h; ++y)
    for (int x = 1; x < w; ++x) ASSERT_NEAR(got.at(x, y).r, got.at(w - x, y).r, 1e-6f) << x << ", " << y;
  // Along the middle row, brightness must not increase from w/2 outward.
  for (int x = w / 2 + 1; x < w; ++x) ASSERT_LE(got.at(x, h / 2).r, got.at(x - 1, h / 2).r) << "darker outwards";
  EXPECT_LT(got.at(w - 1, h / 2).r, got.at(w / 2, h / 2).r);

  // The darkest corner follows the centre.
  state.vignette_options.position.coord = {-0.8f, -0.8f};
  const Image moved = run_vignette(VignetteKernel::derive(state), grey);
  EXPECT_GT(moved.at(2, 2).r, moved.at(w - 1, h - 1).r);
  EXPECT_GT(moved.at(2, 2).r, got.at(2, 2).r);

  // Opacity 0 returns the input.
  state.vignette_options.opacity.value = 0.0f;
  const Image src = random_image(w, h, 511);
  // This is exact equality through the full effect, not just the bound kernel.
  expect_equal(run_effect<VignetteKernel>(state, src), src, "opacity 0");
}

}  // namespace
}  // namespace vorantel
