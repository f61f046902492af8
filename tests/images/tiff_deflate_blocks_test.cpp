// Deflate streams held to the size and the block cost legal encoders write for their rows
// (DeflateBlocks.h), alike for a PNG's image data and for each Deflate strip or tile of a TIFF, and
// TIFF Deflate strips and tiles read as libtiff reads them, through its own predictor, byte order
// and fill order.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <span>
#include <string>
#include <vector>

#include "DecodedImages.h"
#include "DeflateBlocks.h"
#include "DeflateStreams.h"
#include "ImageHeaders.h"
#include "LibtiffDecodes.h"
#include "TiffChunks.h"
#include "TiffFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace detail = vorantel::image_header::detail;
using State = detail::DeflateInflation::State;
using image_test::decoded;
using image_test::EmptyBlock;
using image_test::tiff_of_streams;

// `rows` deflated by zlib at `level`, `memory` level, `strategy` and `window` bits, `flush` after
// each row.
Bytes deflated_rows(const cv::Mat& rows, int level, int flush, int memory = 8, int strategy = Z_DEFAULT_STRATEGY,
                    int window = 15) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, window, memory, strategy);
  Bytes out(deflateBound(&stream, rows.total() * rows.elemSize()) + 16 * rows.rows);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  for (int y = 0; y < rows.rows; ++y) {
    stream.next_in = const_cast<std::uint8_t*>(rows.ptr(y));
    stream.avail_in = static_cast<uInt>(rows.cols * rows.elemSize());
    deflate(&stream, y + 1 == rows.rows ? Z_FINISH : flush);
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// `stream` inflated to `bytes` bytes within `limit`, fed in slices of `slice` bytes.
struct Inflated {
  State state = State::going;
  std::uint64_t cost = 0;
  Bytes bytes;
  std::size_t taken = 0;
};

Inflated inflated(std::span<const std::uint8_t> stream, std::uint64_t bytes, std::uint64_t limit,
                  std::size_t slice = ~std::size_t{0}) {
  detail::DeflateInflation inflation(bytes, limit);
  Inflated result{.bytes = Bytes(bytes)};
  std::size_t filled = 0;
  while (result.taken < stream.size() && (inflation.state() == State::going || inflation.state() == State::ending)) {
    const auto step = inflation.inflate(stream.subspan(result.taken, std::min(slice, stream.size() - result.taken)),
                                        std::span(result.bytes).subspan(filled));
    result.taken += step.taken;
    filled += step.filled;
  }
  result.state = inflation.state();
  result.cost = inflation.cost();
  return result;
}

// An image of `rows` x `width` 8-bit samples that deflate shrinks, different from row to row.
cv::Mat gradient(int rows, int width) {
  cv::Mat image(rows, width, CV_8UC1);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(x * 13 + y * 7);
  }
  return image;
}

// An image's bytes as a vector.
Bytes bytes_of(const cv::Mat& image) {
  const cv::Mat whole = image.isContinuous() ? image : image.clone();
  return Bytes(whole.data, whole.data + whole.total() * whole.elemSize());
}

// A stream's size: zlib's worst case (deflateBound for parameters it does not know: the larger of
// n + n/8 + n/256 + n/512 + 4 and n + n/32 + n/128 + n/2048 + 7), 10 a row for a flush, and 20 for
// the stream's frame; the same for a PNG's image data and a TIFF Deflate strip.
TEST(DeflateBlocks, SizeIsZlibsWorstCase) {
  const struct {
    std::uint64_t bytes, rows, limit;
  } cases[] = {
      {1, 1, (1 + 7) + 10 + 20},
      {3840, 16, (3840 + 480 + 15 + 7 + 4) + 160 + 20},
      {std::uint64_t{1} << 31, 16384, (2147483648 + 268435456 + 8388608 + 4194304 + 4) + 163840 + 20},
      {std::uint64_t{1} << 60, 1, ~std::uint64_t{0}},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::deflate_size_limit(c.bytes, c.rows), c.limit) << c.bytes;
  // A strip of 16 rows of 40 16-bit RGB pixels.
  EXPECT_EQ(detail::compressed_bound(COMPRESSION_ADOBE_DEFLATE, 3840, 40, 16, 3, 16), 4526u);
  EXPECT_EQ(detail::compressed_bound(COMPRESSION_DEFLATE, 3840, 40, 16, 3, 16), 4526u);
}

