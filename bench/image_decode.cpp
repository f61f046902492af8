// The image reader's decode of a PNG and a Deflate TIFF ("x_opencv": its time as a multiple of
// OpenCV's imdecode of the same bytes, timed in the same run), at 3840x2160 and, for CTest's quick
// run, 64x64. The pixels are camera-like: smooth gradients under fine grain, which deflate shrinks
// a little, as it does real photographs. OpenCV writes the PNGs and the 8- and 16-bit TIFFs
// (horizontal predictor, a row a strip); libtiff the 16-bit TIFF without a predictor and the float
// TIFF, with the floating-point predictor (OpenCV writes floats uncompressed), 16 rows a strip.
//
// And what the Deflate bounds let a stream cost (DeflateBlocks.h): the time inflate spends on each
// kind of empty block, and the decode of streams at the bounds at the host's largest PNG and float
// TIFF and at a LUT item's side, beside the same pixels' clean stream and zlib's costliest legal one.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "DeflateBlocks.h"
#include "DeflateStreams.h"
#include "ImageHeaders.h"
#include "TiffDeflateStrips.h"
#include "TiffFiles.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

cv::Mat camera_like(int width, int height, int type, double grain = 0.01) {
  cv::Mat image(height, width, CV_MAKETYPE(CV_32F, CV_MAT_CN(type)));
  cv::randn(image, 0.0, grain);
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

using image_test::EmptyBlock;

// A grain of about 20 levels of 65,535.
constexpr double fine_grain = 0.0003;

// What inflate spends on an empty block of each kind beyond the bytes it gives (ns_a_block), and a
// block's cost in the bounds' units as measured (x_plain: its time as a multiple of a fixed-code
// block's, timed in the same run).
double block_seconds(EmptyBlock kind, std::size_t blocks) {
  const Bytes raw(1000, 7);
  const Bytes stream = image_test::zlib_behind_empty_blocks(raw, blocks, kind);
  Bytes out(raw.size());
  return seconds([&] {
    vorantel::image_header::detail::DeflateInflation inflation(raw.size(), ~std::uint64_t{0} >> 1);
    inflation.inflate(stream, out);
  });
}

void BM_DeflateBlockCost(benchmark::State& state) {
  const auto kind = static_cast<EmptyBlock>(state.range(0));
  const auto blocks = static_cast<std::size_t>(state.range(1));
  double spent = 0.0;
  double fixed = 0.0;
  for (auto _ : state) {
    spent += block_seconds(kind, blocks) - block_seconds(kind, 0);
    fixed += block_seconds(EmptyBlock::fixed_codes, blocks) - block_seconds(EmptyBlock::fixed_codes, 0);
  }
  state.counters["ns_a_block"] = spent * 1e9 / static_cast<double>(blocks * state.iterations());
  state.counters["x_plain"] = spent / fixed;
}

// `rows` rows of `row_bytes` bytes deflated by zlib at `level`, `memory` level and `strategy` in one
// call (a PNG's rows or a TIFF strip's).
Bytes zlib_of(const Bytes& raw, int level, int memory = 8, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 15, memory, strategy);
  Bytes out(deflateBound(&z, raw.size()));
  z.next_in = const_cast<std::uint8_t*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `raw` (flat: its own blocks take next to none of the size bound) deflated behind the blocks that
// cost inflate most within both bounds for `rows` rows: blocks of dynamic codes with the costliest
// tables in the fewest bits (679) and empty blocks of fixed codes (10 bits), as many of each as use
// up `cost_limit` and the size limit together.
Bytes at_the_bounds(const Bytes& raw, std::uint64_t rows, std::uint64_t cost_limit) {
  namespace detail = vorantel::image_header::detail;
  const Bytes data = zlib_of(raw, 6);
  // Left of the bounds by the data's own blocks (and the stored block that aligns them), in bits
  // and in cost.
  Bytes out(raw.size());
  detail::DeflateInflation inflation(raw.size(), cost_limit);
  inflation.inflate(data, out);
  const double bits = 8.0 * static_cast<double>(detail::deflate_size_limit(raw.size(), rows) - data.size() - 6);
  const double cost = static_cast<double>(cost_limit - inflation.cost() - 1);
  const auto bits_of = [](EmptyBlock kind) {
    image_test::DeflateBits block;
    image_test::put_empty_block(block, kind);
    return static_cast<double>(block.bit_count());
  };
  const double dynamic_bits = bits_of(EmptyBlock::costliest_tables_in_runs);
  const double fixed_bits = bits_of(EmptyBlock::fixed_codes);
  // Where both are used up: dynamic x its cost + fixed = cost, dynamic x its bits + fixed x 10 = bits.
  const auto dynamic_cost = static_cast<double>(detail::dynamic_block_cost);
  double dynamic =
      std::clamp((fixed_bits * cost - bits) / (fixed_bits * dynamic_cost - dynamic_bits), 0.0, cost / dynamic_cost);
  dynamic = std::min(dynamic, bits / dynamic_bits);
  const double fixed =
      std::max(0.0, std::min(cost - dynamic_cost * dynamic, (bits - dynamic * dynamic_bits) / fixed_bits));
  // Blocks of a kind in groups that end on a byte, copied whole.
  Bytes stream = image_test::zlib_header();
  const auto put_blocks = [&](EmptyBlock kind, double count) {
    image_test::DeflateBits group;
    std::size_t in_group = 0;
    do {
      image_test::put_empty_block(group, kind);
      ++in_group;
    } while (group.bit_count() % 8 != 0);
    const Bytes bytes = group.bytes();
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) / in_group; ++i) {
      stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
  };
  put_blocks(EmptyBlock::costliest_tables_in_runs, dynamic);
  put_blocks(EmptyBlock::fixed_codes, fixed);
  image_test::DeflateBits align(stream);
  image_test::put_empty_block(align, EmptyBlock::stored);
  stream = align.bytes();
  // zlib's stream without its header and checksum: deflate alone.
  stream.insert(stream.end(), data.begin() + 2, data.end() - 4);
  image_test::put_checksum(stream, raw);
  return stream;
}

