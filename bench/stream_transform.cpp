// Stream transforms with the ACEScct table pair, inverse then forward, at 1920x1080 and 3840x2160
// ("copies": the time of one transform as a multiple of the pass-kernel copy of the same frame);
// a LUT cache hit against a first use ("hit_uploads" counts the tables a hit made: 0); and the
// conversion of a 512x512 square LUT into a 64^3 cube.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "support/BenchSupport.h"
#include "vorantel/gpu/CLutIdentity.h"
#include "vorantel/gpu/CLutTransform.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/StreamLuts.h"
#include "vorantel/gpu/StreamTransform.h"
#include "vorantel/gpu/StreamTransformLutCache.h"

namespace {

using vorantel::bench::queue_or_skip;

// Each space keeps identity matrices and the identity flag, so only the forward and inverse
// ACEScct tables do work. The id is what separates entries in the shared LUT cache.
vorantel::StreamSpace aces_cct(const std::string& id) {
  vorantel::StreamSpace space{};
  space.id = id;
  space.transform_func.is_identity = true;
  space.transform_func.cs_forward_matrix.eye();
  space.transform_func.cs_inverse_matrix.eye();
  space.transform_lut.forward = vorantel::stream_luts::descriptor(vorantel::stream_luts::Table::aces_cct_forward);
  space.transform_lut.inverse = vorantel::stream_luts::descriptor(vorantel::stream_luts::Table::aces_cct_inverse);
  return space;
}

// The ramp pixels stay alive until Make returns. A frame made without contents gets no initial
// data, which is enough for a texture that is only written to.
std::shared_ptr<vorantel::TextureHolder> frame(const void* queue, std::size_t width, std::size_t height,
                                               bool with_contents) {
  const auto pixels = vorantel::bench::ramp_pixels(width, height, 7919);
  return vorantel::TextureHolder::Make(queue, vorantel::bench::frame_desc(width, height),
                                       with_contents ? pixels.data() : nullptr);
}

// Inverse writes into working and forward reads from it, so the two must run in this order. One
// timed iteration is two full-frame launches.
void BM_StreamTransformInverseForward(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  const auto width = static_cast<std::size_t>(state.range(0)), height = static_cast<std::size_t>(state.range(1));
  const auto source = frame(queue, width, height, true);
  const auto working = frame(queue, width, height, false);
  const auto destination = frame(queue, width, height, false);
  const auto space = aces_cct("aces_cct_ap1");
  vorantel::StreamTransform inverse(queue, source, working, space, VRTL_Inverse, 1.0f, true);
  vorantel::StreamTransform forward(queue, working, destination, space, VRTL_Forward, 1.0f, true);
  vorantel::PassKernel pass(queue, source, destination, true);
  inverse.process();  // program build and the two table uploads outside the measurement
  forward.process();
  pass.process();
  // The copy is the mean of 5 runs, made after the warm-up runs above so the first launch is not
  // in the figure.
  const double copy = vorantel::bench::mean_time(5, [&] { pass.process(); });
  const double mean = vorantel::bench::timed_iterations(state, [&] {
    inverse.process();
    forward.process();
  });
  state.counters["pass_ms"] = copy * 1e3;
  // The mean is halved because each iteration runs two transforms. For example, a mean of 4 ms
  // against a 1 ms copy gives 2 copies.
  state.counters["copies"] = mean / 2.0 / copy;
}

void BM_StreamLutCacheHit(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  // This is the process-wide instance, so entries made here stay in it for the benchmarks that
  // follow.
  auto& cache = vorantel::StreamTransformLutCache::instance();
  const auto space = aces_cct("bench_cache_hit");
  // This first request stores the entry before the count is taken, so every timed call finds it.
  cache.get(queue, space, VRTL_Inverse);
  const std::size_t before = cache.size();
  vorantel::bench::timed_iterations(state, [&] { benchmark::DoNotOptimize(cache.get(queue, space, VRTL_Inverse)); });
  // This is the growth in cache size during the timed loop, which stays 0 when every call is a
  // hit.
  state.counters["hit_uploads"] = static_cast<double>(cache.size() - before);
}

void BM_StreamLutCacheFirstUse(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  auto& cache = vorantel::StreamTransformLutCache::instance();
  // The serial goes up once per iteration, giving each call an id not seen before.
  int serial = 0;
  vorantel::bench::timed_iterations(state, [&] {
    // A new id each time: every lookup uploads a 65^3 table (kept: the cache is never pruned).
    benchmark::DoNotOptimize(cache.get(queue, aces_cct("bench_first_use_" + std::to_string(serial++)), VRTL_Inverse));
  });
}

void BM_CLutTransformSquareToCube(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  const vorantel::StreamSpace space{};
  vorantel::CLut2DIdentity square(queue, 64, true);  // 512 x 512
  const auto copy_source = frame(queue, 512, 512, true);
  const auto copy_destination = frame(queue, 512, 512, false);
  vorantel::PassKernel pass(queue, copy_source, copy_destination, true);
  // This warm-up conversion is a temporary that is discarded at once, so the program build stays
  // out of the figure.
  vorantel::CLutTransform(queue, square, vorantel::CLut::lut_3d, 0, space, 0);
  pass.process();
  const double copy = vorantel::bench::mean_time(5, [&] { pass.process(); });
  // Each iteration builds and destroys a CLutTransform, so the time includes its construction and
  // destruction.
  const double mean = vorantel::bench::timed_iterations(
      state, [&] { vorantel::CLutTransform(queue, square, vorantel::CLut::lut_3d, 0, space, 0); });
  state.counters["pass_ms"] = copy * 1e3;
  state.counters["copies"] = mean / copy;
}

}  // namespace

// Both frame sizes use manual time, taken from timed_iterations rather than from the loop's wall
// clock.
BENCHMARK(BM_StreamTransformInverseForward)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamLutCacheHit)->UseManualTime()->Unit(benchmark::kMicrosecond);
// A fixed 8 iterations limits how many tables each run adds to the shared cache, since every
// iteration adds one.
BENCHMARK(BM_StreamLutCacheFirstUse)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CLutTransformSquareToCube)->UseManualTime()->Unit(benchmark::kMillisecond);