// A block of dynamic codes for each 127 bytes, one for each row, and 16 more, 115 each, and two
// stored or fixed-code blocks a row, 1 each.
TEST(DeflateBlocks, CostIsBoundedByTheRows) {
  const struct {
    std::uint64_t rows, bytes, limit;
  } cases[] = {
      {1, 1, (0 + 1 + 16) * 115 + 2},
      {4, 1023, (8 + 4 + 16) * 115 + 8},
      {16, 4096 * 16, (516 + 16 + 16) * 115 + 32},
      {8192, 8192 * 8192, (528416 + 8192 + 16) * 115 + 16384},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::deflate_cost_limit(c.rows, c.bytes), c.limit) << c.rows;
  EXPECT_EQ(detail::deflate_cost_words(1957),
            "more than 17 deflate blocks of dynamic codes, or stored and fixed-code blocks costing as much (115 "
            "to one)");
}

// Each kind of block costs what it costs inflate, however little it gives: 1 stored or of fixed
// codes, 115 of dynamic codes, the cheapest tables as the costliest. The adding up stops one block
// past the limit, the rest of the stream unread.
TEST(DeflateBlocks, EachKindOfBlockCostsItsOwn) {
  const Bytes raw(100, 7);
  const struct {
    EmptyBlock kind;
    std::uint64_t cost;
  } cases[] = {
      {EmptyBlock::stored, 1},
      {EmptyBlock::fixed_codes, 1},
      {EmptyBlock::dynamic_codes, 115},
      {EmptyBlock::costliest_dynamic_codes, 115},
      {EmptyBlock::costliest_tables_in_runs, 115},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const Bytes behind = image_test::zlib_behind_empty_blocks(raw, 1000, c.kind);
    // The blocks and the stored block of the bytes.
    const Inflated whole = inflated(behind, raw.size(), ~std::uint64_t{0} >> 1);
    EXPECT_EQ(whole.state, State::given);
    EXPECT_EQ(whole.cost, 1000 * c.cost + 1);
    EXPECT_EQ(whole.bytes, raw);
    const Inflated stopped = inflated(behind, raw.size(), 300 * c.cost);
    EXPECT_EQ(stopped.state, State::too_many_blocks);
    EXPECT_EQ(stopped.cost, 301 * c.cost);
    EXPECT_LT(stopped.taken, behind.size() / 2);
  }
}

// What encoders write stays within both bounds: zlib at every level, memory level and strategy, with
// no flush and with each flush a writer may use after every row, on the data that costs each most:
// noise (stored), 16-bit camera-like rows (fixed codes past the rows), few levels and upscaled noise
// (short blocks of small tables), flat rows (Z_HUFFMAN_ONLY: a byte a symbol). Fed whole and in
// slices of 7 bytes, the cost is the same.
TEST(DeflateBlocks, EncodersAtTheirExtremesStayWithinTheLimits) {
  constexpr int rows = 8;
  constexpr int width = 512;
  cv::RNG random(11);
  cv::Mat noise(rows, width, CV_8UC1);
  random.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat camera(rows, width / 2, CV_16UC1);
  random.fill(camera, cv::RNG::NORMAL, 20000, 300);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < camera.cols; ++x) camera.at<std::uint16_t>(y, x) += static_cast<std::uint16_t>(40 * x + 90 * y);
  }
  cv::Mat few_levels(rows, width, CV_8UC1);
  random.fill(few_levels, cv::RNG::UNIFORM, 0, 2);
  few_levels *= 255;
  cv::Mat small(rows, width * 3 / 5, CV_8UC1);
  random.fill(small, cv::RNG::UNIFORM, 0, 256);
  cv::Mat upscaled(rows, width, CV_8UC1);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) upscaled.at<std::uint8_t>(y, x) = small.at<std::uint8_t>(y, x * 3 / 5);
  }
  const cv::Mat flat(rows, width, CV_8UC1, cv::Scalar(77));
  const std::uint64_t bytes = rows * width;
  const std::uint64_t size_limit = detail::deflate_size_limit(bytes, rows);
  const std::uint64_t cost_limit = detail::deflate_cost_limit(rows, bytes);
  ASSERT_EQ(size_limit, (4096 + 512 + 16 + 8 + 4) + 80 + 20);
  ASSERT_EQ(cost_limit, (32 + 8 + 16) * 115 + 16);
  const std::pair<const char*, const cv::Mat*> data[] = {
      {"noise", &noise}, {"camera", &camera}, {"two levels", &few_levels}, {"upscaled", &upscaled}, {"flat", &flat}};
  for (const auto& [name, rows_of] : data) {
    const Bytes raw = bytes_of(*rows_of);
    for (int level = 0; level <= 9; ++level) {
      for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        for (int memory = 1; memory <= 9; ++memory) {
          for (const int flush : {Z_NO_FLUSH, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH}) {
            // Flushes at the memory levels writers use and at the least.
            if (flush != Z_NO_FLUSH && memory != 1 && memory != 8 && memory != 9) continue;
            SCOPED_TRACE(std::string(name) + ", level " + std::to_string(level) + ", strategy " +
                         std::to_string(strategy) + ", memory level " + std::to_string(memory) + ", flush " +
                         std::to_string(flush));
            const Bytes stream = deflated_rows(*rows_of, level, flush, memory, strategy);
            EXPECT_LE(stream.size(), size_limit);
            const Inflated whole = inflated(stream, bytes, cost_limit);
            EXPECT_EQ(whole.state, State::given);
            EXPECT_EQ(whole.bytes, raw);
            if (memory != 1 || flush != Z_SYNC_FLUSH) continue;
            EXPECT_EQ(inflated(stream, bytes, cost_limit, 7).cost, whole.cost);
          }
        }
      }
    }
  }
  // The costliest of them, near the bound: flat rows at memory level 1 in Huffman codes alone, a
  // block of dynamic codes for each 127 bytes (4,096 / 127, rounded up).
  EXPECT_EQ(inflated(deflated_rows(flat, 6, Z_NO_FLUSH, 1, Z_HUFFMAN_ONLY), bytes, cost_limit).cost, 33u * 115);
}

