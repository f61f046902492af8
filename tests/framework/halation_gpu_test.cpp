// Halation on the OpenCL device: derive(), each of its kernels against a CPU reference (bound
// through the host class's bind functions), the standard invariants and the effect's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "EffectHarness.h"
#include "vorantel/State.h"
#include "vorantel/framework/HalationKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

/* ---- derived values -------------------------------------------------------------------------- */

TEST(HalationDerived, DefaultStateOnEverySourceSize) {
  struct Case {
    std::size_t w, h;
    float basic_size;
    std::size_t working_w, working_h;
    float ratio, radius;
  };
  // Every row fits working height / basic_size = ratio. 3840x2160 at 1080 halves to 1920x1080,
  // 1280x720 is already below 1080 and is kept, and 1000x750 at 500 gives 1000 * 500 / 750 =
  // 666.67, stored as 666.
  const Case cases[] = {
      {1920, 1080, 1080.0f, 1920, 1080, 1.0f, 2.574015f},
      {3840, 2160, 1080.0f, 1920, 1080, 1.0f, 2.574015f},
      {1280, 720, 1080.0f, 1280, 720, 720.0f / 1080.0f, 1.774015f},
      {1000, 750, 500.0f, 666, 500, 1.0f, 2.574015f},
  };
  for (const auto& c : cases) {
    State state;
    state.halation_options.basic_size = c.basic_size;
    // frame builds only a TextureDesc; derive reads the source's size from it and needs no
    // texture.
    const TextureDesc source = frame(c.w, c.h);
    const auto d = HalationKernel::derive(state, &source);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(d.working.width, c.working_w) << what;
    EXPECT_EQ(d.working.height, c.working_h) << what;
    EXPECT_EQ(d.working.mem_flags, 8u) << what;
    EXPECT_EQ(d.working.pixel_format, TextureDesc::rgba32float) << what;
    // The mask is half float while the working textures are 32-bit float; both share the working
    // size.
    EXPECT_EQ(d.mask.pixel_format, TextureDesc::rgba16float) << what;
    EXPECT_EQ(d.mask.width, c.working_w) << what;
    EXPECT_FLOAT_EQ(d.ratio, c.ratio) << what;
    EXPECT_NEAR(d.radius, c.radius, 1e-5f) << what;
    // The first radius keeps the full radius in x and half of it in y; z and w are unused and stay
    // 0.
    EXPECT_NEAR(d.first_radius.x, c.radius, 1e-5f) << what;
    EXPECT_NEAR(d.first_radius.y, c.radius * 0.5f, 1e-5f) << what;
    EXPECT_EQ(d.first_radius.z, 0.0f) << what;
    EXPECT_EQ(d.first_radius.w, 0.0f) << what;
    // The second radius is 1.5 times the first in each of x and y.
    EXPECT_NEAR(d.second_radius.x, c.radius * 1.5f, 1e-5f) << what;
    EXPECT_NEAR(d.second_radius.y, c.radius * 0.75f, 1e-5f) << what;
    // Independent of the size.
    EXPECT_EQ(d.low, 0.0f);
    EXPECT_FLOAT_EQ(d.high, 0.81f);
    EXPECT_EQ(d.dilation_size, 4u);
    EXPECT_FLOAT_EQ(d.p, 1.5f);
    EXPECT_FLOAT_EQ(d.first_transform.slope[0], 9.525f);
    EXPECT_FLOAT_EQ(d.first_transform.slope[1], 6.525f);
    EXPECT_FLOAT_EQ(d.first_transform.slope[2], 4.0f);
    EXPECT_EQ(d.first_transform.slope[3], 0.0f);
    EXPECT_FLOAT_EQ(d.scattering_amp, 0.5f);
    // This is the layer pass's exponent (1.87 - scattering / 1.8) / 1.2 at the default scattering
    // of 0.225: 1.745 / 1.2 = 1.4541667.
    EXPECT_NEAR(d.layer_exponent, 1.4541667f, 1e-6f);
    EXPECT_FLOAT_EQ(d.impact, 0.8f);
  }
  // The 1920x1080 radii of derive() at the default sliders: r = 2.4 + 0.225 * 0.7734 (kernel values of
  // local and global diffusion), the second radius scaled by p = 1.5, green by hue 0.5.
  const TextureDesc hd = frame(1920, 1080);
  const auto d = HalationKernel::derive(State{}, &hd);
  // 2.574015 * 1.5 = 3.8610225, and green is half of that.
  EXPECT_NEAR(d.second_radius.x, 3.8610225f, 1e-5f);
  EXPECT_NEAR(d.second_radius.y, 1.9305112f, 1e-5f);
}

