/*
 * Checks the host builders of blur weights against fixed rows and tables: gaussian_weights rows,
 * the tap counts and plane scales gaussian_blur_row picks for a radius and accuracy,
 * resample_weights rows, and the paired sample tables of fast_blur_samples. Each row is also
 * checked to sum to 1, or twice the table sum for the paired tables. Each builder is driven with
 * zero, negative and non-finite radii. The functions are called directly, so these tests need no
 * device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "vorantel/gpu/BlurWeights.h"

namespace vorantel {
namespace {

// Tolerance of the fast_blur_samples tables, whose expected values are given to six decimals.
constexpr float kTableTolerance = 5e-6f;

void expect_row(const std::vector<float>& got, const std::vector<float>& want, float tol) {
  // ASSERT stops on a size mismatch, so the loop never reads past either row.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "tap " << i;
}

TEST(GaussianWeights, ExampleRows) {
  struct Case {
    std::size_t count;
    float sigma;
    std::vector<float> want;
  };
  const std::vector<Case> cases = {
      {7, 1.0f, {0.004433f, 0.054006f, 0.242036f, 0.399050f, 0.242036f, 0.054006f, 0.004433f}},
      {11, 1.5f, {0.001028f, 0.007599f, 0.036001f, 0.109361f, 0.213006f, 0.266012f, 0.213006f,
                  0.109361f, 0.036001f, 0.007599f, 0.001028f}},
  };
  for (const auto& c : cases) {
    // Two stale entries show the row is replaced and resized to count.
    std::vector<float> w{9.0f, 9.0f};
    gaussian_weights(w, c.count, c.sigma);
    expect_row(w, c.want, 1e-6f);
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0f), 1.0f, 1e-6f);
  }
}

TEST(GaussianBlurRow, TapCountsAndScales) {
  struct Case {
    float radius;
    float accuracy;
    float scale;
    std::size_t taps;
  };
  // At accuracy 0.001, radii 3 and 4 share 11 taps; from 17.5 the plane is halved, and 34 at half
  // scale gets the same 39 taps as 17 at full scale.
  const std::vector<Case> cases = {
      {1, 0.001f, 1, 7},        {2, 0.001f, 1, 7},         {3, 0.001f, 1, 11},
      {4, 0.001f, 1, 11},       {8, 0.001f, 1, 19},        {16, 0.001f, 1, 35},
      {17, 0.001f, 1, 39},      {17.5f, 0.001f, 0.5f, 23}, {18, 0.001f, 0.5f, 23},
      {34, 0.001f, 0.5f, 39},   {50, 0.001f, 0.25f, 31},   {120, 0.001f, 0.125f, 35},
      {4, 1e-6f, 1, 13},        {17, 1e-6f, 1, 47},        {4, 1e-8f, 1, 15},
      {8, 1e-8f, 1, 27},        {17, 1e-8f, 1, 53},        {34, 1e-8f, 0.5f, 53},
      // Accuracies whose tail term is not finite fall back on the span rule.
      {4, 0.0f, 1, 11},         {4, -1.0f, 1, 11},         {4, 2.0f, 1, 11},
      // A negative radius is not halved and keeps the smallest row.
      {-40, 0.001f, 1, 3},
  };
  for (const auto& c : cases) {
    GaussianBlurOptions o;
    // The radius sits on channel 2 while channel 1 is 0, so reading the wrong channel shows up as
    // an empty row.
    o.radius = {c.radius, 0.0f, c.radius, c.radius};
    o.accuracy = c.accuracy;
    std::vector<float> w;
    // Scales are powers of two, so exact comparison holds.
    EXPECT_EQ(gaussian_blur_row(o, 2, w), c.scale) << "radius " << c.radius;
    EXPECT_EQ(w.size(), c.taps) << "radius " << c.radius << " accuracy " << c.accuracy;
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0f), 1.0f, 1e-5f);
  }
}

TEST(GaussianBlurRow, ZeroRadiusAndBadChannel) {
  GaussianBlurOptions o;
  o.radius = {3, 0, 3, 3};
  std::vector<float> w{1.0f};
  // A zero radius returns scale 1 and clears the row; channel 4 is past the four radii.
  EXPECT_EQ(gaussian_blur_row(o, 1, w), 1.0f);
  EXPECT_TRUE(w.empty());
  EXPECT_THROW(gaussian_blur_row(o, 4, w), std::out_of_range);
}

TEST(GaussianBlurRow, NegativeRadiusIsGaussianOfMagnitude) {
  GaussianBlurOptions o;
  o.radius = {-4, 0, 0, 0};
  std::vector<float> w;
  gaussian_blur_row(o, 0, w);
  std::vector<float> want;
  // Radius -4 must give exactly the 3-tap row of sigma 2.
  gaussian_weights(want, 3, 2.0f);
  expect_row(w, want, 0.0f);
}

TEST(ResampleWeights, ExampleRows) {
  struct Case {
    float x;
    std::size_t taps;
    std::vector<float> nonzero;  // the non-zero taps around the centre
  };
  // x = 0 gives one tap and 0.5 a single non-zero among 15; from 4 on only length, sum and
  // symmetry are checked.
  const std::vector<Case> cases = {
      {0, 1, {1.0f}},
      {0.5f, 15, {1.0f}},
      {1, 15, {0.07895f, 0.84211f, 0.07895f}},
      {2, 15, {0.03333f, 0.28889f, 0.35556f, 0.28889f, 0.03333f}},
      {4, 15, {}},
      {5, 19, {}},
      {6, 19, {}},
      {8, 23, {}},
      {10, 27, {}},
  };
  for (const auto& c : cases) {
    std::vector<float> w{7.0f};
    resample_weights(c.x, w);
    ASSERT_EQ(w.size(), c.taps) << "x " << c.x;
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0f), 1.0f, 1e-6f);
    // Rows are symmetric about their centre.
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_FLOAT_EQ(w[i], w[w.size() - 1 - i]);
    if (c.nonzero.empty()) continue;
    std::vector<float> nz;
    for (float v : w)
      if (v != 0.0f) nz.push_back(v);
    expect_row(nz, c.nonzero, 1e-5f);
  }
}

TEST(FastBlurSamples, ExampleTables) {
  struct Case {
    float radius;
    float scale;
    int samples;
    std::vector<float> weights;  // leading entries
    std::vector<float> offsets;
  };
  // Radii 0 and 1 have one sample of weight 0.5, read on both sides; 24 is the last listed at full
  // scale with 17 samples, and 25 moves to scale 2 with 9.
  const std::vector<Case> cases = {
      {0, 1, 1, {0.5f}, {0.0f}},
      {1, 1, 1, {0.5f}, {0.174099f}},
      {3, 1, 3, {0.360769f, 0.133519f, 0.005712f}, {0.609009f, 2.2227f, 4.095349f}},
      {10, 1, 8, {0.125183f, 0.146604f}, {0.661648f, 2.471905f}},
      {24, 1, 17, {}, {}},
      {25, 2, 9, {}, {}},
      {30, 2, 11, {}, {}},
      {100, 8, 9, {}, {}},
  };
  for (const auto& c : cases) {
    const auto t = fast_blur_samples(c.radius);
    EXPECT_EQ(t.scale, c.scale) << "radius " << c.radius;
    EXPECT_EQ(t.samples, c.samples) << "radius " << c.radius;
    ASSERT_EQ(t.weights.size(), static_cast<std::size_t>(c.samples));
    ASSERT_EQ(t.offsets.size(), static_cast<std::size_t>(c.samples));
    for (std::size_t i = 0; i < c.weights.size(); ++i) {
      EXPECT_NEAR(t.weights[i], c.weights[i], kTableTolerance) << "radius " << c.radius;
      EXPECT_NEAR(t.offsets[i], c.offsets[i], kTableTolerance) << "radius " << c.radius;
    }
    // Each pair is read on both sides of the centre: twice the sum is the whole row.
    EXPECT_NEAR(2.0f * std::accumulate(t.weights.begin(), t.weights.end(), 0.0f), 1.0f, 1e-5f);
  }
}

TEST(FastBlurSamples, LargeThenSmallRadiusReturnsToFullScale) {
  // The scale of a large radius is not carried over to the next call.
  EXPECT_EQ(fast_blur_samples(200).scale, 16.0f);
  EXPECT_EQ(fast_blur_samples(2).scale, 1.0f);
}

TEST(FastBlurSamples, NegativeRadiusIsIdentityRow) {
  // A negative radius yields the same single centred sample as radius 0.
  const auto t = fast_blur_samples(-5.0f);
  EXPECT_EQ(t.samples, 1);
  EXPECT_EQ(t.weights[0], 0.5f);
  EXPECT_EQ(t.offsets[0], 0.0f);
}

TEST(BlurWeights, NonFiniteRadiiCountAsZero) {
  // Hosts without range checks can hand over any float; each must end and blur nothing.
  const float radii[] = {INFINITY, -INFINITY, NAN};
  // Table for radius 0 that every non-finite radius must reproduce.
  const auto zero = fast_blur_samples(0.0f);
  for (const float r : radii) {
    SCOPED_TRACE(r);
    GaussianBlurOptions o;
    o.radius = {r, r, r, r};
    std::vector<float> w{1.0f};
    EXPECT_EQ(gaussian_blur_row(o, 0, w), 1.0f);
    EXPECT_TRUE(w.empty());

    const auto t = fast_blur_samples(r);
    EXPECT_EQ(t.scale, zero.scale);
    EXPECT_EQ(t.weights, zero.weights);
    EXPECT_EQ(t.offsets, zero.offsets);

    // The row emptied above comes back as the single tap of x = 0.
    resample_weights(r, w);
    EXPECT_EQ(w, std::vector<float>{1.0f});
  }
}

}  // namespace
}  // namespace vorantel