// zlib at its smallest window (9 bits) in fixed codes writes blocks it cannot store once they leave
// the window: 9 bits for each byte from 144 up, and a block's end and header every 511 bytes at
// memory level 3, beyond 1/8 more. Such streams stay within the size bound and are read, in TIFF
// strips and as a PNG's image data; the one-row strips and image below pass the former bound (1/8
// more, 10 a row and 20).
TEST(DeflateBlocks, ZlibsSmallestWindowInFixedCodesStaysWithinTheSizeBound) {
  cv::Mat high(2, 131072, CV_8UC1);
  cv::RNG(8).fill(high, cv::RNG::UNIFORM, 144, 256);
  for (int memory = 1; memory <= 9; ++memory) {
    for (const int strategy : {Z_FIXED, Z_DEFAULT_STRATEGY}) {
      SCOPED_TRACE("memory level " + std::to_string(memory) + ", strategy " + std::to_string(strategy));
      const Bytes stream = deflated_rows(high.row(0), 6, Z_NO_FLUSH, memory, strategy, 9);
      EXPECT_LE(stream.size(), detail::deflate_size_limit(131072, 1));
      EXPECT_EQ(inflated(stream, 131072, detail::deflate_cost_limit(1, 131072)).state, State::given);
    }
  }
  const auto former_bound = [](std::uint64_t raw, std::uint64_t rows) { return raw + raw / 8 + 10 * rows + 20; };
  // Strips of one row.
  std::vector<Bytes> strips;
  for (int y = 0; y < high.rows; ++y) {
    strips.push_back(deflated_rows(high.row(y), 6, Z_NO_FLUSH, 3, Z_FIXED, 9));
    ASSERT_GT(strips.back().size(), former_bound(131072, 1));
  }
  const auto tiff = decoded(tiff_of_streams({.width = 131072, .height = 2, .rows_per_strip = 1}, strips));
  ASSERT_TRUE(tiff) << tiff.error();
  EXPECT_EQ(cv::norm(*tiff, high, cv::NORM_INF), 0.0);
  // The first row as a PNG's, behind its filter byte (none).
  const cv::Mat row = high.row(0);
  cv::Mat filtered(1, 131073, CV_8UC1, cv::Scalar(0));
  row.copyTo(filtered.colRange(1, 131073));
  const Bytes image_data = deflated_rows(filtered, 6, Z_NO_FLUSH, 3, Z_FIXED, 9);
  ASSERT_GT(image_data.size(), former_bound(filtered.total(), 1));
  Bytes encoded;
  cv::imencode(".png", row, encoded);
  const Bytes png = image_test::png_with_image_data(encoded, image_data);
  ASSERT_EQ(cv::norm(cv::imdecode(png, cv::IMREAD_UNCHANGED), row, cv::NORM_INF), 0.0);
  const auto pixels = decoded(png);
  ASSERT_TRUE(pixels) << pixels.error();
  EXPECT_EQ(cv::norm(*pixels, row, cv::NORM_INF), 0.0);
}

