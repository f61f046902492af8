// Film grain on the OpenCL device: the derived settings, the generator against its CPU noise
// reference at a fixed timer, the resampler on a constant grain texture, and the whole effect
// (repeatable for a seed, grain centred on 0.5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "EffectHarness.h"
#include "GrainReference.h"
#include "vorantel/State.h"
#include "vorantel/framework/FilmGrainGenerator.h"
#include "vorantel/framework/FilmGrainKernel.h"
#include "vorantel/framework/OpticalResolution.h"
#include "vorantel/gpu/PassKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;
using namespace grain_test;

/* ---- derived values -------------------------------------------------------------------------- */

TEST(FilmGrainDerived, CanvasRatioGrainTextureAndPreBlur) {
  struct Case {
    std::size_t w, h;
    float ratio;
    std::size_t grain_w, grain_h;
    float radius;
  };
  // 1920 x 1080: ratio max(2.708, 2.870); 8000 x 4000: max(0.65, 0.775), the spread 1 / ratio larger.
  for (const Case c : {Case{1920, 1080, 3100.0f / 1080.0f, 5511, 3100, 0.8892f},
                       Case{8000, 4000, 0.775f, 6200, 3100, 0.8892f * 2.8703704f / 0.775f}}) {
    const auto d = FilmGrainKernel::derive(State{}, State{}.grain_options.canvas_size, frame(c.w, c.h));
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_NEAR(d.ratio, c.ratio, 1e-5f) << what;
    EXPECT_EQ(d.grain.width, c.grain_w) << what;
    EXPECT_EQ(d.grain.height, c.grain_h) << what;
    EXPECT_EQ(d.grain.pixel_format, TextureDesc::rgba16float) << what;
    EXPECT_EQ(d.grain.mem_flags, 8u) << what;
    EXPECT_NEAR(d.prefilter_radius, c.radius, 1e-3f) << what;
  }
  // The resampler's values at the defaults: g(x) = 0.68 x + 0.12 x^2 + 0.2 of the segment values.
  const auto d = FilmGrainKernel::derive(State{}, State{}.grain_options.canvas_size, frame(1920, 1080));
  EXPECT_FLOAT_EQ(d.scale, 1.0f);
  EXPECT_FLOAT_EQ(d.amount, 0.3408f);
  EXPECT_FLOAT_EQ(d.shadows, 0.57f);
  EXPECT_FLOAT_EQ(d.midtones, 0.7775f);
  EXPECT_FLOAT_EQ(d.highlights, 0.57f);
  EXPECT_FLOAT_EQ(State{}.grain_options.resolution_factor.kernel_value(), 4.005f);
  // A grain texture never exceeds 8192 on a side; a negative spread counts as none.
  EXPECT_EQ(FilmGrainKernel::derive(State{}, {40000.0f, 100.0f}, frame(1000, 100)).grain.width, 8192u);
  State negative;
  negative.grain_options.resolution_factor.value = 200.0f;  // kernel value below 0
  EXPECT_EQ(FilmGrainKernel::prefilter_radius(negative, 1.0f), 0.0f);
}

TEST(FilmGrainDerived, EachToneAmountLandsInItsOwnPlace) {
  const State state = distinct_tone_amounts();
  const auto d = FilmGrainKernel::derive(state, state.grain_options.canvas_size, frame(64, 32));
  EXPECT_FLOAT_EQ(d.shadows, derived_shadows);
  EXPECT_FLOAT_EQ(d.midtones, derived_midtones);
  EXPECT_FLOAT_EQ(d.highlights, derived_highlights);
}

TEST(FilmGrainDerived, GeneratorOptionsHoldTheScaleTheResamplerDoesNot) {
  struct Case {
    State::Segment scale;
    bool colored;
    float generator_scale, resampler_scale, color;
  };
  for (const Case c : {Case{{1, 1, 12}, true, 1.0f, 1.0f, 0.5f}, Case{{20, 1, 12}, true, 1.4f, 19.0f / 11.0f + 1.0f, 0.5f},
                       Case{{0, 0, 12}, false, 0.5f, 0.0f, 1.0f}}) {
    State state;
    state.grain_options.scale = c.scale;
    state.grain_options.is_colored = c.colored;
    state.grain_options.cluster_size = 2.5f;
    state.grain_options.rotation = 0.3f;
    const auto o = FilmGrainKernel::generator_options(state);
    EXPECT_FLOAT_EQ(o.scale, c.generator_scale);
    EXPECT_FLOAT_EQ(o.color, c.color);
    EXPECT_EQ(o.is_clustered, 1u);
    EXPECT_EQ(o.colored, 1u);
    EXPECT_EQ(o.cluster_size, 2.5f);
    EXPECT_EQ(o.rotation, 0.3f);
    EXPECT_FLOAT_EQ(FilmGrainKernel::derive(state, state.grain_options.canvas_size, frame(64, 32)).scale,
                    c.resampler_scale);
  }
}

