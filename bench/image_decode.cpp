// The image reader's decode of a PNG and a Deflate TIFF ("x_opencv": its time as a multiple of
// OpenCV's imdecode of the same bytes, timed in the same run), at 3840x2160 and, for CTest's quick
// run, 64x64. The pixels are camera-like: smooth gradients under fine grain, which deflate shrinks
// a little, as it does real photographs. OpenCV writes the PNGs and the 16-bit TIFF (horizontal
// predictor); libtiff the float TIFF, with the floating-point predictor (OpenCV writes floats
// uncompressed).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "TiffFiles.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

cv::Mat camera_like(int width, int height, int type) {
  cv::Mat image(height, width, CV_MAKETYPE(CV_32F, CV_MAT_CN(type)));
  cv::randn(image, 0.0, 0.01);
  for (int y = 0; y < height; ++y) {
    auto* row = image.ptr<float>(y);
    for (int x = 0; x < width * image.channels(); ++x) {
      row[x] += 0.2f + 0.5f * static_cast<float>(x) / static_cast<float>(width * image.channels()) +
                0.2f * static_cast<float>(y) / static_cast<float>(height);
    }
  }
  const double scale = CV_MAT_DEPTH(type) == CV_8U ? 255.0 : CV_MAT_DEPTH(type) == CV_16U ? 65535.0 : 1.0;
  cv::Mat converted;
  image.convertTo(converted, type, scale);
  return converted;
}

double seconds(const auto& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void decode_beside_opencv(benchmark::State& state, const Bytes& file) {
  const auto header = vorantel::image_header::read(file);
  if (!header) {
    state.SkipWithError(("header refused: " + header.error()).c_str());
    return;
  }
  double ours = 0.0;
  double opencv = 0.0;
  for (auto _ : state) {
    bool read = false;
    ours += seconds([&] { read = vorantel::image_header::read_pixels(file, *header).has_value(); });
    opencv += seconds([&] { benchmark::DoNotOptimize(cv::imdecode(file, cv::IMREAD_UNCHANGED)); });
    if (!read) {
      state.SkipWithError("pixels refused");
      return;
    }
  }
  state.counters["ours_ms"] = ours * 1e3 / static_cast<double>(state.iterations());
  state.counters["opencv_ms"] = opencv * 1e3 / static_cast<double>(state.iterations());
  state.counters["x_opencv"] = ours / opencv;
}

Bytes encoded(benchmark::State& state, const char* extension, int type, const std::vector<int>& options) {
  Bytes file;
  cv::imencode(extension, camera_like(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), type),
               file, options);
  return file;
}

void BM_Png16BitRgb(benchmark::State& state) { decode_beside_opencv(state, encoded(state, ".png", CV_16UC3, {})); }
void BM_Png8BitRgba(benchmark::State& state) { decode_beside_opencv(state, encoded(state, ".png", CV_8UC4, {})); }
// OpenCV's TIFF writer: Deflate with the horizontal predictor, a row a strip.
void BM_DeflateTiff8BitRgb(benchmark::State& state) {
  decode_beside_opencv(state, encoded(state, ".tiff", CV_8UC3, {cv::IMWRITE_TIFF_COMPRESSION, COMPRESSION_ADOBE_DEFLATE}));
}
void BM_DeflateTiff16BitRgb(benchmark::State& state) {
  decode_beside_opencv(state, encoded(state, ".tiff", CV_16UC3, {cv::IMWRITE_TIFF_COMPRESSION, COMPRESSION_ADOBE_DEFLATE}));
}
// libtiff's writer, 16 rows a strip.
void BM_DeflateTiff16BitRgbNoPredictor(benchmark::State& state) {
  const cv::Mat rgb = camera_like(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), CV_16UC3);
  decode_beside_opencv(state, image_test::tiff_file(rgb, {.compression = COMPRESSION_ADOBE_DEFLATE, .rows_per_strip = 16}));
}
void BM_DeflateTiffFloatRgb(benchmark::State& state) {
  const cv::Mat rgb = camera_like(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), CV_32FC3);
  decode_beside_opencv(state, image_test::tiff_file(rgb, {.compression = COMPRESSION_ADOBE_DEFLATE,
                                                          .predictor = PREDICTOR_FLOATINGPOINT,
                                                          .rows_per_strip = 16}));
}

}  // namespace

BENCHMARK(BM_Png16BitRgb)->Args({3840, 2160})->Args({64, 64})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Png8BitRgba)->Args({3840, 2160})->Args({64, 64})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeflateTiff8BitRgb)->Args({3840, 2160})->Args({64, 64})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeflateTiff16BitRgb)->Args({3840, 2160})->Args({64, 64})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeflateTiff16BitRgbNoPredictor)
    ->Args({3840, 2160})
    ->Args({64, 64})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DeflateTiffFloatRgb)->Args({3840, 2160})->Args({64, 64})->Unit(benchmark::kMillisecond)->UseRealTime();
