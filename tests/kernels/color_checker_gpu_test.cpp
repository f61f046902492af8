// "kernel_color_checker" through CCGenerator, and "kernel_grid", on the OpenCL device against
// CPU references written here.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "KernelTestSupport.h"
#include "vorantel/gpu/CCGenerator.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {
namespace {

using namespace kernels_test;

// CIE L*a*b* (D65) to sRGB-encoded values clamped to [0, 1], alpha 1.
Rgba lab_to_srgb(float l, float a, float b) {
  const float fy = (l + 16.0f) / 116.0f, fx = a / 500.0f + fy, fz = fy - b / 200.0f;
  const auto inverse = [](float f) { return f * f * f > 0.008856f ? f * f * f : (f - 16.0f / 116.0f) / 7.787f; };
  const float x = inverse(fx) * 0.95047f, y = inverse(fy), z = inverse(fz) * 1.08883f;
  const float linear[3] = {3.2406f * x - 1.5372f * y - 0.4986f * z, -0.9689f * x + 1.8758f * y + 0.0415f * z,
                           0.0557f * x - 0.2040f * y + 1.0570f * z};
  Rgba out{0, 0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    const float c = linear[i];
    out[i] = std::clamp(c > 0.0031308f ? 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f : 12.92f * c, 0.0f, 1.0f);
  }
  return out;
}

// Patch index of texel (x, y) on a w x h frame; rows x cols or more is outside the chart.
int patch_index(int x, int y, int w, int h, int rows, int cols) {
  const float u = static_cast<float>(x) / static_cast<float>(w), v = static_cast<float>(y) / static_cast<float>(h);
  return static_cast<int>(std::floor((1.0f - v) * rows)) * cols + static_cast<int>(std::floor(u * cols));
}

Rgba patch_color(const std::vector<float>& colors, int index, int rows, int cols) {
  if (index >= rows * cols) return {0, 0, 0, 1};
  const auto i = static_cast<std::size_t>(index) * 3;
  return lab_to_srgb(colors[i], colors[i + 1], colors[i + 2]);
}

// Every texel matches the reference within 1e-4, except those that sit on a patch boundary
// (u * cols or (1 - v) * rows within 1e-3 of a whole number): under the device's fast maths they
// may fall either side.
void expect_chart(const Image& got, const std::vector<float>& colors, int rows, int cols) {
  const int w = got.width, h = got.height;
  const auto on_boundary = [](float t) { return std::fabs(t - std::round(t)) < 1e-3f; };
  int failures = 0, compared = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(got.at(x, y).a, 1.0f);
      const float u = static_cast<float>(x) / static_cast<float>(w), v = static_cast<float>(y) / static_cast<float>(h);
      if (on_boundary(u * cols) || on_boundary((1.0f - v) * rows)) continue;
      ++compared;
      const Rgba want = patch_color(colors, patch_index(x, y, w, h, rows, cols), rows, cols);
      for (int c = 0; c < 3; ++c)
        if (std::fabs(got.at(x, y)[c] - want[c]) > 1e-4f && failures++ < 8)
          ADD_FAILURE() << "texel (" << x << ", " << y << ") channel " << c << ": got " << got.at(x, y)[c]
                        << ", want " << want[c];
    }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(compared, w * h / 2);
}

std::shared_ptr<ColorCheckerHolder> quiet_holder(const ColorCheckerTable& table, std::size_t rows, std::size_t cols) {
  testing::internal::CaptureStderr();
  auto holder = ColorCheckerHolder::Make(table, rows, cols);
  testing::internal::GetCapturedStderr();
  return holder;
}

