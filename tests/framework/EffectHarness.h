// The shared harness of the effect tests on the OpenCL device. An effect is described once (how
// to run it from a State, its CPU reference when it has one, its tolerance) and checked on the
// standard frames:
//
//   ramp_frame        every channel across 0..1, alpha falling down the rows
//   wide_range_frame  finite values from -8 to 8 with exact 0, 1 and tiny values among them
//   non_finite_frame  the wide range with NaN, +infinity and -infinity in the colour channels
//
// expect_matches_reference compares the device with the reference on all three (on the last one
// only where the reference is finite: what a device makes of NaN in min, max and clamp is its
// own). expect_standard_invariants checks what every effect must do: alpha kept, a uniform frame
// stays uniform, finite input gives finite output. An effect's test file adds only what is its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "KernelTestSupport.h"
#include "vorantel/State.h"
#include "vorantel/gpu/CommandEncoder.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/gpu/kernels/common.h"

namespace vorantel::effect_test {

using namespace kernels_test;

// Device tests skip without an OpenCL device.
class EffectKernels : public ::testing::Test {
 protected:
  void SetUp() override { VORANTEL_REQUIRE_DEVICE(); }
};

/* ---- plain CPU helpers of the references ----------------------------------------------------- */

inline float smoothstep_ref(float e0, float e1, float x) {
  if (e0 == e1) return x < e0 ? 0.0f : 1.0f;
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline float lum_ref(Rgba c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }
inline kernels::float3 f3(Rgba c) { return kernels::make_float3(c.r, c.g, c.b); }

// A w x h image of f(x, y).
inline Image map_image(int w, int h, const std::function<Rgba(int, int)>& f) {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.at(x, y) = f(x, y);
  return out;
}

inline bool all_finite(const Image& image) {
  for (const auto& t : image.texels)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(t[c])) return false;
  return true;
}

inline TextureDesc frame(std::size_t w, std::size_t h) {
  return TextureDesc{w, h, 1, 4, TextureDesc::rgba32float, TextureDesc::texture_2d, TextureDesc::read_write, ""};
}

// Runs a GPU kernel by name; bind sets its arguments from index 2 (through the host class's
// bind functions, so that the test and the effect share the argument positions).
inline void run(const std::string& name, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, std::function<void(CommandEncoder&)> bind) {
  Kernel kernel(Queue::get(), name, source, destination, false, "");
  kernel.setup_handler = [bind](CommandEncoder& encoder) {
    bind(encoder);
    return CommandEncoder::Size{};
  };
  kernel.process();
}

// An effect kernel of the chain run once from source into a frame of the same size.
template <class EffectKernel>
Image run_effect(const State& state, const Image& source) {
  const auto destination = blank(source.width, source.height);
  EffectKernel kernel(Queue::get(), state, nullptr, nullptr);
  kernel.process(upload(source), destination);
  return download(destination);
}

/* ---- the standard frames --------------------------------------------------------------------- */

// Every standard frame has this size; a State with a working size (basic_size) sets it from
// frame_height.
inline constexpr int frame_width = 48;
inline constexpr int frame_height = 24;

inline Image ramp_frame() {
  return map_image(frame_width, frame_height, [](int x, int y) {
    const float t = static_cast<float>(x) / (frame_width - 1);
    return Rgba{t, 1.0f - t, std::fmod(t + 0.5f, 1.0f), 1.0f - static_cast<float>(y) / (frame_height - 1)};
  });
}

inline Image wide_range_frame() {
  Image image = random_image(frame_width, frame_height, 977, -8.0f, 8.0f);
  const float special[] = {0.0f, -0.0f, 1.0f, 1e-30f, -1e-30f, 0.5f};
  for (int i = 0; i < 6; ++i) image.at(i, 0) = {special[i], special[i], special[i], 1.0f};
  return image;
}

inline Image non_finite_frame() {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  Image image = wide_range_frame();
  const Rgba special[] = {{nan, 0.5f, 0.5f, 1.0f}, {0.5f, nan, 0.5f, 1.0f}, {0.5f, 0.5f, nan, 1.0f},
                          {inf, 0.5f, 0.5f, 1.0f}, {0.5f, inf, 0.5f, 1.0f}, {-inf, 0.5f, 0.5f, 1.0f},
                          {nan, nan, nan, 0.5f},   {inf, inf, inf, 0.5f},   {-inf, -inf, -inf, 0.5f}};
  for (int i = 0; i < 9; ++i) image.at(3 + 5 * i, 5 + i % 3 * 6) = special[i];
  return image;
}

/* ---- the effect under test ------------------------------------------------------------------- */

struct Effect {
  std::string name;
  // The effect on the device, from a State, on a frame of the source's size.
  std::function<Image(const State&, const Image&)> run;
  // The CPU reference of texel (x, y), computed in the test; empty for effects whose texels depend
  // on blurred or resampled neighbours.
  std::function<Rgba(const State&, const Image& source, int x, int y)> reference;
  // |device - reference| <= abs_tol + rel_tol * |reference|.
  float abs_tol = 2e-5f;
  float rel_tol = 1e-5f;
  // A uniform frame comes out uniform to within this.
  float uniform_tol = 2e-5f;
};

inline Image reference_image(const Effect& effect, const State& state, const Image& source) {
  return map_image(source.width, source.height,
                   [&](int x, int y) { return effect.reference(state, source, x, y); });
}

inline void expect_matches_reference(const Effect& effect, const State& state) {
  ASSERT_TRUE(effect.reference) << effect.name << " has no CPU reference";
  for (const auto& [what, source] : {std::pair{"ramp", ramp_frame()}, std::pair{"wide range", wide_range_frame()}}) {
    expect_near(effect.run(state, source), reference_image(effect, state, source), effect.abs_tol, effect.rel_tol,
                effect.name + ", " + what);
  }
  // Non-finite input: texels whose reference is finite match, whatever their neighbours hold.
  const Image source = non_finite_frame();
  const Image got = effect.run(state, source);
  Image want = reference_image(effect, state, source);
  for (std::size_t i = 0; i < want.texels.size(); ++i)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(want.texels[i][c])) want.texels[i][c] = got.texels[i][c];
  expect_near(got, want, effect.abs_tol, effect.rel_tol, effect.name + ", NaN and infinity");
}

