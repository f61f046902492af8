// Bloom on the OpenCL device: derive(), the six glow kernels against CPU references (bound through
// the host classes' bind functions) and the whole effect's own properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "EffectHarness.h"
#include "vorantel/State.h"
#include "vorantel/framework/FilmBloomKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

/* ---- derived values -------------------------------------------------------------------------- */

TEST(BloomDerived, DefaultStateOnEverySourceSize) {
  // Each case pairs a source size and basic_size with the working size derive() is expected to
  // choose. The working height equals basic_size and the width follows the source's aspect. For
  // example, 1000x750 at 500 expects 666 wide, which is 500 * 1000/750 = 666.67 with the fraction
  // dropped rather than rounded up.
  struct Case {
    std::size_t w, h;
    float basic_size;
    std::size_t working_w, working_h;
  };
  // A 3840x2160 source halves to 1920x1080, while a 1920x1080 source already matches basic_size
  // 1080 and keeps its size.
  for (const Case c : {Case{3840, 2160, 1080.0f, 1920, 1080}, Case{1920, 1080, 1080.0f, 1920, 1080},
                       Case{1000, 750, 500.0f, 666, 500}}) {
    State state;
    state.bloom_options.basic_size = c.basic_size;
    const TextureDesc source = frame(c.w, c.h);
    const auto d = FilmBloomKernel::derive(state, &source);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(d.working.width, c.working_w) << what;
    EXPECT_EQ(d.working.height, c.working_h) << what;
    EXPECT_EQ(d.working.mem_flags, 8u) << what;
    EXPECT_EQ(d.working.pixel_format, TextureDesc::rgba32float) << what;
    EXPECT_EQ(d.emitter.pixel_format, TextureDesc::rgba16float) << what;
    EXPECT_EQ(d.emitter.width, c.working_w) << what;
  }
  // With no source, only the size-independent values are checked. In the defaults the final blur
  // radius is three times the diffusion radius: 8.4 * 3 = 25.2.
  const auto d = FilmBloomKernel::derive(State{}, nullptr);
  EXPECT_FLOAT_EQ(d.emitter_options.upper, 0.6f);
  EXPECT_FLOAT_EQ(d.emitter_options.diffusion_radius, 8.4f);
  EXPECT_FLOAT_EQ(d.final_blur_radius, 25.2f);
  EXPECT_FLOAT_EQ(d.emitter_options.inverse_mask_radius, 268.8f);
  EXPECT_FLOAT_EQ(d.emitter_options.brightness_amplify, 0.55f);
  // brightness_level turns an amplify of 0.55 into 1.375, the exponent the brightness pass below
  // uses as a power of two.
  EXPECT_FLOAT_EQ(FilmBloomEmitterKernel::brightness_level(d.emitter_options), 1.375f);
  EXPECT_FLOAT_EQ(d.emitter_options.falloff, 0.3f);
  EXPECT_FLOAT_EQ(d.edges.detail, 0.5f);
  // The edge values are compared exactly, not with a float tolerance.
  EXPECT_EQ(d.edges.smoothing, 5.0f);
  EXPECT_EQ(d.edges.radius, 4.0f);
  EXPECT_EQ(d.edges.edge_strength, 2.0f);
  EXPECT_FALSE(d.mask_mode);
  EXPECT_FLOAT_EQ(d.lights_mask_level, 1.0f);
  EXPECT_FLOAT_EQ(d.impact, 0.6f);
  EXPECT_FLOAT_EQ(d.saturation, 1.0f);
}