// Once its bytes are given a stream is read on to its end as zlib reads it with no room left: its
// checksum must match, it may be cut after the bytes (libtiff reads such a strip), and it may hold
// more than them (zlib stops at the first byte there is no room for). Blocks behind the bytes count.
TEST(DeflateBlocks, TheStreamIsReadToItsEndBehindItsBytes) {
  Bytes raw(300);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
  const Bytes whole = deflated_rows(cv::Mat(1, 300, CV_8UC1, raw.data()), 6, Z_NO_FLUSH);
  Bytes wrong_checksum = whole;
  wrong_checksum.back() ^= 1;
  const Bytes cut(whole.begin(), whole.end() - 4);
  const Bytes with_dictionary = {0x78, 0xbb, 0, 0, 0, 1};  // FDICT set, the header's check right
  const struct {
    const char* name;
    const Bytes* stream;
    std::uint64_t bytes;
    State state;
    const char* damage;
  } cases[] = {
      {"whole", &whole, 300, State::given, ""},
      {"whole, fewer bytes asked", &whole, 299, State::more, ""},
      {"checksum not the data's", &wrong_checksum, 300, State::damaged, "checksum does not match its data"},
      {"cut before its checksum", &cut, 300, State::ending, ""},
      {"more bytes asked than it holds", &whole, 301, State::ended_short, ""},
      {"a preset dictionary", &with_dictionary, 300, State::damaged, "needs a preset dictionary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.bytes);
    detail::DeflateInflation inflation(c.bytes, 1000);
    const auto step = inflation.inflate(*c.stream, out);
    EXPECT_EQ(inflation.state(), c.state);
    if (c.state == State::damaged) {
      EXPECT_EQ(inflation.damage(), c.damage);
    }
    if (c.state == State::given || c.state == State::ending || c.state == State::more) {
      EXPECT_EQ(step.filled, c.bytes);
      EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin()));
      EXPECT_EQ(inflation.checksum(), adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(c.bytes)));
    }
  }
  // Fed in slices of 5 bytes, the checksum is still read after the bytes are given.
  EXPECT_EQ(inflated(wrong_checksum, 300, 1000, 5).state, State::damaged);
  // Empty blocks of dynamic codes behind the bytes are counted too: the bytes' stored block, 40 and
  // the last empty stored block.
  const Bytes blocks_behind = image_test::zlib_behind_empty_blocks(raw, 40, EmptyBlock::dynamic_codes, true);
  EXPECT_EQ(inflated(blocks_behind, raw.size(), 10000).cost, 1 + 40 * 115 + 1);
  EXPECT_EQ(inflated(blocks_behind, raw.size(), 20 * 115).state, State::too_many_blocks);
}

// An empty block of dynamic codes ahead of one of fixed codes: inflate stops at the first block's end
// and again after the second's header, and with the bits already in hand takes no byte and gives
// nothing in either call. The stream is read, wherever in a byte the blocks fall, by the inflate, in
// a TIFF strip and as a PNG's image data.
TEST(DeflateBlocks, AnEmptyBlockOfDynamicCodesAheadOfOneOfFixedCodesIsRead) {
  const cv::Mat rows = gradient(4, 60);
  const Bytes raw = bytes_of(rows);
  cv::Mat filtered(4, 61, CV_8UC1, cv::Scalar(0));
  rows.copyTo(filtered.colRange(1, 61));
  const Bytes filtered_raw = bytes_of(filtered);
  Bytes encoded;
  cv::imencode(".png", rows, encoded);
  for (std::size_t shift = 0; shift < 8; ++shift) {
    SCOPED_TRACE("behind " + std::to_string(shift) + " empty blocks of fixed codes");
    const auto stream_of = [&](std::span<const std::uint8_t> data) {
      image_test::DeflateBits bits(image_test::zlib_header());
      for (std::size_t i = 0; i < shift; ++i) image_test::put_empty_block(bits, EmptyBlock::fixed_codes);
      image_test::put_empty_block(bits, EmptyBlock::dynamic_codes);
      image_test::put_fixed_literals(bits, data, true);
      return image_test::zlib_closed(bits, data);
    };
    const Bytes stream = stream_of(raw);
    for (const std::size_t slice : {std::size_t{1}, ~std::size_t{0}}) {
      const Inflated read = inflated(stream, raw.size(), 10000, slice);
      EXPECT_EQ(read.state, State::given) << "slices of " << slice;
      EXPECT_EQ(read.bytes, raw);
    }
    const auto tiff = decoded(tiff_of_streams({.width = 60, .height = 4, .rows_per_strip = 4}, {stream}));
    EXPECT_EQ(tiff ? cv::norm(*tiff, rows, cv::NORM_INF) : -1.0, 0.0) << (tiff ? "" : tiff.error());
    const auto png = decoded(image_test::png_with_image_data(encoded, stream_of(filtered_raw)));
    EXPECT_EQ(png ? cv::norm(*png, rows, cv::NORM_INF) : -1.0, 0.0) << (png ? "" : png.error());
  }
}

std::string cost_refusal(const char* kind, std::uint64_t index, std::uint64_t limit) {
  return std::string("Deflate ") + kind + " " + std::to_string(index) + " takes " +
         detail::deflate_cost_words(limit) + " to give its pixels";
}

