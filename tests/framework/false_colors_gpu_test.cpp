// The false-colour map ("kernel_falseColor") on the OpenCL device: luminance bands onto the
// palette, the ends of the range, non-finite luminance, alpha kept.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "EffectHarness.h"
#include "vorantel/HostSettings.h"
#include "vorantel/StateOptions.h"
#include "vorantel/framework/FalseColorsKernel.h"
#include "vorantel/gpu/FalseColorLegends.h"
#include "vorantel/gpu/Memory.h"

namespace vorantel {
namespace {

using namespace effect_test;

// The palette's 16 colours, the test's own copy.
constexpr float palette[16][3] = {
    {0.28f, 0.16f, 0.31f}, {0.16f, 0.36f, 0.53f}, {0.22f, 0.48f, 0.61f}, {0.30f, 0.59f, 0.65f},
    {0.42f, 0.60f, 0.63f}, {0.51f, 0.55f, 0.48f}, {0.48f, 0.70f, 0.35f}, {0.59f, 0.64f, 0.59f},
    {0.84f, 0.53f, 0.50f}, {0.87f, 0.66f, 0.64f}, {0.85f, 0.86f, 0.78f}, {0.95f, 0.93f, 0.52f},
    {1.00f, 0.97f, 0.33f}, {0.95f, 0.65f, 0.23f}, {0.93f, 0.27f, 0.18f}, {0.80f, 0.10f, 0.05f},
};

// Uploads the palette as a flat float buffer and runs only the mapping kernel, with no legend
// pass; the colour count passed is floats / 3 because each colour is an RGB triple, so 48 floats
// would give 16.
Image map_false_colors(const Image& src) {
  const std::vector<float> colors = make_false_color_palette();
  const auto buffer = MemoryHolder::Make(Queue::get(), colors.data(), colors.size() * sizeof(float), 1);
  const auto destination = blank(src.width, src.height);
  run("kernel_falseColor", upload(src), destination, [&](CommandEncoder& e) {
    FalseColorsKernel::bind_map(e, buffer, static_cast<std::int32_t>(colors.size() / 3));
  });
  return download(destination);
}

// Runs the whole effect, legend pass included; the later test compares it against map_false_colors
// to find the legend texels.
Image run_effect_plain(const Image& src) {
  const auto destination = blank(src.width, src.height);
  FalseColorsKernel(Queue::get(), nullptr, nullptr).process(upload(src), destination);
  return download(destination);
}

TEST_F(EffectKernels, FalseColorMapBandsEndsAndNonFiniteLuminance) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float grey;
    int level;
  };
  // The expected levels follow floor(grey × 15) clamped to 0..15: 0.5 gives 7.5, so 7; 0.999 gives
  // 14.985, so 14; only 1.0 and above reach 15; NaN and −inf land on 0 and +inf on 15.
  const Case cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.5f, 7}, {0.999f, 14}, {1.0f, 15}, {2.0f, 15},
                        {nan, 0},   {inf, 15}, {-inf, 0}};
  // One row holds the nine cases and then the 15 band probes; the cases use alpha 0.25 so that a
  // kernel writing alpha 1 would fail.
  Image src(static_cast<int>(std::size(cases)) + 15, 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) src.texels[i] = {cases[i].grey, cases[i].grey, cases[i].grey, 0.25f};
  // Grey bands at the middle of each level.
  for (int k = 0; k < 15; ++k) {
    // Band centres stay half a level from either edge: k = 0 gives 0.5 / 15, which is 0.5 after ×
    // 15, so level 0 with no rounding doubt.
    const float g = (static_cast<float>(k) + 0.5f) / 15.0f;
    src.texels[std::size(cases) + static_cast<std::size_t>(k)] = {g, g, g, 1.0f};
  }
  const Image got = map_false_colors(src);
  // Checks a texel against the test's palette copy and against the source alpha at the same index.
  const auto expect_level = [&](std::size_t i, int level, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(got.texels[i][c], palette[level][c]) << what;
    EXPECT_EQ(got.texels[i].a, src.texels[i].a) << what << ": alpha kept";
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) expect_level(i, cases[i].level, "grey " + std::to_string(cases[i].grey));
  for (int k = 0; k < 15; ++k) expect_level(std::size(cases) + static_cast<std::size_t>(k), k, "band " + std::to_string(k));
  // White has luminance 1: the last colour.
  const Image white = map_false_colors(Image(3, 2, {1.0f, 1.0f, 1.0f, 0.6f}));
  EXPECT_FLOAT_EQ(white.texels[0].r, 0.8f);
  EXPECT_FLOAT_EQ(white.texels[0].g, 0.1f);
  EXPECT_FLOAT_EQ(white.texels[0].b, 0.05f);
  EXPECT_FLOAT_EQ(white.texels[0].a, 0.6f);
}