TEST(HalationDerived, DilationSizeAndScatteringAtTheSliderEnds) {
  struct Case {
    float high, power;
    std::size_t dilation;
    float amp;
  };
  // The two slider ends: high and power both at 0, then both at 100.
  for (const Case c : {Case{0.0f, 0.0f, 6u, 1.0f}, Case{100.0f, 100.0f, 4u, 1.0f / 3.5f}}) {
    State state;
    state.halation_options.exposure.high.value = c.high;
    state.halation_options.power.value = c.power;
    // A null source description is accepted, and the ratio then stays 1.
    const auto d = HalationKernel::derive(state, nullptr);
    EXPECT_EQ(d.dilation_size, c.dilation) << c.high;
    EXPECT_FLOAT_EQ(d.scattering_amp, c.amp) << c.power;
    EXPECT_EQ(d.ratio, 1.0f);
  }
  // second_transform takes no state, so its slopes and enable flags are fixed.
  const auto& t = HalationKernel::second_transform();
  EXPECT_EQ(t.slope, (std::array<float, 4>{3.35f, 2.35f, 1.0f, 0.0f}));
  EXPECT_EQ(t.enabled, (std::array<std::uint32_t, 4>{1, 1, 0, 0}));
}

// The layer pass binds these as they stand: a field filled from the wrong slider shows here.
TEST(HalationDerived, LayerArgumentsFollowTheirSliders) {
  State state;
  auto& h = state.halation_options;
  h.mask_view.mode = true;
  h.exposure.threshold.value = 40.0f;  // kernel range 0..1
  h.blue_compensation.value = 25.0f;   // 0..1
  h.power.value = 100.0f;              // -0.5..2
  h.opacity.value = 10.0f;             // 0..1
  h.global_diffusion.value = 0.0f;     // 0..1.5
  const auto d = HalationKernel::derive(state, nullptr);
  EXPECT_TRUE(d.mask_mode);
  // Each slider is divided into its kernel range: 40 becomes 0.4, 25 becomes 0.25, power 100
  // becomes 2 (the top of -0.5..2) and opacity 10 becomes an impact of 0.1.
  EXPECT_FLOAT_EQ(d.threshold, 0.4f);
  EXPECT_FLOAT_EQ(d.defringe, 0.25f);
  EXPECT_FLOAT_EQ(d.power, 2.0f);
  EXPECT_FLOAT_EQ(d.impact, 0.1f);
  EXPECT_EQ(d.scattering, 0.0f);
  // With global diffusion at 0, scattering is 0, and the exponent reduces to 1.87 / 1.2.
  EXPECT_FLOAT_EQ(d.layer_exponent, 1.87f / 1.2f);
}

/* ---- GPU kernels against CPU references ----------------------------------------------------- */