// A strip whose rows stand behind empty blocks of dynamic codes (within its size bound): read while
// its blocks cost no more than its limit; refused by name one block beyond, whichever strip it is,
// in either Deflate code and in either fill order (the bits reversed before the blocks are counted).
TEST(TiffDeflateBlocks, RefusesAStripInBlocksCostingMoreThanItsRowsNeed) {
  // Rows of 2,048 bytes: a strip's 1/8 for blocks then holds its limit of 91-bit blocks.
  const cv::Mat image = gradient(32, 2048);
  const struct {
    const char* name;
    std::uint16_t compression;
    std::uint16_t fill_order;
    std::size_t chunk;  // the one behind empty blocks
  } cases[] = {
      {"first strip", COMPRESSION_ADOBE_DEFLATE, FILLORDER_MSB2LSB, 0},
      {"a later strip (old code)", COMPRESSION_DEFLATE, FILLORDER_MSB2LSB, 3},
      {"last strip, of the rows left", COMPRESSION_ADOBE_DEFLATE, FILLORDER_MSB2LSB, 4},
      {"fill order 2", COMPRESSION_ADOBE_DEFLATE, FILLORDER_LSB2MSB, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int rows = 7;  // strips of 7 rows, the last of 4
    const auto file_with = [&](std::size_t empty_blocks) {
      std::vector<Bytes> chunks;
      for (int y = 0; y < image.rows; y += rows) {
        const cv::Mat part = image.rowRange(y, std::min(image.rows, y + rows)).clone();
        Bytes stream = chunks.size() == c.chunk
                           ? image_test::zlib_behind_empty_blocks(bytes_of(part), empty_blocks, EmptyBlock::dynamic_codes)
                           : deflated_rows(part, 6, Z_NO_FLUSH);
        if (c.fill_order == FILLORDER_LSB2MSB) TIFFReverseBits(stream.data(), static_cast<tmsize_t>(stream.size()));
        chunks.push_back(stream);
      }
      return tiff_of_streams({.width = 2048,
                              .height = 32,
                              .rows_per_strip = 7,
                              .compression = c.compression,
                              .fill_order = c.fill_order},
                             chunks);
    };
    const int chunk_rows = std::min(rows, image.rows - static_cast<int>(c.chunk) * rows);
    const std::uint64_t limit = detail::deflate_cost_limit(chunk_rows, 2048 * chunk_rows);
    // The blocks and the rows' stored block.
    const std::size_t most = (limit - 1) / 115;
    const auto within = decoded(file_with(most));
    ASSERT_TRUE(within) << within.error();
    EXPECT_EQ(cv::norm(*within, image, cv::NORM_INF), 0.0);
    const auto beyond = decoded(file_with(most + 1));
    EXPECT_EQ(beyond ? "read" : beyond.error(), cost_refusal("strip", c.chunk, limit));
  }
}

// All of an image's strips or tiles together cost at most what each one's rows may, and two blocks
// of dynamic codes more each, not 16 each.
TEST(TiffDeflateBlocks, StripsOrTilesTogetherAreHeldToTheirRows) {
  cv::Mat image(16, 64, CV_8UC1);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(x / 8 * 16 + y / 4);
  }
  // Four tiles of 16x16, each within its own 3,942 ((256 / 127 + 16 + 16) x 115 + 32): the image's
  // (1,024 / 127 + 4 x 16 + 16) x 115 + 4 x 16 x 2, and 4 x 2 x 115.
  const std::uint64_t image_limit = (8 + 64 + 16) * 115 + 128 + 920;
  const auto tiles_behind = [&](std::vector<std::size_t> empty_blocks) {
    std::vector<Bytes> tiles;
    for (int x = 0; x < image.cols; x += 16) {
      tiles.push_back(image_test::zlib_deflated_behind(bytes_of(image.colRange(x, x + 16)),
                                                       empty_blocks[tiles.size()], EmptyBlock::dynamic_codes));
    }
    return tiles;
  };
  // What the tiles' rows cost without empty blocks, then as many as the image's limit leaves.
  std::uint64_t rows_cost = 0;
  for (const Bytes& tile : tiles_behind({0, 0, 0, 0})) rows_cost += inflated(tile, 256, 3942).cost;
  const std::size_t most = (image_limit - rows_cost) / 115;
  ASSERT_LE(most / 4 + 3, 34u - 1);  // within each tile's own
  const std::vector<std::size_t> within = {most / 4, most / 4, most / 4, most - 3 * (most / 4)};
  std::vector<std::size_t> beyond = within;
  ++beyond[3];
  const auto file_of = [&](const std::vector<Bytes>& tiles) {
    return tiff_of_streams({.width = 64, .height = 16, .tile = 16}, tiles);
  };
  const auto read = decoded(file_of(tiles_behind(within)));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(cv::norm(*read, image, cv::NORM_INF), 0.0);
  const auto refused = decoded(file_of(tiles_behind(beyond)));
  EXPECT_EQ(refused ? "read" : refused.error(), "Deflate tiles up to tile 3 take " +
                                                    detail::deflate_cost_words(image_limit) +
                                                    " to give the image's pixels");
}

