// Random time curves: cycles of linear segments between random keys, restarted by updates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "vorantel/framework/RandomTimeCurve.h"

namespace vorantel {
namespace {

// The keys of the n-th cycle of a curve seeded with seed (what the curve draws itself).
std::vector<float> keys_of_cycle(std::uint32_t seed, int cycle, float min, float max, int count) {
  std::mt19937 seeds(seed);
  std::uint32_t s = 0;
  for (int i = 0; i <= cycle; ++i) s = static_cast<std::uint32_t>(seeds());
  std::mt19937 engine(s);
  std::uniform_real_distribution<float> d(min, max);
  std::vector<float> keys;
  for (int i = 1; i < count; ++i) keys.push_back(d(engine));
  return keys;
}

TEST(RandomTimeCurve, SegmentsBetweenKeysThenANewCycle) {
  // steps 2, count 2, default 0: 0, r1/2, r1, (r1 + r2)/2, then 0 with new keys.
  RandomTimeCurve curve(-1.0f, 1.0f, 0.0f, 2, 2, 7u);
  const auto k = keys_of_cycle(7u, 0, -1.0f, 1.0f, 3);
  const float want[] = {0.0f, k[0] / 2, k[0], (k[0] + k[1]) / 2};
  for (float w : want) EXPECT_FLOAT_EQ(curve.next(), w);
  EXPECT_EQ(curve.next(), 0.0f);
  const auto k2 = keys_of_cycle(7u, 1, -1.0f, 1.0f, 3);
  EXPECT_FLOAT_EQ(curve.next(), k2[0] / 2);
}

TEST(RandomTimeCurve, StepOneEndsOnTheDefault) {
  // steps 1, count 3: default, k1, k2, then default again.
  RandomTimeCurve curve(2.0f, 5.0f, 0.25f, 1, 3, 11u);
  const auto k = keys_of_cycle(11u, 0, 2.0f, 5.0f, 3);
  EXPECT_EQ(curve.next(), 0.25f);
  EXPECT_EQ(curve.next(), k[0]);
  EXPECT_EQ(curve.next(), k[1]);
  EXPECT_EQ(curve.next(), 0.25f);
}

TEST(RandomTimeCurve, StepsOfZeroOrLessBehaveAsOne) {
  for (int steps : {0, -3}) {
    RandomTimeCurve a(0.0f, 1.0f, 0.5f, steps, 3, 5u);
    RandomTimeCurve b(0.0f, 1.0f, 0.5f, 1, 3, 5u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.next(), b.next()) << "steps " << steps << " call " << i;
    // The same through update.
    a.update(0.0f, 1.0f, steps, 3);
    b.update(0.0f, 1.0f, 1, 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.next(), b.next()) << "after update, steps " << steps;
  }
}

TEST(RandomTimeCurve, UpdatesRestartOnlyOnAChange) {
  RandomTimeCurve curve(0.0f, 1.0f, 0.5f, 3, 4, 3u);
  RandomTimeCurve twin(0.0f, 1.0f, 0.5f, 3, 4, 3u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(curve.next(), twin.next());
  curve.update(0.0f, 1.0f, 3, 4);  // unchanged: the sequence runs on
  EXPECT_EQ(curve.next(), twin.next());

  struct Change {
    float min, max;
    int steps, count;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Change& c : {Change{-1.0f, 1.0f, 3, 4}, Change{0.0f, 2.0f, 3, 4}, Change{0.0f, 1.0f, 2, 4},
                          Change{0.0f, 1.0f, 3, 5}}) {
    RandomTimeCurve changed(0.0f, 1.0f, 0.5f, 3, 4, 9u);
    changed.next();
    changed.next();
    changed.update(c.min, c.max, c.steps, c.count);
    EXPECT_EQ(changed.next(), 0.5f) << c.min << " " << c.max << " " << c.steps << " " << c.count;
    EXPECT_EQ(changed.get_min(), c.min);
    EXPECT_EQ(changed.get_max(), c.max);
  }
  // A stored NaN bound never equals the next one, so any update after it restarts the cycle.
  RandomTimeCurve with_nan(0.0f, 1.0f, 0.5f, 1, 4, 9u);
  with_nan.update(nan, 1.0f, 1, 4);
  EXPECT_TRUE(std::isnan(with_nan.get_min()));
  with_nan.next();
  with_nan.update(0.0f, 1.0f, 1, 4);
  EXPECT_EQ(with_nan.next(), 0.5f);
  EXPECT_EQ(with_nan.get_min(), 0.0f);
}

TEST(RandomTimeCurve, EqualBoundsAndEmptyCycles) {
  RandomTimeCurve flat(0.3f, 0.3f, 0.0f, 1, 4);
  EXPECT_EQ(flat.next(), 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flat.next(), 0.3f);
  // No segment to move through: the default value, frame after frame.
  RandomTimeCurve empty(0.0f, 1.0f, 0.75f, 2, 2);
  empty.update(0.0f, 1.0f, 2, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(empty.next(), 0.75f);
}

TEST(RandomTimeCurve, UnseededCurvesDiffer) {
  RandomTimeCurve a(0.0f, 1.0f, 0.0f, 1, 64), b(0.0f, 1.0f, 0.0f, 1, 64);
  bool differ = false;
  for (int i = 0; i < 16; ++i) {
    const float x = a.next(), y = b.next();
    EXPECT_GE(x, 0.0f);
    EXPECT_LE(x, 1.0f);
    differ = differ || x != y;
  }
  EXPECT_TRUE(differ);
}

}  // namespace
}  // namespace vorantel