// The upper threshold slider's two ends give 0.5 at 100 and 1.0 at 0. The 0..100 sliders set
// afterwards each come out divided by 100.
TEST(BloomDerived, ThresholdAtTheEndsOfItsRangeAndSlidersFollow) {
  State state;
  auto& b = state.bloom_options;
  b.bloom.thresholds.upper_value = 100.0f;
  EXPECT_FLOAT_EQ(FilmBloomKernel::derive(state, nullptr).emitter_options.upper, 0.5f);
  b.bloom.thresholds.upper_value = 0.0f;
  EXPECT_FLOAT_EQ(FilmBloomKernel::derive(state, nullptr).emitter_options.upper, 1.0f);
  b.mask_view.mode = true;
  b.lights_mask_level.value = 20.0f;
  b.impact.value = 30.0f;
  b.saturation.value = 40.0f;
  b.falloff.value = 50.0f;
  // A diffusion amount of 10 gives a diffusion radius of 1.2 and a final blur of 3.6, keeping the
  // same three-to-one ratio as the defaults.
  b.bloom.diffusion_amount.value = 10.0f;
  b.bloom.inverse_mask.edge_radius = 2.0f;
  const auto d = FilmBloomKernel::derive(state, nullptr);
  EXPECT_TRUE(d.mask_mode);
  EXPECT_FLOAT_EQ(d.lights_mask_level, 0.2f);
  EXPECT_FLOAT_EQ(d.impact, 0.3f);
  EXPECT_FLOAT_EQ(d.saturation, 0.4f);
  EXPECT_FLOAT_EQ(d.emitter_options.falloff, 0.5f);
  EXPECT_FLOAT_EQ(d.emitter_options.diffusion_radius, 1.2f);
  EXPECT_FLOAT_EQ(d.emitter_options.inverse_mask_radius, 2.4f);
  EXPECT_FLOAT_EQ(d.final_blur_radius, 3.6f);
}

/* ---- GPU kernels against CPU references ----------------------------------------------------- */

