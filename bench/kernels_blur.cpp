// Gaussian and fast blur of a 1920x1080 float RGBA frame at radii 2, 16 and 64. Each benchmark
// also times the pass-kernel copy of the same frame and reports "x_pass", its own time as a multiple
// of that copy: wide radii reduce the image before they blur, so their ratio should stay close to
// the small radii's.
#include <benchmark/benchmark.h>

#include <memory>

#include "support/BenchSupport.h"
#include "vorantel/gpu/FastBlur.h"
#include "vorantel/gpu/GaussianBlur.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/gpu/kernels/types.h"

namespace {

using vorantel::bench::queue_or_skip;

constexpr std::size_t width = 1920;
constexpr std::size_t height = 1080;

std::shared_ptr<vorantel::TextureHolder> frame(const void* queue, bool with_contents) {
  const auto pixels = vorantel::bench::ramp_pixels(width, height, 7919);
  return vorantel::TextureHolder::Make(queue, vorantel::bench::frame_desc(width, height),
                                       with_contents ? pixels.data() : nullptr);
}

template <typename Blur>
void measure(benchmark::State& state, Blur& blur, vorantel::PassKernel& pass) {
  blur.process();  // program build and first allocations outside the measurement
  pass.process();
  const double copy = vorantel::bench::mean_time(5, [&] { pass.process(); });
  const double mean = vorantel::bench::timed_iterations(state, [&] { blur.process(); });
  state.counters["pass_ms"] = copy * 1e3;
  state.counters["x_pass"] = mean / copy;
}

void BM_GaussianBlur(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  const auto radius = static_cast<float>(state.range(0));
  const auto source = frame(queue, true);
  const auto destination = frame(queue, false);
  vorantel::GaussianBlur blur(queue, source, destination, radius, vorantel::ChannelTransform{}, VRTL_ADDRESS_CLAMP,
                              0.001f, true);
  vorantel::PassKernel pass(queue, source, destination, true);
  measure(state, blur, pass);
}

void BM_FastBlur(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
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