TEST_F(EffectKernels, HalationMaskAndContrast) {
  // The 13x9 source holds values below 0 and above 1. The mask is written at 7x5, so the reference
  // samples the source down to that size.
  const Image src = random_image(13, 9, 101, -0.2f, 1.3f);
  struct Case {
    float low, high;
  };
  // Ordinary edges, edges outside 0..1 (the mask clamps them) and equal edges (a plain step).
  for (const Case c : {Case{0.1f, 0.7f}, Case{-0.5f, 1.5f}, Case{0.5f, 0.5f}}) {
    const auto mask = blank(7, 5);
    HalationKernel::Derived edges;
    edges.low = c.low;
    edges.high = c.high;
    run("kernel_halation_mask", upload(src), mask, [&](CommandEncoder& e) { HalationKernel::bind_edges(e, edges); });
    // The reference clamps both edges, as the mask does; equal edges then turn smoothstep into a
    // step at 0.5.
    const float lo = std::clamp(c.low, 0.0f, 1.0f), hi = std::clamp(c.high, 0.0f, 1.0f);
    const Image want_mask = map_image(7, 5, [&](int x, int y) {
      Rgba s = sampled(src, 7, 5, x, y);
      Rgba o;
      // The mask is 1 - smoothstep, so channels above the high edge give 0 and channels below the
      // low edge give 1.
      for (int i = 0; i < 3; ++i) o[i] = 1.0f - smoothstep_ref(lo, hi, s[i]);
      o.a = s.a;
      return o;
    });
    const std::string what = "low " + std::to_string(c.low) + " high " + std::to_string(c.high);
    expect_near(download(mask), want_mask, 2e-5f, 1e-5f, "mask, " + what);

    const auto contrast = blank(13, 9);
    // The contrast pass uses low, capped at 1, as its lower edge and 1 as its upper edge; it runs
    // at full size and reads the source texel directly.
    edges.low = std::min(c.low, 1.0f);
    run("kernel_halation_contrast", upload(src), contrast,
        [&](CommandEncoder& e) { HalationKernel::bind_edges(e, edges); });
    const Image want_contrast = map_image(13, 9, [&](int x, int y) {
      Rgba s = src.at(x, y), o;
      for (int i = 0; i < 3; ++i) o[i] = smoothstep_ref(std::min(c.low, 1.0f), 1.0f, s[i]);
      o.a = s.a;
      return o;
    });
    expect_near(download(contrast), want_contrast, 2e-5f, 1e-5f, "contrast, " + what);
  }
}

// Reproduces kernel_halation_layer for one texel: in is the source, ir the resampled working
// texture, h the halation result and hm the mask. Each of the last three is read at the source's
// position.
Rgba layer_reference(Rgba in, Rgba ir, Rgba h, Rgba hm, bool mask_mode, float impact, float scattering, float amp,
                     float defringe) {
  // The base is clamped to 0 before pow, so a negative channel gives 0 instead of NaN.
  const auto spow = [](float b, float e) { return std::pow(std::max(b, 0.0f), e); };
  const float mask = lum_ref(hm);
  Rgba alpha;
  // alpha is the light that the halation or resampled texture adds above the input, clamped to
  // 0..1.
  for (int c = 0; c < 4; ++c) alpha[c] = std::clamp(std::max(std::max(ir[c], h[c]), in[c]) - in[c], 0.0f, 1.0f);
  alpha.r = std::clamp(std::max(1.2f * alpha.r, alpha.g), 0.0f, 1.0f);
  alpha.g = std::min(0.892f * alpha.r, alpha.g);
  // The same formula derive uses for layer_exponent; for example, scattering 1.5 gives (1.87 -
  // 0.8333) / 1.2 = 0.8639.
  const float e = (1.87f - scattering / 1.8f) / 1.2f;
  for (int c = 0; c < 4; ++c) alpha[c] = std::clamp(spow(alpha[c], e), 0.0f, 1.0f);
  Rgba result = mix(in, in + alpha, mask);
  const float luminance = 0.631f * in.r + 0.1845f * in.g + 0.1845f * in.b;
  const float scattering_mask = mixf(luminance, 0.0f, 1.0f - scattering);
  const Rgba tmp = result;
  // red_impact is computed before the scattering changes result, and decides how much of the
  // scattered colour replaces tmp.
  const float red_impact = spow(result.r, 2.4f);
  result.r = mixf(result.r, std::clamp(spow(result.r, 0.2f * amp), 0.0f, 1.0f), scattering_mask);
  result.g = mixf(result.g, std::clamp(spow(result.g, 0.95f), 0.0f, 1.0f), scattering_mask);
  result.b = mixf(result.b, std::clamp(spow(result.b, 1.1f), 0.0f, 1.0f), scattering_mask);
  result = mix(tmp, result, red_impact);
  Rgba added;
  for (int c = 0; c < 4; ++c) added[c] = std::clamp(result[c] - in[c], 0.0f, 1.0f);
  added.g = mixf(0.732f * std::min(added.r, added.g), added.g, added.r);
  result = in + added;
  // Defringe reduces blue in proportion to the red that was added.
  if (defringe > 0.0f) result.b = mixf(result.b, 0.0f, defringe * added.r);
  result = mix(in, result, impact);
  // In mask mode, only the light added over the input remains, clamped to 0..1. The alpha loop
  // above also works on alpha, which is therefore reset from in.
  if (mask_mode)
    for (int c = 0; c < 4; ++c) result[c] = std::clamp(result[c] - in[c], 0.0f, 1.0f);
  result.a = in.a;
  return result;
}

