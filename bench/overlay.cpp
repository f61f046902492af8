// The overlay kernel drawing a 3840x2160 picture over 1920x1080 and 3840x2160 frames, and the
// colour-checker generator at 4K. Each reports its time per launch and "copies", that time as a
// multiple of the pass-kernel copy of the same frame. The picture's placement (resampling to the
// frame) happens when the destination is set, once per render, and is timed on its own
// ("place_ms").
#include <benchmark/benchmark.h>

#include <memory>

#include "support/BenchSupport.h"
#include "vorantel/gpu/CCGenerator.h"
#include "vorantel/gpu/OverlayKernel.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/gpu/kernels/types.h"

namespace {

using vorantel::bench::queue_or_skip;

std::shared_ptr<vorantel::TextureHolder> frame(const void* queue, std::size_t width, std::size_t height,
                                               bool with_contents = true) {
  const auto pixels = vorantel::bench::ramp_pixels(width, height, 7919);
  return vorantel::TextureHolder::Make(queue, vorantel::bench::frame_desc(width, height),
                                       with_contents ? pixels.data() : nullptr);
}

template <typename Kernel>
void measure(benchmark::State& state, Kernel& kernel, vorantel::PassKernel& pass) {
  kernel.process();  // program build outside the measurement
  pass.process();
  const double copy = vorantel::bench::mean_time(5, [&] { pass.process(); });
  const double mean = vorantel::bench::timed_iterations(state, [&] { kernel.process(); });
  state.counters["pass_ms"] = copy * 1e3;
  state.counters["copies"] = mean / copy;
}

// A picture with a transparent margin and an opaque bar, as the legends are.
std::shared_ptr<vorantel::TextureHolder> picture(const void* queue) {
  auto pixels = vorantel::bench::ramp_pixels(3840, 2160, 13);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = ((i / 4) % 3840) < 240 ? 1.0f : 0.0f;
  return vorantel::TextureHolder::Make(queue, vorantel::bench::frame_desc(3840, 2160), pixels.data());
}

void BM_OverlayKernel(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  const auto width = static_cast<std::size_t>(state.range(0)), height = static_cast<std::size_t>(state.range(1));
  const auto source = frame(queue, width, height);
  const auto destination = frame(queue, width, height, false);
  const auto overlay = picture(queue);
  const vorantel::OverlayKernel::Options options{1.0f, false, true};
  vorantel::OverlayKernel kernel(queue, source, destination, overlay, options, VRTL_Bicubic, true);
  const double place = vorantel::bench::mean_time(3, [&] { kernel.set_destination(destination); });
  vorantel::PassKernel pass(queue, source, destination, true);
  measure(state, kernel, pass);
  state.counters["place_ms"] = place * 1e3;
}

void BM_CCGenerator(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  const auto source = frame(queue, 3840, 2160);
  const auto destination = frame(queue, 3840, 2160, false);
  const auto& chart = vorantel::color_checker_charts[static_cast<std::size_t>(state.range(0))];
  const auto holder = vorantel::ColorCheckerHolder::Make(*chart.table, chart.rows, chart.cols);
  vorantel::CCGenerator generator(queue, source, destination, holder, true);
  vorantel::PassKernel pass(queue, source, destination, true);
  measure(state, generator, pass);
}

}  // namespace

BENCHMARK(BM_OverlayKernel)->Args({1920, 1080})->Args({3840, 2160})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CCGenerator)->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
