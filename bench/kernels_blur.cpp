// Gaussian and fast blur of a 1920x1080 float RGBA frame at radii 2, 16 and 64. Each benchmark
// also times the pass-kernel copy of the same frame and reports "x_pass", its own time as a multiple
// of that copy: wide radii reduce the image before they blur, so their ratio should stay close to
// the small radii's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "vorantel/gpu/DeviceCache.h"
#include "vorantel/gpu/FastBlur.h"
#include "vorantel/gpu/GaussianBlur.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/gpu/kernels/types.h"

namespace {

constexpr std::size_t width = 1920;
constexpr std::size_t height = 1080;

const void* bench_queue() {
  static vorantel::gpu_device_cache cache;
  static const void* queue = cache.get_default_command_queue();
  return queue;
}

std::shared_ptr<vorantel::TextureHolder> frame(const void* queue, bool with_contents) {
  vorantel::TextureDesc desc{width, height, 1, 4, vorantel::TextureDesc::rgba32float,
                             vorantel::TextureDesc::texture_2d, vorantel::TextureDesc::read_write, ""};
  std::vector<float> pixels(width * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>((i * 7919) % 1021) / 1021.0f;
  return vorantel::TextureHolder::Make(queue, desc, with_contents ? pixels.data() : nullptr);
}

using Clock = std::chrono::steady_clock;

// Mean seconds of one run of `run` (which waits for the device).
template <typename Run>
double seconds_per_run(Run&& run, int runs) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) run();
  return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

template <typename Blur>
void measure(benchmark::State& state, Blur& blur, vorantel::PassKernel& pass) {
  blur.process();  // program build and first allocations outside the measurement
  pass.process();
  const double copy = seconds_per_run([&] { pass.process(); }, 5);
  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    blur.process();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    total += elapsed;
  }
  state.counters["pass_ms"] = copy * 1e3;
  state.counters["x_pass"] = total / static_cast<double>(state.iterations()) / copy;
}

void BM_GaussianBlur(benchmark::State& state) {
  const void* queue = bench_queue();
  if (queue == nullptr) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  const auto radius = static_cast<float>(state.range(0));
  const auto source = frame(queue, true);
  const auto destination = frame(queue, false);
  vorantel::GaussianBlur blur(queue, source, destination, radius, vorantel::ChannelTransform{}, VRTL_ADDRESS_CLAMP,
                              0.001f, true);
  vorantel::PassKernel pass(queue, source, destination, true);
  measure(state, blur, pass);
}

void BM_FastBlur(benchmark::State& state) {
  const void* queue = bench_queue();
  if (queue == nullptr) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  const auto radius = static_cast<float>(state.range(0));
  const auto source = frame(queue, true);
  const auto destination = frame(queue, false);
  vorantel::FastBlur blur(queue, source, destination, radius, true);
  vorantel::PassKernel pass(queue, source, destination, true);
  measure(state, blur, pass);
}

}  // namespace

BENCHMARK(BM_GaussianBlur)->Arg(2)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastBlur)->Arg(2)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);
