// The overlay kernel drawing the 3840x2160 false-colour legend over 1920x1080 and 3840x2160
// frames, the legend cache's first request (decode, upload) against later ones, and the
// colour-checker generator at 4K. Each reports its time per launch and "copies", that time as a
// multiple of the pass-kernel copy of the same frame. The picture's placement (resampling to the
// frame) happens when the destination is set, once per render, and is timed on its own
// ("place_ms").
#include <benchmark/benchmark.h>

#include <memory>

#include "support/BenchSupport.h"
#include "vorantel/gpu/CCGenerator.h"
#include "vorantel/gpu/FalseColorLegends.h"
#include "vorantel/gpu/OverlayImageCache.h"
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

void BM_OverlayKernel(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  const auto width = static_cast<std::size_t>(state.range(0)), height = static_cast<std::size_t>(state.range(1));
  const auto source = frame(queue, width, height);
  const auto destination = frame(queue, width, height, false);
  const auto overlay = vorantel::overlay::false_color_gradient_image::instance().get_image(queue, 1);
  const vorantel::OverlayKernel::Options options{1.0f, false, true};
  vorantel::OverlayKernel kernel(queue, source, destination, overlay, options, VRTL_Bicubic, true);
  const double place = vorantel::bench::mean_time(3, [&] { kernel.set_destination(destination); });
  vorantel::PassKernel pass(queue, source, destination, true);
  measure(state, kernel, pass);
  state.counters["place_ms"] = place * 1e3;
}

// A cache of its own per run, so that the first request really decodes.
class legend_cache final : public vorantel::overlay::image_cache {
 public:
  legend_cache() : image_cache(3) {}
  ~legend_cache() = default;
  using image_cache::get_image;
  const std::vector<vorantel::overlay::image_entry>& get_images() const override {
    return vorantel::overlay::false_color_gradient_image::instance().get_images();
  }
  std::shared_ptr<vorantel::TextureHolder> get_image(const void* command_queue, int size_class,
                                                     const vorantel::StreamSpace& space) override {
    return get_listed(command_queue, size_class, space);
  }
};

void BM_LegendFirstRequest(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  vorantel::bench::timed_iterations(state, [&] {
    legend_cache cache;
    cache.get_image(queue, 1);
  });
}

void BM_LegendCacheHit(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  legend_cache cache;
  cache.get_image(queue, 1);
  vorantel::bench::timed_iterations(state, [&] { benchmark::DoNotOptimize(cache.get_image(queue, 1)); });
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
BENCHMARK(BM_LegendFirstRequest)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegendCacheHit)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CCGenerator)->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