// Tiles whose encoder flushes after every row of each tile, as zlib does at each of its flushes,
// levels, memory levels and strategies: each tile's rows end their own blocks, so tiles side by side
// each take a row's allowance. 64x64 grey and 16x16 RGB tiles, four across, are read as libtiff
// reads them.
TEST(TiffDeflateBlocks, TilesFlushedAfterEveryRowAreRead) {
  cv::RNG random(12);
  for (const int channels : {1, 3}) {
    const int side = channels == 1 ? 64 : 16;
    cv::Mat image(2 * side, 4 * side, CV_8UC(channels));
    random.fill(image, cv::RNG::UNIFORM, 0, 2);
    image *= 200;
    for (const int flush : {Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK}) {
      for (const int level : {1, 6, 9}) {
        for (const int memory : {1, 8}) {
          for (const int strategy : {Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_RLE}) {
            SCOPED_TRACE("channels " + std::to_string(channels) + ", flush " + std::to_string(flush) + ", level " +
                         std::to_string(level) + ", memory level " + std::to_string(memory) + ", strategy " +
                         std::to_string(strategy));
            std::vector<Bytes> tiles;
            for (int y = 0; y < image.rows; y += side) {
              for (int x = 0; x < image.cols; x += side) {
                tiles.push_back(deflated_rows(image(cv::Rect(x, y, side, side)).clone(), level, flush, memory,
                                              strategy));
              }
            }
            const Bytes file = tiff_of_streams({.width = static_cast<std::uint32_t>(image.cols),
                                                .height = static_cast<std::uint32_t>(image.rows),
                                                .type = CV_8UC(channels),
                                                .tile = static_cast<std::uint32_t>(side)},
                                               tiles);
            const auto pixels = decoded(file);
            ASSERT_TRUE(pixels) << pixels.error();
            cv::Mat expected = image.clone();
            const int rgb_to_bgr[] = {0, 2, 1, 1, 2, 0};
            if (channels == 3) cv::mixChannels(&image, 1, &expected, 1, rgb_to_bgr, 3);
            EXPECT_EQ(cv::norm(*pixels, expected, cv::NORM_INF), 0.0);
          }
        }
      }
    }
  }
}

// libtiff's own encoder, at its quickest, default and best levels, on noise (the most blocks a byte)
// in strips of many rows, of one row and in tiles, planes together and apart, 8- and 16-bit, grey
// and RGB: each read back as written.
TEST(TiffDeflateBlocks, ReadsWhatLibtiffWrites) {
  cv::RNG random(5);
  for (const int type : {CV_8UC1, CV_8UC3, CV_16UC1, CV_16UC3}) {
    cv::Mat noise(48, 80, type);
    random.fill(noise, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536);
    for (const int quality : {1, 6, 9}) {
      for (image_test::TiffWriting how :
           {image_test::TiffWriting{.rows_per_strip = 16}, image_test::TiffWriting{.rows_per_strip = 1},
            image_test::TiffWriting{.tile = 32},
            image_test::TiffWriting{.rows_per_strip = 48, .separate_planes = true}}) {
        SCOPED_TRACE("type " + std::to_string(type) + ", level " + std::to_string(quality) + ", rows a strip " +
                     std::to_string(how.rows_per_strip) + ", tile " + std::to_string(how.tile));
        how.compression = COMPRESSION_ADOBE_DEFLATE;
        how.zip_quality = quality;
        const auto pixels = decoded(image_test::tiff_file(noise, how));
        ASSERT_TRUE(pixels) << pixels.error();
        cv::Mat expected = noise.clone();
        const int rgb_to_bgr[] = {0, 2, 1, 1, 2, 0};
        if (noise.channels() == 3) cv::mixChannels(&noise, 1, &expected, 1, rgb_to_bgr, 3);
        EXPECT_EQ(cv::norm(*pixels, expected, cv::NORM_INF), 0.0);
      }
    }
  }
}