// The PNG of `image` whose image data is `stream` (of its rows, each behind filter 0), in one chunk.
Bytes png_with(const cv::Mat& image, const Bytes& stream) {
  Bytes encoded;
  cv::imencode(".png", image(cv::Rect(0, 0, 1, 1)), encoded);
  encoded = image_test::png_declaring(encoded, static_cast<std::uint32_t>(image.cols), static_cast<std::uint32_t>(image.rows));
  // The signature and the header chunk, then the image data chunk and the end chunk.
  Bytes png(encoded.begin(), encoded.begin() + 8 + 25);
  image_test::put_big_endian(png, stream.size(), 4);
  const std::size_t type_at = png.size();
  for (const char c : {'I', 'D', 'A', 'T'}) png.push_back(static_cast<std::uint8_t>(c));
  png.insert(png.end(), stream.begin(), stream.end());
  image_test::put_big_endian(png, crc32(0, png.data() + type_at, static_cast<uInt>(png.size() - type_at)), 4);
  png.insert(png.end(), encoded.end() - 12, encoded.end());
  return png;
}

// The filtered rows of `image`: filter 0, then the row's samples, big-endian.
Bytes png_rows(const cv::Mat& image) {
  Bytes rows;
  const std::size_t row_bytes = image.cols * image.elemSize();
  rows.reserve(image.rows * (1 + row_bytes));
  cv::Mat big_endian = image.clone();
  if (image.depth() == CV_16U) {
    for (int y = 0; y < image.rows; ++y) {
      auto* row = big_endian.ptr<std::uint16_t>(y);
      for (int x = 0; x < image.cols * image.channels(); ++x) row[x] = static_cast<std::uint16_t>(row[x] >> 8 | row[x] << 8);
    }
  }
  for (int y = 0; y < image.rows; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), big_endian.ptr(y), big_endian.ptr(y) + row_bytes);
  }
  return rows;
}

// The seconds the reader takes to read `file`; the benchmark stops with the refusal if it refuses.
double read_seconds(benchmark::State& state, const Bytes& file) {
  const auto header = vorantel::image_header::read(file);
  std::string refused = header ? header->unsupported : header.error();
  const double spent = seconds([&] {
    if (!refused.empty()) return;
    const auto pixels = vorantel::image_header::read_pixels(file, *header);
    if (!pixels) refused = pixels.error();
  });
  if (!refused.empty()) state.SkipWithError(refused.c_str());
  return spent;
}

// The reader's time on each of `files` by name.
void read_beside(benchmark::State& state, const std::vector<std::pair<const char*, Bytes>>& files) {
  for (auto _ : state) {
    for (const auto& [name, file] : files) {
      state.counters[name] = read_seconds(state, file);
      if (state.error_occurred()) return;
    }
  }
}

