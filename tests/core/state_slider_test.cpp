/*
 * Checks how State::Slider turns a UI slider position into the value the kernels use, and the
 * Bloom helpers built on slider blocks. The tests pin a linear map (value − min) / (max − min)
 * scaled onto kernel_min..kernel_max, with no clamping and with reversed ranges allowed. They also
 * pin the single-precision order of that expression and its result when both ends of the range are
 * equal.
 */
#include "vorantel/State.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorantel {
namespace {

using Slider = State::Slider;

TEST(Slider, KernelValueMapsLinearlyWithoutClamping) {
  // Fields follow the slider's brace order: value, min, max, kernel_min, kernel_max. Reversed
  // ranges map linearly too: {50, 100, 0, 0.01, 8} gives t = (50 − 100) / (0 − 100) = 0.5, then (8
  // − 0.01) · 0.5 + 0.01 = 4.005.
  const struct {
    Slider slider;
    float expected;
    const char* what;
  } cases[] = {
      {{80, 0, 100, 0, 1}, 0.8f, "halation threshold"},
      {{0, 0, 100, 0, 0.95f}, 0.0f, "halation low"},
      {{80, 0, 100, 0.05f, 1}, 0.81f, "halation high"},
      {{15, 0, 100, 0, 16}, 2.4f, "local diffusion"},
      {{40, 0, 100, -0.5f, 2}, 0.5f, "power"},
      {{15, 0, 100, 0, 1.5f}, 0.225f, "global diffusion"},
      {{50, 0, 100, 0, 6}, 3.0f, "reduction details"},
      {{50, 100, 0, 0.01f, 8}, 4.005f, "reversed grain resolution at 50"},
      {{100, 100, 0, 0.01f, 8}, 0.01f, "reversed grain resolution at 100"},
      {{0, 100, 0, 0.01f, 8}, 8.0f, "reversed grain resolution at 0"},
      {{150, 0, 100, 0, 1}, 1.5f, "above the range"},
      {{-50, 0, 100, 0, 1}, -0.5f, "below the range"},
      {{0, -100, 100, -0.8f, 0.8f}, 0.0f, "centred range"},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.slider.kernel_value(), c.expected, 1e-6f) << c.what;
    // ui_value hands back the stored position unchanged, whatever the range or kernel ends.
    EXPECT_EQ(c.slider.ui_value(), c.slider.value) << c.what;
  }
}

TEST(Slider, SinglePrecisionInTheStatedOrder) {
  // Same expression order as the kernels rely on, so results match bit for bit.
  const Slider s{15, 0, 100, 0, 1.5f};
  const float t = (s.value - s.min) / (s.max - s.min);
  EXPECT_EQ(s.kernel_value(), (s.kernel_max - s.kernel_min) * t + s.kernel_min);
}

TEST(Slider, EqualEndsGiveNoNumber) {
  // With min == max the divisor is zero. Value 1 gives (1 − 5) / 0 = −inf, so the result is not
  // finite, while value 5 gives 0 / 0 and so NaN.
  EXPECT_FALSE(std::isfinite(Slider{1, 5, 5, 0, 1}.kernel_value()));
  EXPECT_TRUE(std::isnan(Slider{5, 5, 5, 0, 1}.kernel_value()));
}

TEST(Bloom, DerivedValuesOfTheDefaults) {
  const State::Bloom bloom;
  EXPECT_FLOAT_EQ(State::Bloom::threshold_level(bloom.bloom), 0.6f);
  EXPECT_FLOAT_EQ(State::Bloom::diffusion_radius(bloom.bloom), 8.4f);
  // In both checked cases the extent is three times the radius: 8.4 → 25.2 here and 12 → 36 below.
  EXPECT_FLOAT_EQ(State::Bloom::diffusion_extent(bloom), 25.2f);
}

// The level falls linearly with the upper threshold value, from 1 at 0 to 0.5 at 100.
TEST(Bloom, ThresholdLevelSpansOneToHalf) {
  State::Bloom::Block block;
  const struct {
    float upper;
    float expected;
  } cases[] = {{0, 1.0f}, {50, 0.75f}, {100, 0.5f}};
  for (const auto& c : cases) {
    block.thresholds.upper_value = c.upper;
    EXPECT_FLOAT_EQ(State::Bloom::threshold_level(block), c.expected) << c.upper;
  }
}

TEST(Bloom, ExtentFollowsTheEnclosedDiffusionAmount) {
  State::Bloom bloom;
  bloom.bloom.diffusion_amount.value = 100;
  EXPECT_FLOAT_EQ(State::Bloom::diffusion_radius(bloom.bloom), 12.0f);
  EXPECT_FLOAT_EQ(State::Bloom::diffusion_extent(bloom), 36.0f);
}

}  // namespace
}  // namespace vorantel