TEST(CCGenerator, Passport24OnAFullHdFrame) {
  VORANTEL_REQUIRE_DEVICE();
  const auto holder = quiet_holder(color_checker_cc24, 4, 6);
  const auto destination = blank(1920, 1080);
  CCGenerator generator(Queue::get(), upload(random_image(1920, 1080, 5)), destination, holder);
  generator.process();
  const Image got = download(destination);
  expect_chart(got, holder->get_colors(), 4, 6);

  // Texture row 0 is the bottom of the frame: one line of opaque black under the chart.
  for (int x = 0; x < 1920; ++x) {
    const Rgba t = got.at(x, 0);
    EXPECT_TRUE(t.r == 0 && t.g == 0 && t.b == 0 && t.a == 1) << "x " << x;
  }
  // Rows 1 to 270 hold the chart's bottom row (white to black), columns 320 texels wide; the top-left
  // patch is the first measured colour.
  const Rgba white = lab_to_srgb(96.67f, -1.22f, 1.01f), black = lab_to_srgb(18.29f, -0.40f, -1.39f);
  for (int y : {1, 135, 269, 270}) {
    EXPECT_NEAR(got.at(5, y).g, white.g, 1e-4f) << "y " << y;
    EXPECT_NEAR(got.at(1915, y).g, black.g, 1e-4f) << "y " << y;
  }
  const Rgba top_left = lab_to_srgb(32.32f, 18.28f, 22.41f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.at(160, 1000)[c], top_left[c], 1e-4f);
  EXPECT_NE(got.at(160, 271).g, got.at(160, 270).g);  // texture row 271 starts the chart's row 2
}

TEST(CCGenerator, SG140OnAnOddSmallFrame) {
  VORANTEL_REQUIRE_DEVICE();
  const auto holder = quiet_holder(color_checker_sg140, 10, 14);
  const auto destination = blank(37, 23);
  CCGenerator generator(Queue::get(), upload(Image(37, 23)), destination, holder);
  generator.process();
  const Image got = download(destination);
  expect_chart(got, holder->get_colors(), 10, 14);
  EXPECT_EQ(got.at(36, 0).r, 0.0f);
}

TEST(CCGenerator, WithoutAHolderOnePatchOfLab111) {
  VORANTEL_REQUIRE_DEVICE();
  const auto destination = blank(16, 9);
  CCGenerator generator(Queue::get(), upload(Image(16, 9)), destination, nullptr);
  ASSERT_EQ(generator.get_color_map()->get_length(), 3 * sizeof(float));
  generator.process();
  const Image got = download(destination);
  const Rgba want = lab_to_srgb(1.0f, 1.0f, 1.0f);
  for (int y = 1; y < 9; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.at(x, y)[c], want[c], 1e-4f);
}

TEST(CCGenerator, PaddedHoldersUploadAWholeChartOfBlackPatches) {
  VORANTEL_REQUIRE_DEVICE();
  // One measured patch of a 2 x 3 chart; the rest, and the empty table's whole chart, are black.
  const ColorCheckerTable short_table = {{{70.0f, 20.0f, -10.0f}}};
  for (const auto& [what, table] : {std::pair{"short", short_table}, std::pair{"empty", ColorCheckerTable{}}}) {
    const auto holder = quiet_holder(table, 2, 3);
    const auto destination = blank(30, 20);
    CCGenerator generator(Queue::get(), upload(Image(30, 20)), destination, holder);
    const auto color_map = download(generator.get_color_map());
    ASSERT_EQ(color_map.size(), 2u * 3u * 3u) << what;
    generator.process();
    const Image got = download(destination);
    std::vector<float> colors(18, 0.0f);
    if (!table.empty()) colors = {70.0f, 20.0f, -10.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(color_map, colors) << what;
    expect_chart(got, colors, 2, 3);
    EXPECT_EQ(got.at(25, 5).r, 0.0f) << what;
  }
}

TEST(CCGenerator, ALaunchWithoutTexturesThrowsBeforeQueueing) {
  VORANTEL_REQUIRE_DEVICE();
  const auto holder = quiet_holder(color_checker_cc24, 4, 6);
  CCGenerator generator(Queue::get(), nullptr, nullptr, holder);
  EXPECT_THROW(generator.process(), std::runtime_error);
  generator.set_destination(blank(8, 8));
  EXPECT_THROW(generator.process(), std::runtime_error);
}

TEST(GridKernel, TwelveByTwelveCheckerboard) {
  VORANTEL_REQUIRE_DEVICE();
  for (auto [w, h] : {std::pair{37, 25}, std::pair{12, 12}, std::pair{100, 7}}) {
    const auto destination = blank(w, h);
    Kernel grid(Queue::get(), "kernel_grid", upload(random_image(w, h, 9)), destination, false, "");
    grid.process();
    Image want(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float level = ((x * 12 / w) + (y * 12 / h)) % 2 == 0 ? 1.0f : 0.0f;
        want.at(x, y) = {level, level, level, 1.0f};
      }
    expect_equal(download(destination), want, std::to_string(w) + " x " + std::to_string(h));
  }
}

}  // namespace
}  // namespace vorantel