inline void expect_alpha_kept(const Image& got, const Image& source, const std::string& what) {
  ASSERT_EQ(got.texels.size(), source.texels.size()) << what;
  for (std::size_t i = 0; i < source.texels.size(); ++i)
    ASSERT_EQ(got.texels[i].a, source.texels[i].a) << what << ": alpha is never changed (texel " << i << ")";
}

inline void expect_uniform_stays_uniform(const Effect& effect, const State& state, int w, int h) {
  for (float v : {0.0f, 0.6f, 1.0f}) {
    const Image got = effect.run(state, Image(w, h, {v, v * 0.8f, v * 0.5f, 1.0f}));
    for (const auto& t : got.texels)
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(t[c], got.texels[0][c], effect.uniform_tol) << effect.name << ": uniform frame of value " << v;
  }
}

inline void expect_standard_invariants(const Effect& effect, const State& state) {
  for (const auto& [what, source] : {std::pair{"ramp", ramp_frame()}, std::pair{"wide range", wide_range_frame()},
                                     std::pair{"NaN and infinity", non_finite_frame()}}) {
    const Image got = effect.run(state, source);
    expect_alpha_kept(got, source, effect.name + ", " + what);
    if (all_finite(source)) {
      EXPECT_TRUE(all_finite(got)) << effect.name << ", " << what << ": finite in, finite out";
    }
  }
  expect_uniform_stays_uniform(effect, state, frame_width, frame_height);
}

}  // namespace vorantel::effect_test
