#pragma once

// What the OpenCL benchmarks share: one queue of the process's device cache, float RGBA frames,
// and the timing of a run against the pass-kernel copy of the same frame.

#include <benchmark/benchmark.h>

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#endif
#include <CL/cl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ratio>
#include <vector>

#include "vorantel/gpu/DeviceCache.h"
#include "vorantel/gpu/Texture.h"

namespace vorantel::bench {

using Clock = std::chrono::steady_clock;

// One queue of the process's device cache for every benchmark.
inline const void* bench_queue() {
  static vorantel::gpu_device_cache cache;
  static const void* queue = cache.get_default_command_queue();
  return queue;
}

// The queue, or null after marking the benchmark skipped when there is no device.
inline const void* queue_or_skip(benchmark::State& state) {
  const void* queue = bench_queue();
  if (queue == nullptr) state.SkipWithError("no OpenCL device");
  return queue;
}

inline void finish(const void* queue) { clFinish(static_cast<cl_command_queue>(const_cast<void*>(queue))); }

inline vorantel::TextureDesc frame_desc(std::size_t width, std::size_t height) {
  vorantel::TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = 1;
  desc.channels = 4;
  desc.pixel_format = vorantel::TextureDesc::rgba32float;
  desc.type = vorantel::TextureDesc::texture_2d;
  desc.mem_flags = vorantel::TextureDesc::read_write;
  return desc;
}

// Float RGBA pixels of values in [0, 1): element i holds (i * step) % 1021 / 1021.
inline std::vector<float> ramp_pixels(std::size_t width, std::size_t height, std::size_t step = 1) {
  std::vector<float> pixels(width * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>((i * step) % 1021) / 1021.0f;
  return pixels;
}

// Processor seconds the process has used so far, its device threads included (the OpenCL CPU
// device runs in the process): unlike the wall time, it hardly moves with the machine's load.
inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Mean time of one call of `run` (which waits for the device), in units of Period seconds.
template <class Period = std::ratio<1>, class Run>
double mean_time(int runs, Run&& run) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) run();
  return std::chrono::duration<double, Period>(Clock::now() - start).count() / runs;
}

// The benchmark loop on manual time: each iteration's time is that of one call of `run` (which
// waits for the device). Returns the mean seconds of an iteration.
template <class Run>
double timed_iterations(benchmark::State& state, Run&& run) {
  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    run();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    total += elapsed;
  }
  return total / static_cast<double>(state.iterations());
}

}  // namespace vorantel::bench