TEST_F(EffectKernels, HalationLayer) {
  // Full-size source with negative and over-range values; smaller working textures are sampled.
  const Image src = random_image(11, 8, 111, -0.2f, 1.6f);
  const Image resampled = random_image(6, 4, 112, 0.0f, 1.5f);
  const Image halation = random_image(6, 4, 113, 0.0f, 1.5f);
  const Image mask = random_image(6, 4, 114);
  struct Case {
    bool mask_mode;
    float impact, scattering, amp, defringe;
  };
  // Cases: default-like values, the same in mask mode, the slider-end scattering of 1.5 with an
  // amp of 1/3.5 plus defringe 0.6, and zero scattering with full defringe.
  for (const Case c : {Case{false, 0.8f, 0.225f, 0.5f, 0.0f}, Case{true, 0.8f, 0.225f, 0.5f, 0.0f},
                       Case{false, 1.0f, 1.5f, 1.0f / 3.5f, 0.6f}, Case{false, 0.5f, 0.0f, 1.0f, 1.0f}}) {
    const auto destination = blank(11, 8);
    // The bound textures must outlive the launch.
    const auto r = upload(resampled), h = upload(halation), m = upload(mask);
    HalationKernel::Derived d;
    d.mask_mode = c.mask_mode;
    d.impact = c.impact;
    d.threshold = 0.8f;
    d.low = 0.0f;
    d.high = 0.81f;
    d.scattering = c.scattering;
    d.scattering_amp = c.amp;
    d.defringe = c.defringe;
    d.power = 0.5f;
    run("kernel_halation_layer", upload(src), destination,
        [&](CommandEncoder& e) { HalationKernel::bind_layer(e, d, {r, h, m}); });
    const Image want = map_image(11, 8, [&](int x, int y) {
      // The working textures are sampled at the destination's size, as the kernel reads them; the
      // source is read texel for texel.
      return layer_reference(src.at(x, y), sampled(resampled, 11, 8, x, y), sampled(halation, 11, 8, x, y),
                             sampled(mask, 11, 8, x, y), c.mask_mode, c.impact, c.scattering, c.amp, c.defringe);
    });
    const Image got = download(destination);
    EXPECT_TRUE(all_finite(got));
    expect_near(got, want, 1e-4f, 1e-4f,
                "mask mode " + std::to_string(c.mask_mode) + " scattering " + std::to_string(c.scattering));
  }
}