TEST_F(EffectKernels, FilmGrainSetStateDerivesTheGeneratorOptionsAgain) {
  State state;
  FilmGrainKernel kernel(Queue::get(), state, nullptr, nullptr);
  state.grain_options.is_colored = false;
  state.grain_options.canvas_size = {10.0f, 10.0f};
  kernel.set_state(state);
  EXPECT_EQ(kernel.get_generator_options().color, 1.0f);
  kernel.set_destination(blank(1920, 1080));
  EXPECT_NEAR(kernel.get_canvas_ratio(), 3100.0f / 1080.0f, 1e-5f) << "the canvas stays the constructor's";
}

TEST(FilmGrainDerived, OpticalWeightsFollowTheirChannel) {
  std::vector<float> row{9.0f};
  EXPECT_EQ(OpticalResolution::deresolution_weights(0, row, std::nullopt), 1.0f);
  EXPECT_TRUE(row.empty()) << "no options, no weights";
  const std::optional<std::any> options = std::any(DeresolutionOptions{{2.0f, 0.0f, 1.0f, 0.0f}});
  OpticalResolution::deresolution_weights(1, row, options);
  EXPECT_EQ(row, std::vector<float>{1.0f}) << "radius 0: the single weight 1";
  OpticalResolution::deresolution_weights(0, row, options);
  double sum = 0;
  for (float w : row) sum += w;
  EXPECT_GT(row.size(), 1u);
  EXPECT_NEAR(sum, 1.0, 1e-5);
  EXPECT_THROW(OpticalResolution::deresolution_weights(4, row, options), std::out_of_range);
  EXPECT_THROW(OpticalResolution::deresolution_weights(0, row, std::any(1.0f)), std::bad_any_cast);
}

/* ---- GPU kernels against CPU references ----------------------------------------------------- */

// The generator from its definition, at timer t.
Rgba generator_reference(Rgba c, int x, int y, int w, int h, const FilmGrainGenerator::Options& o, float t) {
  const float point_lum = 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b;
  const float width = static_cast<float>(w) * o.scale, height = static_cast<float>(h) * o.scale;
  const float px = static_cast<float>(x) / width, py = static_cast<float>(y) / height;
  float rot[3] = {1.425f * o.rotation * o.scale, 3.892f * o.rotation * o.scale, 5.835f * o.rotation * o.scale};
  if (o.is_clustered) {
    const float n = snoise_xyz(t, {px, t, py, t});
    rot[0] = rot[1] = rot[2] = n * o.rotation;
  }
  const float mx = width / o.cluster_size / o.scale, my = height / o.cluster_size / o.scale;
  const float unit = 1.0f / 256.0f / o.cluster_size;
  const auto p = coord_rot(px, py, rot[0], width, height);
  const float g1 = pnoise(p[0] * mx, p[1] * my, 0.0f, t, unit), g2 = pnoise(p[0] * mx, p[1] * my, 1.0f, t / 2.0f, unit);
  float grain[3];
  grain[0] = grain[1] = grain[2] = mixf(g1, g2, point_lum);
  if (o.colored) {
    const auto pg = coord_rot(px, py, rot[1], width, height), pb = coord_rot(px, py, rot[2], width, height);
    grain[1] = mixf(grain[0], pnoise(pg[0] * mx, pg[1] * my, 1.0f, t, unit), o.color);
    grain[2] = mixf(grain[0], pnoise(pb[0] * mx, pb[1] * my, 2.0f, t, unit), o.color);
  }
  return {grain[0] + 0.5f, grain[1] + 0.5f, grain[2] + 0.5f, 1.0f};
}

Image run_generator(const Image& source, const FilmGrainGenerator::Options& options, float timer) {
  const auto destination = blank(source.width, source.height);
  run("kernel_film_grain_generator", upload(source), destination,
      [&](CommandEncoder& e) { FilmGrainGenerator::bind_generator(e, options, timer); });
  return download(destination);
}