// Deflate strips and tiles come out sample for sample as libtiff's decode gives them, for each
// predictor on the samples it takes (horizontal on 8-, 16- and 32-bit integers and 32-bit floats,
// floating point on floats), in either byte order and fill order, in strips (the last one short),
// tiles and planes stored apart. That is what libtiff wrote, but for its floating-point predictor in
// big-endian files, which libtiff 4.5 writes with each sample's bytes swapped and reads back as they
// stand.
TEST(TiffDeflateStrips, DecodeAsLibtiffDecodes) {
  cv::RNG random(9);
  const struct {
    int type;
    std::uint16_t predictor;
  } samples[] = {
      {CV_8UC1, PREDICTOR_NONE},        {CV_8UC3, PREDICTOR_HORIZONTAL},  {CV_8UC4, PREDICTOR_HORIZONTAL},
      {CV_16UC1, PREDICTOR_NONE},       {CV_16UC1, PREDICTOR_HORIZONTAL}, {CV_16UC3, PREDICTOR_HORIZONTAL},
      {CV_16UC4, PREDICTOR_HORIZONTAL}, {CV_32FC1, PREDICTOR_NONE},       {CV_32FC3, PREDICTOR_HORIZONTAL},
      {CV_16UC2, PREDICTOR_HORIZONTAL}, {CV_32FC1, PREDICTOR_FLOATINGPOINT}, {CV_32FC3, PREDICTOR_FLOATINGPOINT},
      {CV_32FC4, PREDICTOR_FLOATINGPOINT},
  };
  for (const auto& [type, predictor] : samples) {
    cv::Mat stored(23, 37, type);
    if (CV_MAT_DEPTH(type) == CV_32F) {
      random.fill(stored, cv::RNG::UNIFORM, -1000.0, 1000.0);
    } else {
      random.fill(stored, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536);
    }
    for (const bool big_endian : {false, true}) {
      for (image_test::TiffWriting how :
           {image_test::TiffWriting{.rows_per_strip = 5}, image_test::TiffWriting{.tile = 16},
            image_test::TiffWriting{.rows_per_strip = 7, .separate_planes = true},
            image_test::TiffWriting{.rows_per_strip = 6, .fill_order = FILLORDER_LSB2MSB}}) {
        SCOPED_TRACE("type " + std::to_string(type) + ", predictor " + std::to_string(predictor) +
                     (big_endian ? ", big-endian" : ", little-endian") + ", tile " + std::to_string(how.tile) +
                     (how.separate_planes ? ", planes apart" : "") + ", fill order " +
                     std::to_string(how.fill_order));
        how.compression = COMPRESSION_ADOBE_DEFLATE;
        how.predictor = predictor;
        how.big_endian = big_endian;
        const Bytes file = image_test::tiff_file(stored, how);
        const image_test::LibtiffOutcome libtiff = image_test::libtiff_decoded(file);
        ASSERT_EQ(libtiff.kind, image_test::LibtiffOutcome::Kind::read);
        const bool libtiff_swaps = big_endian && predictor == PREDICTOR_FLOATINGPOINT;
        if (!libtiff_swaps) {
          EXPECT_EQ(cv::norm(libtiff.samples, stored, cv::NORM_INF), 0.0);
        }
        const cv::Mat expected = image_test::in_reader_order(libtiff.samples);
        const auto pixels = decoded(file);
        ASSERT_TRUE(pixels) << pixels.error();
        ASSERT_EQ(pixels->type(), expected.type());
        EXPECT_EQ(std::memcmp(pixels->data, expected.data, expected.total() * expected.elemSize()), 0);
      }
    }
  }
}

// `decoded` (bytes a strip as libtiff decodes them) written by libtiff as a TIFF of `width` x
// `height` pixels in one strip, with `photometric` and `extra` tags, in Deflate with `predictor` or
// uncompressed.
Bytes tiff_of_decoded(std::uint32_t width, std::uint32_t height, std::uint16_t photometric, std::uint16_t samples,
                      std::uint16_t bits, std::uint16_t compression, std::uint16_t predictor, const Bytes& decoded) {
  image_test::detail::Sink sink;
  TIFF* tiff = TIFFClientOpen("memory", "w", &sink, image_test::detail::sink_read, image_test::detail::sink_write,
                              image_test::detail::sink_seek, image_test::detail::sink_close,
                              image_test::detail::sink_size, image_test::detail::sink_map,
                              image_test::detail::sink_unmap);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  if (predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, predictor);
  std::vector<std::uint16_t> ramp(std::size_t{1} << bits);
  if (photometric == PHOTOMETRIC_PALETTE) {
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint16_t>(65535 - i * 65535 / ramp.size());
    TIFFSetField(tiff, TIFFTAG_COLORMAP, ramp.data(), ramp.data(), ramp.data());
  }
  if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
  Bytes strip = decoded;
  TIFFWriteEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  TIFFClose(tiff);
  return sink.bytes;
}