// The layer pass over everything a frame may hold, 0 to 8 with exact 0 and 1 in every input: its
// powers stay within the tolerance above and never give NaN or infinity.
TEST_F(EffectKernels, HalationLayerPowersOverTheWholeRange) {
  constexpr int w = 16, h = 12;
  // Rows 0 to 3 are overwritten with exact 0, exact 1, patterns of 0, 1 and 8, and ramps across
  // 0..8. The other rows stay random in 0..8.
  const auto covering = [](unsigned seed) {
    Image image = random_image(w, h, seed, 0.0f, 8.0f);
    for (int x = 0; x < w; ++x) {
      image.at(x, 0) = {0.0f, 0.0f, 0.0f, 1.0f};
      image.at(x, 1) = {1.0f, 1.0f, 1.0f, 1.0f};
      image.at(x, 2) = {x % 2 ? 1.0f : 0.0f, x % 3 ? 0.0f : 1.0f, x % 4 ? 1.0f : 8.0f, 1.0f};
      image.at(x, 3) = {static_cast<float>(x) / 2.0f, 8.0f - static_cast<float>(x) / 2.0f, 1e-6f * x, 1.0f};
    }
    return image;
  };
  const Image src = covering(121), resampled = covering(122), halation = covering(123);
  const Image mask = random_image(w, h, 124);
  // Zero, the default and the upper scattering value.
  for (const float scattering : {0.0f, 0.225f, 1.5f}) {
    const auto destination = blank(w, h);
    const auto r = upload(resampled), hl = upload(halation), m = upload(mask);
    HalationKernel::Derived d;
    d.impact = 0.8f;
    d.scattering = scattering;
    d.scattering_amp = 1.0f / 1.9f;
    d.defringe = 0.3f;
    run("kernel_halation_layer", upload(src), destination,
        [&](CommandEncoder& e) { HalationKernel::bind_layer(e, d, {r, hl, m}); });
    const Image want = map_image(w, h, [&](int x, int y) {
      // Every input is as large as the destination, so the reference reads them with at() instead
      // of sampled.
      return layer_reference(src.at(x, y), resampled.at(x, y), halation.at(x, y), mask.at(x, y), false, d.impact,
                             scattering, d.scattering_amp, d.defringe);
    });
    const Image got = download(destination);
    EXPECT_TRUE(all_finite(got)) << "scattering " << scattering;
    expect_near(got, want, 1e-4f, 1e-4f, "0..8, scattering " + std::to_string(scattering));
  }
}

/* ---- the whole effect ------------------------------------------------------------------------ */

const auto run_halation = run_effect<HalationKernel>;
// Wraps run_halation so that the shared invariant helpers below can run the whole effect.
const Effect halation{"halation", run_halation, nullptr};

// basic_size is the frame height, so that the blurs of a small test frame are as wide as those of
// a 1080-line frame (the radius scales with the working height over basic_size).
State halation_state(int height) {
  State state;
  state.halation_options.enabled = true;
  state.halation_options.basic_size = static_cast<float>(height);
  return state;
}

// An opacity of 0 gives an impact of 0, and mix(in, result, 0) returns the input exactly.
TEST_F(EffectKernels, HalationImpactZeroAlphaAndMaskView) {
  const Image src = random_image(40, 24, 151, 0.0f, 1.2f);
  State off = halation_state(24);
  off.halation_options.opacity.value = 0.0f;
  expect_equal(run_halation(off, src), src, "impact 0 returns the source");
  // In mask view with impact 0, the added light is 0, so RGB is black while alpha keeps the
  // source's values.
  off.halation_options.mask_view.mode = true;
  const Image black = run_halation(off, src);
  for (std::size_t i = 0; i < black.texels.size(); ++i) {
    ASSERT_EQ(black.texels[i].r + black.texels[i].g + black.texels[i].b, 0.0f);
    ASSERT_EQ(black.texels[i].a, src.texels[i].a);
  }

  State on = halation_state(24);
  const Image normal = run_halation(on, src);
  on.halation_options.mask_view.mode = true;
  const Image mask = run_halation(on, src);
  Image added(40, 24);
  for (std::size_t i = 0; i < src.texels.size(); ++i) {
    ASSERT_EQ(normal.texels[i].a, src.texels[i].a) << "alpha is never changed";
    for (int c = 0; c < 3; ++c)
      added.texels[i][c] = std::clamp(normal.texels[i][c] - src.texels[i][c], 0.0f, 1.0f);
    added.texels[i].a = src.texels[i].a;
  }
  expect_near(mask, added, 1e-5f, 0.0f, "mask view shows only the added light");
  double total = 0;
  for (const auto& t : mask.texels) total += t.r;
  // Guards against a pass that adds no light at all, which would make the comparison above
  // trivially true.
  EXPECT_GT(total, 0.0) << "some light is added";
}

TEST_F(EffectKernels, HalationUniformFrameStaysUniform) {
  // Without and with the softening passes, at full and at half the working size.
  for (float smoothness : {0.0f, 60.0f}) {
    // 21 equals the frame's height, so the working size is full; 10 is roughly half of it.
    for (int basic : {21, 10}) {
      State state = halation_state(basic);
      state.halation_options.smoothness.value = smoothness;
      SCOPED_TRACE("smoothness " + std::to_string(smoothness) + " basic size " + std::to_string(basic));
      expect_uniform_stays_uniform(halation, state, 33, 21);
    }
  }
}

