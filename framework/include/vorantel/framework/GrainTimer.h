#pragma once

// The per-launch animation value of a grain kernel: one uniform draw in [0, 1) from a Mersenne
// Twister seeded once from std::random_device. Render threads launch grain kernels concurrently,
// so every draw (and a re-seed) holds the timer's mutex. Tests re-seed it to make grain repeat.

#include <cstdint>
#include <mutex>
#include <random>

namespace vorantel {

class GrainTimer {
 public:
  GrainTimer() : engine_(std::random_device{}()) {}

  float draw() {
    std::lock_guard guard(lock_);
    return static_cast<float>(distribution_(engine_));
  }

  void seed(std::uint32_t value) {
    std::lock_guard guard(lock_);
    engine_.seed(value);
    distribution_.reset();
  }

 private:
  std::mutex lock_;
  std::mt19937 engine_;
  std::uniform_real_distribution<double> distribution_{0.0, 1.0};
};

}  // namespace vorantel
