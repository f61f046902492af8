/*
 * Test fixture that borrows one OpenCL command queue for each test and offers helpers to create,
 * fill and read back float RGBA textures on it. SetUp asks the process-wide device cache for every
 * device kind, takes the queue of the first device, and skips the test when the list is empty.
 * TearDown hands the queue back only if one was taken.
 */
#pragma once

// A command queue borrowed from the process's device cache for one test (PoCL's CPU device here).

#include "vorantel/gpu/DeviceCache.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace gpu_test {

// A function-local static, so every test in the process shares one cache and its queues.
inline vorantel::gpu_device_cache& device_cache() {
  static vorantel::gpu_device_cache cache;
  return cache;
}

class PoclQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& cache = device_cache();
    const auto devices = cache.get_device_list(vorantel::gpu_device_cache::gpu | vorantel::gpu_device_cache::cpu |
                                               vorantel::gpu_device_cache::other);
    if (devices.empty()) GTEST_SKIP() << "no OpenCL device";
    queue = cache.get_command_queue(vorantel::gpu_device_cache::get_device_id(devices.front()));
    ASSERT_NE(queue, nullptr);
  }
  void TearDown() override {
    if (queue) device_cache().return_command_queue(queue);
  }

  vorantel::TextureDesc desc(std::size_t w, std::size_t h, vorantel::TextureDesc::PixelFormat format =
                                                               vorantel::TextureDesc::rgba32float) const {
    vorantel::TextureDesc d;
    d.width = w;
    d.height = h;
    d.depth = 1;
    d.channels = 4;
    d.pixel_format = format;
    d.type = vorantel::TextureDesc::texture_2d;
    d.mem_flags = vorantel::TextureDesc::read_write;
    return d;
  }

  std::shared_ptr<vorantel::TextureHolder> upload(const std::vector<float>& pixels, std::size_t w, std::size_t h) {
    return vorantel::TextureHolder::Make(queue, desc(w, h), pixels.data());
  }

  std::vector<float> download(const vorantel::TextureHolder& texture) {
    // Sized in floats from the byte length, which matches the rgba32float textures that upload
    // makes.
    std::vector<float> out(texture.get_length() / sizeof(float));
    const auto error = texture.get_bytes(out.data(), texture.get_length());
    EXPECT_FALSE(error) << error.message();
    return out;
  }

  const void* queue = nullptr;
};

// Deterministic float RGBA pixels with many significant bits.
inline std::vector<float> test_pixels(std::size_t w, std::size_t h, float scale = 1.0f) {
  std::vector<float> p(w * h * 4);
  // Values lie in 0..1 before scaling; i=0 gives fmod(0.1234567*3, 1), about 0.370.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = scale * std::fmod(0.1234567f * float(i * 7 + 3), 1.0f);
  return p;
}

}  // namespace gpu_test