// The program is built with unsafe maths, so the device's sin differs from the host's by more than
// the sine hash tolerates: each lattice hash feeds the next, and texel values decorrelate. The
// reference is compared by its distribution (per channel mean and spread within the stated
// tolerances); the structure of the noise is checked exactly on the device.
TEST_F(EffectKernels, FilmGrainGeneratorMatchesItsReference) {
  const int w = 96, h = 64;
  FilmGrainGenerator::Options plain;
  plain.is_clustered = 0;
  FilmGrainGenerator::Options mono = plain;
  mono.color = 0.0f;
  FilmGrainGenerator::Options clustered;
  clustered.cluster_size = 2.0f;
  clustered.scale = 0.7f;
  const float timer = 0.3721f;
  for (const auto& [what, options] : {std::pair{"plain", plain}, std::pair{"monochrome", mono},
                                      std::pair{"clustered", clustered}}) {
    const Image source = random_image(w, h, 701, -0.5f, 2.0f);
    const Image got = run_generator(source, options, timer);
    ASSERT_TRUE(all_finite(got)) << what;
    const Image want = map_image(
        w, h, [&](int x, int y) { return generator_reference(source.at(x, y), x, y, w, h, options, timer); });
    for (int c = 0; c < 3; ++c) {
      const auto g = channel_statistics(got, c), r = channel_statistics(want, c);
      EXPECT_NEAR(g.mean, r.mean, 0.05) << what << " channel " << c;
      EXPECT_NEAR(g.spread, r.spread, 0.15 * r.spread) << what << " channel " << c;
    }
    for (const auto& t : got.texels) ASSERT_EQ(t.a, 1.0f) << what;
    if (options.color == 0.0f) {
      for (const auto& t : got.texels) ASSERT_TRUE(t.r == t.g && t.g == t.b) << "colour 0 gives equal channels";
    }
  }
  // The source's luma only blends two layers that do not depend on it: a black source gives the
  // first, a white one the second, and a grey of luma L their mix at L.
  const Image black = run_generator(Image(w, h, {0, 0, 0, 1}), mono, timer);
  const Image white = run_generator(Image(w, h, {1, 1, 1, 1}), mono, timer);
  const float L = 0.2125f * 0.3f + 0.7154f * 0.6f + 0.0721f * 0.9f;
  const Image grey = run_generator(Image(w, h, {0.3f, 0.6f, 0.9f, 1}), mono, timer);
  const Image want = map_image(w, h, [&](int x, int y) {
    const float g1 = black.at(x, y).r - 0.5f, g2 = white.at(x, y).r - 0.5f;
    const float v = mixf(g1, g2, L) + 0.5f;
    return Rgba{v, v, v, 1.0f};
  });
  expect_near(grey, want, 2e-5f, 1e-5f, "grey between the two layers");
  int differing = 0;
  for (std::size_t i = 0; i < black.texels.size(); ++i) differing += black.texels[i].r != white.texels[i].r;
  EXPECT_GT(differing, w * h / 2) << "the two layers are different noise";
}

// Scale and cluster size enter the noise's lattice spacing only as their product, so the distribution
// cannot tell them apart; the unclustered lattice, though, turns by 1.425 x rotation x scale (red).
// With a whole turn for the scale given, the lattice lies on every fourth texel (scale x cluster size
// = 4), where gradient noise is 0 whatever the device's sine hash; with the two swapped it turns by
// 0.56 of a turn about another centre and the noise there is not 0.
TEST_F(EffectKernels, FilmGrainGeneratorTellsTheScaleFromTheClusterSize) {
  const int w = 64, h = 64;
  FilmGrainGenerator::Options o;
  o.is_clustered = 0;
  o.colored = 0;
  o.scale = 1.25f;
  o.cluster_size = 3.2f;
  o.rotation = 2.0f * std::numbers::pi_v<float> / (1.425f * o.scale);
  const Image got = run_generator(Image(w, h, {0, 0, 0, 1}), o, 0.3721f);
  double worst_on_lattice = 0.0, squares_between = 0.0;
  int between = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double g = got.at(x, y).r - 0.5;
      if (x % 4 == 0 && y % 4 == 0) worst_on_lattice = std::max(worst_on_lattice, std::fabs(g));
      if (x % 4 == 2 && y % 4 == 2) {
        squares_between += g * g;
        ++between;
      }
    }
  }
  EXPECT_LT(worst_on_lattice, 0.01) << "the lattice is not on every fourth texel";
  EXPECT_GT(std::sqrt(squares_between / between), 0.05) << "no noise between the lattice points";
}

