#pragma once

// One animated value per rendered frame: a curve that starts every cycle at a default value and
// moves linearly through random keys placed `steps` frames apart; after `count` segments a new
// cycle with fresh keys begins. Each cycle's engine is seeded with one draw from
// std::random_device, or, when a seed is given, from a generator seeded once with it, so a
// sequence can be replayed in tests.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <vector>

namespace vorantel {

class RandomTimeCurveProtocol {
 public:
  virtual float get_min() const = 0;
  virtual float get_max() const = 0;
  // New bounds and timing; a change of any of them starts a new cycle at the next call of next.
  virtual void update(float min, float max, int steps, int count) = 0;
  // The value of the current frame; then one frame further.
  virtual float next() = 0;
  virtual ~RandomTimeCurveProtocol() = default;
};

template <typename Distribution>
class RandomTimeCurveImpl : public RandomTimeCurveProtocol {
 public:
  RandomTimeCurveImpl(float min, float max, float default_value, int steps, int count,
                      std::optional<std::uint32_t> seed = std::nullopt)
      : min_(min), max_(max), default_value_(default_value), steps_(steps < 1 ? 1 : steps), count_(count) {
    if (seed) seeds_.emplace(*seed);
  }

  float get_min() const override { return min_; }
  float get_max() const override { return max_; }

  void update(float min, float max, int steps, int count) override {
    std::unique_lock lock(lock_);
    if (steps < 1) steps = 1;
    bool changed = false;
    // A NaN on either side never compares equal, so it always counts as a change.
    if (!(min == min_) || !(max == max_)) {
      min_ = min;
      max_ = max;
      changed = true;
    }
    if (steps != steps_ || count != count_) changed = true;
    steps_ = steps;
    count_ = count;
    if (changed) keys_.clear();
  }

  float next() override {
    std::unique_lock lock(lock_);
    // Without a segment there is nothing to move through.
    if (count_ < 1) return default_value_;
    if (frame_index_ < steps_ * count_ && frame_index_ != 0 && !keys_.empty()) {
      if (frame_index_ % steps_ == 0) key_index_ += steps_;
    } else {
      new_cycle();
    }
    const float a = keys_[static_cast<std::size_t>(key_index_)];
    const float b = keys_[static_cast<std::size_t>(key_index_ + steps_)];
    const float t = static_cast<float>(frame_index_ - key_index_) / static_cast<float>(steps_);
    ++frame_index_;
    return a + (b - a) * t;
  }

 private:
  void new_cycle() {
    const std::uint32_t seed = seeds_ ? static_cast<std::uint32_t>((*seeds_)()) : std::random_device{}();
    std::mt19937 engine(seed);
    const int n = steps_ * (count_ + 1);
    keys_.assign(static_cast<std::size_t>(n), 0.0f);
    Distribution distribution(min_, max_);
    for (int index = 0; index < n; index += steps_) {
      keys_[static_cast<std::size_t>(index)] =
          (index == 0 || index == n - 1) ? default_value_ : static_cast<float>(distribution(engine));
    }
    frame_index_ = 0;
    key_index_ = 0;
  }

  float min_;
  float max_;
  float default_value_;
  int steps_;
  int count_;
  int frame_index_ = 0;
  int key_index_ = 0;
  std::vector<float> keys_;
  std::optional<std::mt19937> seeds_;
  std::shared_mutex lock_;
};

class RandomTimeCurve : public RandomTimeCurveProtocol {
 public:
  // A steps of 0 or less behaves as 1.
  RandomTimeCurve(float min, float max, float default_value, int steps, int count,
                  std::optional<std::uint32_t> seed = std::nullopt)
      : impl(std::make_shared<RandomTimeCurveImpl<std::uniform_real_distribution<float>>>(min, max, default_value,
                                                                                          steps, count, seed)) {}

  float get_min() const override { return impl->get_min(); }
  float get_max() const override { return impl->get_max(); }
  void update(float min, float max, int steps, int count) override { impl->update(min, max, steps, count); }
  float next() override { return impl->next(); }

 private:
  std::shared_ptr<RandomTimeCurveImpl<std::uniform_real_distribution<float>>> impl;
};

}  // namespace vorantel