Rgba scaled(Rgba c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

// The inputs reach below 0 and above 1, so the references must reproduce the kernels' clamping and
// their handling of negative luminance.
TEST_F(EffectKernels, BloomEmitterPasses) {
  const Image src = random_image(13, 9, 301, -0.3f, 1.5f);
  const Image other = random_image(13, 9, 302, -0.5f, 1.5f);
  const auto in = upload(src), aux = upload(other);
  // Runs one kernel from the source into a fresh 13x9 target, with arguments bound by the host
  // class's own bind function. The result is then compared texel by texel with the reference.
  const auto check = [&](const std::string& name, const std::function<void(CommandEncoder&)>& bind_args,
                         const std::function<Rgba(int, int)>& want) {
    const auto destination = blank(13, 9);
    run(name, in, destination, bind_args);
    expect_near(download(destination), map_image(13, 9, want), 2e-5f, 1e-5f, name);
  };
  // Since s is 0 or 1, clamp(4s) equals s, and mixf(s, 1, 1 - falloff) decides how much passes
  // below the threshold. Falloff 1 is a hard cut, falloff 0 passes everything, and falloff 0.3
  // keeps 0.7 of a dark texel.
  for (const float falloff : {0.0f, 0.3f, 1.0f}) {
    FilmBloomEmitterKernel::Options o;
    o.upper = 0.6f;
    o.falloff = falloff;
    check("kernel_glowUpperThreshold", [&](CommandEncoder& e) { FilmBloomEmitterKernel::bind_threshold(e, o); },
          [&](int x, int y) {
            const Rgba c = src.at(x, y);
            const float s = lum_ref(c) >= 0.6f ? 1.0f : 0.0f;
            return scaled(c, mixf(std::clamp(4.0f * s, 0.0f, 1.0f), 1.0f, 1.0f - falloff));
          });
  }
  // The inverse pass flips only rgb and leaves alpha alone in both settings.
  for (const bool inverse : {true, false}) {
    check("kernel_glowReveresedEdges",
          [&](CommandEncoder& e) { bind(e, FilmBloomInverseMask::Arg::is_inverse, inverse); },
          [&](int x, int y) {
            const Rgba c = src.at(x, y);
            return inverse ? Rgba{1 - c.r, 1 - c.g, 1 - c.b, c.a} : c;
          });
  }
  FilmBloomEmitterKernel::Options bright;
  bright.brightness_amplify = 0.55f;
  // The scale is exp2(1.375), about 2.59.
  check("kernel_glowBrightness", [&](CommandEncoder& e) { FilmBloomEmitterKernel::bind_brightness(e, bright); },
        [&](int x, int y) { return scaled(src.at(x, y), std::exp2(1.375f)); });
  // The auxiliary image's rgb is clamped to [0, 1] before its luminance scales the source, so
  // negative or overbright mask values cannot flip or boost the result.
  check("kernel_glowBlendInverseMask", [&](CommandEncoder& e) { FilmBloomEmitterKernel::bind_inverse_blend(e, aux); },
        [&](int x, int y) {
          Rgba i = other.at(x, y);
          for (int c = 0; c < 3; ++c) i[c] = std::clamp(i[c], 0.0f, 1.0f);
          return scaled(src.at(x, y), lum_ref(i));
        });
  // Only the red and green channels of the mask take part, through their maximum.
  check("kernel_glowMaskBlender", [&](CommandEncoder& e) { FilmBloomKernel::bind_mask_blender(e, aux); },
        [&](int x, int y) { return scaled(src.at(x, y), std::max(other.at(x, y).r, other.at(x, y).g)); });
}

// The glow blender from its own constants: the glow is added where the frame is not already light,
// only what it adds is clamped and desaturated.
Rgba blender_reference(Rgba in, Rgba b, Rgba m, bool mode, float lights, float impact, float saturation) {
  const float luma = lum_ref(in);
  // pow of a negative luminance would give NaN, so a non-positive luminance counts as 0.
  const float root = luma > 0.0f ? std::pow(luma, 0.25f) : 0.0f;
  const float mask_opacity = std::clamp(std::max(m.r, m.g), 0.0f, 1.0f);
  // With lights at 1, a luminance of 0.0625 gives a root of 0.5 and a mask of 0.5, so brighter
  // pixels receive less glow.
  const float luma_mask = std::clamp(1.0f - mixf(0.0f, root, lights), 0.0f, 1.0f);
  Rgba r;
  for (int c = 0; c < 3; ++c) {
    const float glow = std::max(b[c] * mask_opacity * luma_mask, b[c]);
    // Traced example: in 0.4, glow 0.3, luma_mask 0.5, impact 0.6. Here v = 0.7, then mixf(0.4,
    // 0.7, 0.5) = 0.55, then mixf(0.4, 0.55, 0.6) = 0.49, so the added part is 0.09.
    float v = in[c] + glow;
    v = mixf(in[c], std::max(in[c], v), luma_mask);
    v = mixf(in[c], v, impact);
    r[c] = std::clamp(v - in[c], 0.0f, 1.0f);
  }
  // Desaturation uses the 0.299/0.587/0.114 weights on the added part alone. Saturation 0 leaves
  // it grey and 1 leaves it unchanged.
  const float grey = 0.299f * r.r + 0.587f * r.g + 0.114f * r.b;
  for (int c = 0; c < 3; ++c) {
    r[c] = mixf(grey, r[c], saturation);
    // Mask mode returns only the added glow. Otherwise the glow is put back onto the unchanged
    // input.
    if (!mode) r[c] += in[c];
  }
  r.a = in.a;
  return r;
}

// The glow and emitter images are smaller than the source and are read through sampled() at source
// coordinates. The last case zeroes every control, which exercises the all-black mask view.
TEST_F(EffectKernels, BloomGlowBlender) {
  // Full-size source with negative luminances; the glow and the emitter at a working size.
  const Image src = random_image(11, 8, 311, -0.5f, 2.0f);
  const Image glow = random_image(6, 4, 312, 0.0f, 1.5f);
  const Image emitter = random_image(6, 4, 313, -0.2f, 1.2f);
  struct Case {
    bool mode;
    float lights, impact, saturation;
  };
  for (const Case c : {Case{false, 1.0f, 0.6f, 1.0f}, Case{true, 1.0f, 0.6f, 1.0f}, Case{false, 0.3f, 1.0f, 0.4f},
                       Case{true, 0.0f, 0.0f, 0.0f}}) {
    FilmBloomKernel::Derived d;
    d.mask_mode = c.mode;
    d.lights_mask_level = c.lights;
    d.impact = c.impact;
    d.saturation = c.saturation;
    // Each case uploads fresh textures into a blank destination, so no earlier result can leak
    // into the comparison.
    const auto source = upload(src), mask = upload(emitter), destination = blank(11, 8);
    run("kernel_glowBlender", upload(glow), destination,
        [&](CommandEncoder& e) { FilmBloomKernel::bind_blender(e, d, source, mask); });
    const Image want = map_image(11, 8, [&](int x, int y) {
      return blender_reference(src.at(x, y), sampled(glow, 11, 8, x, y), sampled(emitter, 11, 8, x, y), c.mode,
                               c.lights, c.impact, c.saturation);
    });
    const Image got = download(destination);
    EXPECT_TRUE(all_finite(got));
    expect_near(got, want, 2e-5f, 1e-5f, "mode " + std::to_string(c.mode) + " lights " + std::to_string(c.lights));
  }
}

/* ---- the whole effect ------------------------------------------------------------------------ */

const auto run_bloom = run_effect<FilmBloomKernel>;

// Enables bloom and sets basic_size to the given height. Passing the frame height or half of it
// selects two different working sizes.
State bloom_state(int height) {
  State state;
  state.bloom_options.enabled = true;
  state.bloom_options.basic_size = static_cast<float>(height);
  return state;
}

// Since the added part is clamped to at least 0 and then added to the input, no channel can fall
// below the source. Alpha is copied from the input.
TEST_F(EffectKernels, BloomNeverDarkensAndKeepsAlpha) {
  for (const auto& [what, src] : {std::pair{"ramp", ramp_frame()}, std::pair{"random", random_image(48, 24, 321)},
                                  std::pair{"wide", random_image(48, 24, 322, -0.5f, 2.0f)}}) {
    for (const int basic : {frame_height, frame_height / 2}) {
      const Image got = run_bloom(bloom_state(basic), src);
      ASSERT_TRUE(all_finite(got)) << what;
      for (std::size_t i = 0; i < src.texels.size(); ++i) {
        ASSERT_EQ(got.texels[i].a, src.texels[i].a) << what << ": alpha is never changed";
        for (int c = 0; c < 3; ++c) ASSERT_GE(got.texels[i][c], src.texels[i][c]) << what << " texel " << i;
      }
    }
  }
}

// The 5x5 white spot spans cx-2..cx+2. The texel at cx+5 lies three past its edge, so any light
// found there must come from the spread glow.
TEST_F(EffectKernels, BloomSpreadsAWhiteSpotIntoAllChannels) {
  const int w = 41, h = 31, cx = 20, cy = 15;
  Image src(w, h, {0, 0, 0, 1});
  for (int y = cy - 2; y <= cy + 2; ++y)
    for (int x = cx - 2; x <= cx + 2; ++x) src.at(x, y) = {1, 1, 1, 1};
  const Image got = run_bloom(bloom_state(h), src);
  for (int c = 0; c < 3; ++c) EXPECT_GT(got.at(cx + 5, cy)[c], 1e-3f) << "channel " << c << " glows beside the spot";
  EXPECT_GT(got.at(cx + 4, cy).r, got.at(cx + 9, cy).r) << "the glow falls off with distance";
}

// With impact 0, mixf returns the input unchanged, so nothing is added. The normal view must
// therefore equal the source exactly, and the mask view must be black with alpha kept.
TEST_F(EffectKernels, BloomImpactZeroGivesTheSourceOrBlackInMaskView) {
  const Image src = random_image(40, 24, 331, 0.0f, 1.2f);
  State state = bloom_state(24);
  state.bloom_options.impact.value = 0.0f;
  expect_equal(run_bloom(state, src), src, "impact 0");
  state.bloom_options.mask_view.mode = true;
  const Image black = run_bloom(state, src);
  for (std::size_t i = 0; i < black.texels.size(); ++i) {
    ASSERT_EQ(black.texels[i].r + black.texels[i].g + black.texels[i].b, 0.0f);
    ASSERT_EQ(black.texels[i].a, src.texels[i].a);
  }
  // Mask view shows what the normal view adds.
  State on = bloom_state(24);
  const Image normal = run_bloom(on, src);
  on.bloom_options.mask_view.mode = true;
  const Image mask = run_bloom(on, src);
  Image added = src;
  for (std::size_t i = 0; i < src.texels.size(); ++i)
    for (int c = 0; c < 3; ++c) added.texels[i][c] = normal.texels[i][c] - src.texels[i][c];
  expect_near(mask, added, 1e-5f, 0.0f, "mask view");
  // The kernel is built with no source, and process() is expected to throw std::runtime_error.
  FilmBloomKernel kernel(Queue::get(), on, nullptr, nullptr);
  EXPECT_THROW(kernel.process(), std::runtime_error) << "a run without a source has nothing to launch over";
}

}  // namespace
}  // namespace vorantel