TEST_F(EffectKernels, FilmGrainResamplerOnAConstantGrain) {
  const int w = 21, h = 13;
  Image src = random_image(w, h, 711, -0.5f, 2.0f);
  for (const float alpha : {1.0f, 0.0f}) {
    for (auto& t : src.texels) t.a = alpha;
    for (const float g : {0.5f, 0.8f, 0.2f}) {
      FilmGrainKernel::Derived d;
      d.scale = 1.3f;
      d.amount = 0.3408f;
      d.shadows = derived_shadows;  // distinct, so that a swapped binding shows
      d.midtones = 0.7775f;
      d.highlights = derived_highlights;
      const auto grain = upload(Image(37, 23, {g, g, g, 1.0f}));
      const auto destination = blank(w, h);
      run("kernel_film_grain_resampler", upload(src), destination,
          [&](CommandEncoder& e) { FilmGrainKernel::bind_resampler(e, d, grain); });
      const float grains[3] = {g, g, g};
      const Image want = map_image(w, h, [&](int x, int y) {
        return grained(src.at(x, y), grains, d.amount, d.shadows, d.midtones, d.highlights);
      });
      const Image got = download(destination);
      EXPECT_TRUE(all_finite(got));
      expect_near(got, want, 2e-5f, 1e-5f, "alpha " + std::to_string(alpha) + " grain " + std::to_string(g));
      // Alpha 1 stays 1; alpha 0 becomes the half-opaque grained colour.
      EXPECT_EQ(got.at(3, 3).a, alpha == 1.0f ? 1.0f : 0.5f);
    }
  }
}

/* ---- the whole effect ------------------------------------------------------------------------ */

State grain_state(int w, int h) {
  State state;
  state.grain_options.enabled = true;
  state.grain_options.canvas_size = {static_cast<float>(2 * w), static_cast<float>(2 * h)};
  return state;
}

TEST_F(EffectKernels, FilmGrainRepeatsForASeedAndDiffersForAnother) {
  const Image src = random_image(48, 24, 721, 0.0f, 1.0f);
  const State state = grain_state(48, 24);
  FilmGrainGenerator::timer().seed(7);
  const Image first = run_effect<FilmGrainKernel>(state, src);
  FilmGrainGenerator::timer().seed(7);
  const Image again = run_effect<FilmGrainKernel>(state, src);
  expect_equal(first, again, "the same seed");
  const Image next = run_effect<FilmGrainKernel>(state, src);
  int differing = 0;
  for (std::size_t i = 0; i < src.texels.size(); ++i) differing += first.texels[i].r != next.texels[i].r;
  EXPECT_GT(differing, static_cast<int>(src.texels.size()) / 2) << "the next draw animates the grain";
  EXPECT_TRUE(all_finite(first));
  // A frame of -0.5..2 stays finite, with either pre-blur.
  State fast = state;
  fast.grain_options.resolution_type = 1;
  const Image wide = random_image(48, 24, 722, -0.5f, 2.0f);
  EXPECT_TRUE(all_finite(run_effect<FilmGrainKernel>(state, wide)));
  EXPECT_TRUE(all_finite(run_effect<FilmGrainKernel>(fast, wide)));
  // Without a source nothing is written.
  const auto destination = blank(8, 8);
  FilmGrainKernel(Queue::get(), state, nullptr, destination).process();
  expect_equal(download(destination), Image(8, 8, {-7, -7, -7, -7}), "no source");
}

TEST_F(EffectKernels, FilmGrainTextureIsCentredOnHalf) {
  const State state = grain_state(64, 32);
  FilmGrainKernel kernel(Queue::get(), state, nullptr, blank(64, 32));
  const auto grain = kernel.make_grain_texture();
  EXPECT_EQ(grain->get_width(), 128u);
  EXPECT_EQ(grain->get_pixel_format(), TextureDesc::rgba16float);
  FilmGrainGenerator::timer().seed(11);
  FilmGrainGenerator(Queue::get(), kernel.get_generator_options(), upload(random_image(64, 32, 731)), grain, false, "")
      .process();
  const auto as_float = blank(128, 64);
  PassKernel(Queue::get(), grain, as_float).process();
  const Image got = download(as_float);
  double mean[3] = {};
  for (const auto& t : got.texels) {
    ASSERT_EQ(t.a, 1.0f);
    for (int c = 0; c < 3; ++c) mean[c] += t[c];
  }
  for (double& m : mean) EXPECT_NEAR(m / static_cast<double>(got.texels.size()), 0.5, 0.03);
}

}  // namespace
}  // namespace vorantel