// Predictors on layouts the reader turns into colour through libtiff (8-bit palette indices, YCbCr
// subsampled 2x2) and 16-bit palette indices go the same road as any other: read as the same decoded
// bytes stored uncompressed are.
TEST(TiffDeflateStrips, PredictorsOnAnyLayoutAreLibtiffs) {
  cv::RNG random(2);
  const struct {
    const char* name;
    std::uint16_t photometric, samples, bits;
    std::size_t bytes;  // of 12 x 8 pixels as libtiff decodes them
  } layouts[] = {
      {"8-bit palette", PHOTOMETRIC_PALETTE, 1, 8, 96},
      {"16-bit palette", PHOTOMETRIC_PALETTE, 1, 16, 192},
      {"YCbCr 2x2", PHOTOMETRIC_YCBCR, 3, 8, 6 * 4 * 6},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    Bytes raw(layout.bytes);
    random.fill(raw, cv::RNG::UNIFORM, 0, 256);
    const auto plain = decoded(tiff_of_decoded(12, 8, layout.photometric, layout.samples, layout.bits,
                                               COMPRESSION_NONE, PREDICTOR_NONE, raw));
    ASSERT_TRUE(plain) << plain.error();
    const auto predicted = decoded(tiff_of_decoded(12, 8, layout.photometric, layout.samples, layout.bits,
                                                   COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, raw));
    ASSERT_TRUE(predicted) << predicted.error();
    EXPECT_EQ(cv::norm(*predicted, *plain, cv::NORM_INF), 0.0);
  }
}

// A strip whose stream stops short, is damaged, does not match its checksum or needs a preset
// dictionary is refused by name.
TEST(TiffDeflateStrips, RefuseAStreamThatStopsShortOrIsDamaged) {
  const cv::Mat rows(6, 40, CV_8UC1, cv::Scalar(90));
  const Bytes whole = deflated_rows(rows.rowRange(0, 3).clone(), 6, Z_NO_FLUSH);
  const Bytes short_of_a_row = deflated_rows(rows.rowRange(0, 2).clone(), 6, Z_NO_FLUSH);
  Bytes damaged = whole;
  damaged[2] |= 0x06;  // the first block's type: 3, which deflate does not have
  Bytes wrong_checksum = whole;
  wrong_checksum.back() ^= 0x10;
  const struct {
    const char* name;
    Bytes strip;
    std::string refused;
  } cases[] = {
      {"two rows of three", short_of_a_row, "TIFF data cannot be decoded (Deflate strip 1 ends after 80 of its 120 bytes)"},
      {"a block of no type", damaged, "TIFF data cannot be decoded (Deflate strip 1: invalid block type)"},
      {"a checksum not the data's", wrong_checksum,
       "TIFF data cannot be decoded (Deflate strip 1: checksum does not match its data)"},
      {"a preset dictionary", {0x78, 0xbb, 0, 0, 0, 1},
       "TIFF data cannot be decoded (Deflate strip 1: needs a preset dictionary)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pixels = decoded(tiff_of_streams({.width = 40, .height = 6, .rows_per_strip = 3}, {whole, c.strip}));
    EXPECT_EQ(pixels ? "read" : pixels.error(), c.refused);
  }
}

// What zlib-ng and libdeflate write at their extremes (scripts/make-deflate-fixtures.sh): 16-bit RGB
// TIFFs in strips of 16 rows and PNGs, of camera-like rows, two-level noise and flat rows. zlib-ng's
// quickest level writes the camera-like strips in fixed codes, 4,192 and 4,187 bytes for 3,840 (9%
// more); at memory level 1 with Huffman codes alone, a block of dynamic codes every 127 bytes. All
// are read as OpenCV's libtiff and libpng read them.
TEST(DeflateBlocks, ReadsWhatZlibNgAndLibdeflateWrite) {
  const char* fixtures = std::getenv("VORANTEL_IMAGE_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  const std::filesystem::path folder = std::filesystem::path(fixtures) / "deflate";
  for (const char* coder : {"zlibng-level1", "zlibng-level9-memory1", "zlibng-level6-memory1-huffman",
                            "libdeflate-level0", "libdeflate-level1", "libdeflate-level12"}) {
    for (const char* data : {"camera", "levels2", "flat"}) {
      for (const char* extension : {".tif", ".png"}) {
        const std::string name = std::string(coder) + "-" + data + "-rgb16-40x32" + extension;
        SCOPED_TRACE(name);
        std::ifstream in(folder / name, std::ios::binary);
        ASSERT_TRUE(in) << "missing";
        const Bytes file{std::istreambuf_iterator<char>(in), {}};
        const cv::Mat expected = cv::imdecode(file, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(expected.type(), CV_16UC3);
        const auto pixels = decoded(file);
        ASSERT_TRUE(pixels) << pixels.error();
        EXPECT_EQ(cv::norm(*pixels, expected, cv::NORM_INF), 0.0);
      }
    }
  }
}

}  // namespace