TEST_F(EffectKernels, HalationSpreadsRedFurthestGreenLessBlueNot) {
  const int w = 61, h = 31, cx = 30, cy = 15;
  // A 3x3 white spot in the middle of a black 61x31 frame, so any light outside it was spread by
  // the effect.
  Image src(w, h, {0, 0, 0, 1});
  for (int y = cy - 1; y <= cy + 1; ++y)
    for (int x = cx - 1; x <= cx + 1; ++x) src.at(x, y) = {1, 1, 1, 1};
  State state = halation_state(h);
  state.halation_options.local_diffusion.value = 50.0f;
  const Image got = run_halation(state, src);
  ASSERT_TRUE(all_finite(got));
  // Returns the furthest distance right of the spot, on the centre row, at which channel c rose by
  // more than 1e-3; the scan starts at cx + 2, just past the spot's edge.
  const auto reach = [&](int c) {
    int r = 0;
    for (int x = cx + 2; x < w; ++x)
      if (got.at(x, cy)[c] - src.at(x, cy)[c] > 1e-3f) r = x - cx;
    return r;
  };
  EXPECT_GT(reach(0), reach(1)) << "red spreads further than green";
  EXPECT_GT(reach(1), 1) << "green spreads";
  // Blue must match the source exactly, texel for texel, across the whole frame.
  for (std::size_t i = 0; i < got.texels.size(); ++i) ASSERT_EQ(got.texels[i].b, src.texels[i].b) << "blue stays";
  // Red carries more light than green everywhere around the spot.
  EXPECT_GT(got.at(cx + 4, cy).r, got.at(cx + 4, cy).g);
}

TEST_F(EffectKernels, HalationNeverLeavesNaNForFiniteInput) {
  // Inputs range from -0.5 to 4, with blue compensation and smoothness also raised.
  const Image src = random_image(32, 20, 161, -0.5f, 4.0f);
  State state = halation_state(20);
  state.halation_options.blue_compensation.value = 100.0f;
  state.halation_options.smoothness.value = 60.0f;
  EXPECT_TRUE(all_finite(run_halation(state, src)));
  // Equal mask edges.
  state.halation_options.exposure.low = {50.0f, 0.0f, 100.0f, 0.5f, 0.5f};
  state.halation_options.exposure.high = {50.0f, 0.0f, 100.0f, 0.5f, 0.5f};
  EXPECT_TRUE(all_finite(run_halation(state, src)));
}

TEST_F(EffectKernels, HalationWorksAtTheReducedSize) {
  // basic_size below the frame: inner passes at 40x20, the layer at full size.
  State state = halation_state(20);
  const Image src = random_image(80, 40, 171);
  const Image got = run_halation(state, src);
  ASSERT_TRUE(all_finite(got));
  for (std::size_t i = 0; i < src.texels.size(); ++i) ASSERT_EQ(got.texels[i].a, src.texels[i].a);
  HalationKernel kernel(Queue::get(), state, nullptr, nullptr);
  // A kernel built without textures and run with no arguments has no source and throws
  // std::runtime_error.
  EXPECT_THROW(kernel.process(), std::runtime_error) << "a run without a source has nothing to bind";
}

TEST_F(EffectKernels, HalationStandardInvariants) {
  // Without and with the softening passes, at full and at half the working size.
  for (float smoothness : {0.0f, 60.0f}) {
    // frame_height is the harness's frame height; its half runs the inner passes at the reduced
    // working size.
    for (int basic : {frame_height, frame_height / 2}) {
      State state = halation_state(basic);
      state.halation_options.smoothness.value = smoothness;
      SCOPED_TRACE("smoothness " + std::to_string(smoothness) + " basic size " + std::to_string(basic));
      expect_standard_invariants(halation, state);
    }
  }
}

}  // namespace
}  // namespace vorantel
