// The false-colour map ("kernel_falseColor") on the OpenCL device: luminance bands onto the
// palette, the ends of the range, non-finite luminance, alpha kept.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "EffectHarness.h"
#include "vorantel/StateOptions.h"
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

Image map_false_colors(const Image& src) {
  const std::vector<float> colors = make_false_color_palette();
  const auto buffer = MemoryHolder::Make(Queue::get(), colors.data(), colors.size() * sizeof(float), 1);
  const auto destination = blank(src.width, src.height);
  run("kernel_falseColor", upload(src), destination, [&](CommandEncoder& e) {
    e.set(buffer, 2);
    e.set(static_cast<int>(colors.size() / 3), 3);
  });
  return download(destination);
}

TEST_F(EffectKernels, FalseColorMapBandsEndsAndNonFiniteLuminance) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float grey;
    int level;
  };
  const Case cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.5f, 7}, {0.999f, 14}, {1.0f, 15}, {2.0f, 15},
                        {nan, 0},   {inf, 15}, {-inf, 0}};
  Image src(static_cast<int>(std::size(cases)) + 15, 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) src.texels[i] = {cases[i].grey, cases[i].grey, cases[i].grey, 0.25f};
  // Grey bands at the middle of each level.
  for (int k = 0; k < 15; ++k) {
    const float g = (static_cast<float>(k) + 0.5f) / 15.0f;
    src.texels[std::size(cases) + static_cast<std::size_t>(k)] = {g, g, g, 1.0f};
  }
  const Image got = map_false_colors(src);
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

}  // namespace
}  // namespace vorantel