/* ---- the whole effect with its legends ------------------------------------------------------- */

// Grey bands across the right half (k + 0.5) / 15 for k = 0..14, -0.5..2 noise on the left.
Image banded_frame(int w, int h) {
  Image image = random_image(w, h, 1001, -0.5f, 2.0f);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) {
      // Integer division picks the band: with w = 96 the right half is 48 wide, and x − 48 = 47
      // gives 705 / 48 = 14, so bands run 0..14.
      const float g = (static_cast<float>((x - w / 2) * 15 / (w - w / 2)) + 0.5f) / 15.0f;
      image.at(x, y) = {g, g, g, 0.5f};
    }
  return image;
}

TEST_F(EffectKernels, FalseColorsMapTheFrameUnderTheirLegends) {
  const int w = 96, h = 54;
  const Image src = banded_frame(w, h);
  const Image got = run_effect_plain(src);
  ASSERT_TRUE(all_finite(got));
  const Image mapped = map_false_colors(src);
  int legend = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba g = got.at(x, y);
      // Only the right half is checked for band colours; the left half is random noise.
      if (x >= w / 2) {
        // Outside the legend: the band's palette colour (the legend pass makes the frame opaque).
        const int k = (x - w / 2) * 15 / (w - w / 2);
        for (int c = 0; c < 3; ++c) ASSERT_FLOAT_EQ(g[c], palette[k][c]) << x << ", " << y;
      }
      // Any texel whose red departs from the legend-free map counts as legend drawing, anywhere in
      // the frame.
      legend += std::fabs(g.r - mapped.at(x, y).r) > 1e-6f;
    }
  EXPECT_GT(legend, 0) << "the legends are drawn";

  // Without legend pictures the frame is still mapped, and nothing else is drawn.
  FalseColorsKernel kernel(Queue::get(), nullptr, nullptr);
  const auto source = upload(src), destination = blank(w, h);
  kernel.set_source(source);
  kernel.set_destination(destination);
  kernel.set_overlay(nullptr);
  // The second legend lives on the scale overlay, so both overlays must be cleared for a
  // legend-free run.
  kernel.get_scale_overlay()->set_overlay(nullptr);
  kernel.process();
  // With both legends gone the output must equal the plain map exactly.
  expect_equal(download(destination), mapped, "no legend");
}

TEST_F(EffectKernels, FalseColorsLegendSizeClassAndFlips) {
  for (const auto& [width, index] : {std::pair{1024, 0}, std::pair{1920, 1}, std::pair{4097, 2}}) {
    FalseColorsKernel kernel(Queue::get(), nullptr, nullptr);
    // Setting the destination picks the legend size class from its width: 1024 gives 0, 1920 gives
    // 1, 4097 gives 2, each the image the singleton returns for that index.
    kernel.set_destination(blank(width, 4));
    EXPECT_EQ(kernel.get_overlay(), overlay::false_color_gradient_image::instance().get_image(Queue::get(), index))
        << width;
    EXPECT_EQ(kernel.get_scale_overlay()->get_overlay(),
              overlay::false_color_scale_image::instance().get_image(Queue::get(), index))
        << width;
  }
  // The host render mode is global; it is saved here and put back below so later tests see it
  // unchanged, and the checks are EXPECTs so a failure does not skip the restore.
  const int mode = ofx::host_render_mode();
  for (const int host : {1000, 0}) {
    ofx::set_host_render_mode(host);
    FalseColorsKernel kernel(Queue::get(), nullptr, nullptr);
    EXPECT_TRUE(kernel.get_options().is_v_flipped) << "the gradient is always flipped";
    // The scale legend is flipped vertically only when the host mode is 1000, and never
    // horizontally.
    EXPECT_EQ(kernel.get_scale_overlay()->get_options().is_v_flipped, host == 1000);
    EXPECT_FALSE(kernel.get_scale_overlay()->get_options().is_h_flipped);
  }
  ofx::set_host_render_mode(mode);
}

}  // namespace
}  // namespace vorantel
