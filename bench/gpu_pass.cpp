// The baseline every effect is measured against: the pass kernel over a float RGBA frame, and
// the upload and download of a frame from and to host memory. Effect benchmarks report their
// time as a ratio of BM_PassKernel at the same size.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "support/BenchSupport.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/RgbaTransfer.h"
#include "vorantel/gpu/Texture.h"

namespace {

using vorantel::bench::frame_desc;
using vorantel::bench::queue_or_skip;
using vorantel::bench::ramp_pixels;

// Counts pixels as items and four 4-byte floats per pixel as bytes. For example, 10 iterations at
// 1920x1080 report 20,736,000 items and 331,776,000 bytes.
void count_frames(benchmark::State& state, size_t width, size_t height) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * width * height));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * width * height * 16));
}

void BM_PassKernel(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  const auto width = static_cast<size_t>(state.range(0));
  const auto height = static_cast<size_t>(state.range(1));
  const auto pixels = ramp_pixels(width, height);
  auto source = vorantel::TextureHolder::Make(queue, frame_desc(width, height), pixels.data());
  auto destination = vorantel::TextureHolder::Make(queue, frame_desc(width, height));
  vorantel::PassKernel pass(queue, source, destination, true);
  pass.process();  // builds the program outside the measurement
  for (auto _ : state) {
    pass.process();
  }
  count_frames(state, width, height);
}

void BM_UploadHostFrame(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  const auto width = static_cast<size_t>(state.range(0));
  const auto height = static_cast<size_t>(state.range(1));
  // A nonzero third argument selects the half-float path for the upload; zero keeps it float.
  const bool half = state.range(2) != 0;
  const auto pixels = ramp_pixels(width, height);
  vorantel::Rgba2Texture upload(queue, pixels.data(), width, height, false, half, true);
  upload.set(pixels.data(), width, height, false);  // first use of every kernel outside the measurement
  for (auto _ : state) {
    upload.set(pixels.data(), width, height, false);
    // Keeps the uploaded texture observable each iteration, so the call that produces it cannot be
    // dropped as unused.
    benchmark::DoNotOptimize(upload.get_texture());
  }
  count_frames(state, width, height);
}

void BM_DownloadHostFrame(benchmark::State& state) {
  const void* queue = queue_or_skip(state);
  if (queue == nullptr) return;
  const auto width = static_cast<size_t>(state.range(0));
  const auto height = static_cast<size_t>(state.range(1));
  const bool half = state.range(2) != 0;
  auto desc = frame_desc(width, height);
  // The half case switches the texture to rgba16float before it is made, so the download reads the
  // same pixel format it is asked to convert.
  if (half) desc.pixel_format = vorantel::TextureDesc::rgba16float;
  auto texture = vorantel::TextureHolder::Make(queue, desc);
  std::vector<float> pixels(width * height * 4);
  // A first construction outside the loop. Each timed iteration builds a fresh download into the
  // same host buffer, so what is measured is the constructor's work.
  vorantel::RgbaFromTexture warm_up(const_cast<void*>(queue), pixels.data(), texture, false, half, true);
  for (auto _ : state) {
    vorantel::RgbaFromTexture download(const_cast<void*>(queue), pixels.data(), texture, false, half, true);
    benchmark::DoNotOptimize(pixels.data());
  }
  count_frames(state, width, height);
}

}  // namespace

// Wall-clock time at the two frame sizes the effect benchmarks compare against.
BENCHMARK(BM_PassKernel)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
// ArgsProduct expands to 1920x1080 with half off and on; 3840x2160 runs only the float path.
BENCHMARK(BM_UploadHostFrame)
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The same three cases as the upload, so each size and format has a matching upload and download
// figure.
BENCHMARK(BM_DownloadHostFrame)
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
