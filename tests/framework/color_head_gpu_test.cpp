// Colour head on the OpenCL device: derive(), the kernel against its CPU reference (Lab written in
// the test), the filter tints by hand, lightness and blending modes, the standard invariants.
#include <gtest/gtest.h>

#include <string>

#include "FilmLookReference.h"
#include "vorantel/State.h"
#include "vorantel/framework/ColorHeadKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

TEST(ColorHeadDerived, SlidersAndTheBlendingMode) {
  State state;
  auto& head = state.print_options.color_head;
  head.yellow.value = 25.0f;
  head.magenta.value = -50.0f;
  head.cyan.value = 5.0f;
  head.preserve_exposure.value = 30.0f;
  head.blending.opacity.value = 60.0f;
  const auto d = ColorHeadKernel::derive(state);
  EXPECT_FLOAT_EQ(d.yellow, 0.5f);
  EXPECT_FLOAT_EQ(d.magenta, -1.0f);
  EXPECT_FLOAT_EQ(d.cyan, 0.1f);
  EXPECT_EQ(d.compensation, 1.0f);
  EXPECT_FLOAT_EQ(d.preserve_exposure, 0.3f);
  EXPECT_FLOAT_EQ(d.opacity, 0.6f);
  EXPECT_EQ(d.blending, 0) << "Normal without preserve_density";
  head.preserve_density = true;
  head.blending.mode = 5;  // not read
  EXPECT_EQ(ColorHeadKernel::derive(state).blending, 2) << "Color with preserve_density";
}

ColorHeadKernel::Derived derived(const ColorHeadArgs& a) {
  return {a.yellow, a.magenta, a.cyan, 1.0f, a.preserve_exposure, a.opacity, a.blending};
}

void run_color_head(const Image& src, const std::shared_ptr<TextureHolder>& destination, const ColorHeadArgs& a) {
  run("kernel_color_head", upload(src), destination,
      [&](CommandEncoder& e) { ColorHeadKernel::bind_color_head(e, derived(a)); });
}

TEST_F(EffectKernels, ColorHeadAgainstItsReference) {
  const Image src = wide_frame(13, 9, 241);
  const ColorHeadArgs cases[] = {
      {0, 0, 0, 1, 1, 0},          {0, 0, 1, 0, 1, 0},              {0, 1, 0, 1, 0.7f, 0}, {1, 0, 0, 0.5f, 1, 2},
      {-1, -0.5f, -0.3f, 0, 1, 0}, {0.4f, -0.2f, 0.6f, 1, 0.6f, 2},
  };
  for (const ColorHeadArgs& a : cases) {
    for (Size s : destination_sizes) {
      const auto destination = blank(s.w, s.h);
      run_color_head(src, destination, a);
      expect_near(download(destination), map_sampled(src, s.w, s.h, [&](Rgba c) { return color_head_ref(c, a); }),
                  2e-4f, 1e-4f,
                  "yellow " + std::to_string(a.yellow) + " magenta " + std::to_string(a.magenta) + " cyan " +
                      std::to_string(a.cyan) + " mode " + std::to_string(a.blending) + " " + size_text(s));
    }
  }
}

TEST_F(EffectKernels, ColorHeadTintsLightnessAndModes) {
  // Each filter at 1 adds its tint / 765 to a mid grey (preserve_exposure 0, Normal, opacity 1);
  // negative values subtract it.
  struct Tint {
    float yellow, magenta, cyan;
    Rgb add;
  };
  const Tint tints[] = {{0, 0, 1, {226, 52, 21}}, {0, 1, 0, {28, 231, 28}}, {1, 0, 0, {6, 28, 227}},
                        {0, 0, -1, {-226, -52, -21}}};
  for (const Tint& t : tints) {
    const auto destination = blank(1, 1);
    run_color_head(Image(1, 1, {0.4f, 0.4f, 0.4f, 0.7f}), destination, {t.yellow, t.magenta, t.cyan, 0, 1, 0});
    const Rgba got = download(destination).at(0, 0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], 0.4f + t.add[std::size_t(c)] / 765.0f, 2e-4f) << c;
    EXPECT_EQ(got.a, 0.7f);
  }
  // preserve_exposure 1 keeps the unfiltered L*, 0 the filtered one; the Color mode keeps the
  // input's luma.
  const Rgba in{0.5f, 0.45f, 0.4f, 1.0f};
  const auto keep = blank(1, 1), filtered = blank(1, 1), color_mode = blank(1, 1);
  run_color_head(Image(1, 1, in), keep, {0, 0.5f, 0.5f, 1, 1, 0});
  run_color_head(Image(1, 1, in), filtered, {0, 0.5f, 0.5f, 0, 1, 0});
  run_color_head(Image(1, 1, in), color_mode, {0, 0.5f, 0.5f, 0, 1, 2});
  const float l_in = rgb_to_lab(rgb_of(in))[0];
  EXPECT_NEAR(rgb_to_lab(rgb_of(download(keep).at(0, 0)))[0], l_in, 1e-2f);
  EXPECT_GT(std::fabs(rgb_to_lab(rgb_of(download(filtered).at(0, 0)))[0] - l_in), 1.0f);
  const Rgba c = download(color_mode).at(0, 0);
  EXPECT_NEAR(luma(c.r, c.g, c.b), luma(in.r, in.g, in.b), 1e-4f);
}

TEST_F(EffectKernels, ColorHeadStandardInvariants) {
  const Effect effect{"colour head", run_effect<ColorHeadKernel>,
                      texel_reference([](const State& s, Rgba c) {
                        const auto d = ColorHeadKernel::derive(s);
                        return color_head_ref(c, {d.yellow, d.magenta, d.cyan, d.preserve_exposure, d.opacity,
                                                  d.blending});
                      }),
                      // The Color blend pulls colours far outside 0..1 along the line to their luma,
                      // which magnifies rounding where the luma lies near a component.
                      2e-4f, 5e-4f, 2e-5f};
  State state;
  auto& head = state.print_options.color_head;
  head.cyan.value = 30.0f;
  head.yellow.value = -20.0f;
  head.preserve_exposure.value = 50.0f;
  for (bool density : {false, true}) {
    head.preserve_density = density;
    expect_matches_reference(effect, state);
    expect_standard_invariants(effect, state);
  }
}

}  // namespace
}  // namespace vorantel