// A PNG at the bounds (flat pixels) beside the same pixels' clean stream (zlib's default), camera-like
// pixels' clean stream, and the stream zlib writes at memory level 1 in Huffman codes alone (a block
// of dynamic codes every 127 bytes, the most a legal encoder writes) of pixels under a grain so fine
// that it codes them in such blocks rather than stored ones, in seconds.
void BM_PngAtTheBounds(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int type = static_cast<int>(state.range(2));
  const cv::Mat flat(height, width, type, cv::Scalar::all(23000));
  const cv::Mat camera = camera_like(width, height, type);
  const Bytes flat_rows = png_rows(flat);
  const Bytes camera_rows = png_rows(camera);
  const Bytes fine_rows = png_rows(camera_like(width, height, type, fine_grain));
  const auto rows = static_cast<std::uint64_t>(height);
  const Bytes bound =
      png_with(flat, at_the_bounds(flat_rows, rows, vorantel::image_header::detail::deflate_cost_limit(rows, flat_rows.size())));
  read_beside(state, {{"bound_s", bound},
                      {"flat_s", png_with(flat, zlib_of(flat_rows, 6))},
                      {"camera_s", png_with(camera, zlib_of(camera_rows, 6))},
                      {"fine_memory1_s", png_with(camera, zlib_of(fine_rows, 6, 1, Z_HUFFMAN_ONLY))}});
}

// A float RGBA or 16-bit RGB TIFF in strips of 16 rows at the bounds, beside the same clean and legal
// streams as the PNG's.
void BM_DeflateTiffAtTheBounds(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int type = static_cast<int>(state.range(2));
  constexpr int rows = 16;
  const cv::Mat flat(rows, width, type, cv::Scalar::all(CV_MAT_DEPTH(type) == CV_32F ? 0.35 : 23000));
  const cv::Mat camera = camera_like(width, height, type);
  const cv::Mat fine = camera_like(width, height, type, fine_grain);
  // Rows of a continuous image.
  const auto raw_of = [](const cv::Mat& part) { return Bytes(part.data, part.data + part.total() * part.elemSize()); };
  const Bytes flat_raw = raw_of(flat);
  const auto file_of = [&](const auto& strip_of) {
    std::vector<Bytes> strips;
    for (int y = 0; y < height; y += rows) strips.push_back(strip_of(y));
    return image_test::tiff_of_streams({.width = static_cast<std::uint32_t>(width),
                                        .height = static_cast<std::uint32_t>(height),
                                        .type = type,
                                        .rows_per_strip = rows},
                                       strips);
  };
  // Each strip's share of the image's limit.
  const std::uint64_t strips = static_cast<std::uint64_t>(height / rows);
  const std::uint64_t image_limit =
      vorantel::image_header::detail::deflate_image_cost_limit(strips, static_cast<std::uint64_t>(rows), flat_raw.size());
  const Bytes bound_strip = at_the_bounds(flat_raw, rows, image_limit / strips);
  const Bytes clean_strip = zlib_of(flat_raw, 6);
  read_beside(state,
              {{"bound_s", file_of([&](int) { return bound_strip; })},
               {"flat_s", file_of([&](int) { return clean_strip; })},
               {"camera_s", file_of([&](int y) { return zlib_of(raw_of(camera.rowRange(y, y + rows)), 6); })},
               {"fine_memory1_s",
                file_of([&](int y) { return zlib_of(raw_of(fine.rowRange(y, y + rows)), 6, 1, Z_HUFFMAN_ONLY); })}});
}

}  // namespace

BENCHMARK(BM_DeflateBlockCost)
    ->ArgsProduct({{static_cast<int>(EmptyBlock::stored), static_cast<int>(EmptyBlock::fixed_codes),
                    static_cast<int>(EmptyBlock::dynamic_codes), static_cast<int>(EmptyBlock::costliest_dynamic_codes),
                    static_cast<int>(EmptyBlock::costliest_tables_in_runs)},
                   {100000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PngAtTheBounds)
    ->Args({64, 64, CV_16UC4})
    ->Args({1331, 1331, CV_16UC3})
    ->Args({16384, 4096, CV_16UC4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DeflateTiffAtTheBounds)
    ->Args({64, 64, CV_32FC4})
    ->Args({1331 + 13, 1344, CV_16UC3})
    ->Args({16384, 4096, CV_32FC4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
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
