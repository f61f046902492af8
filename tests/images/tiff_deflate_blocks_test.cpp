// Deflate streams held to the size and the blocks of dynamic codes legal encoders write for their
// rows (DeflateBlocks.h), counted alike for a PNG's image data and for each Deflate strip or tile of
// a TIFF, before libtiff inflates it.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <cstdint>
#include <expected>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <span>
#include <string>
#include <vector>

#include "DeflateBlocks.h"
#include "TiffChunks.h"
#include "TiffFiles.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace header_reader = vorantel::image_header;
namespace detail = vorantel::image_header::detail;

// `rows` deflated by zlib at `level`, `memory` level and `strategy`, `flush` after each row.
Bytes deflated_rows(const cv::Mat& rows, int level, int flush, int memory = 8, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, 15, memory, strategy);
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

// A stream's size: its bytes, 1/8 of them for fixed codes, 10 a row for a flush, and 20; the same
// for a PNG's image data and a TIFF Deflate strip.
TEST(DeflateBlocks, SizeIsTheWorstLegalEncoding) {
  const struct {
    std::uint64_t bytes, rows, limit;
  } cases[] = {
      {1, 1, 1 + 0 + 10 + 20},
      {3840, 16, 3840 + 480 + 160 + 20},
      {std::uint64_t{1} << 31, 16384, 2147483648 + 268435456 + 163840 + 20},
      {std::uint64_t{1} << 60, 1, ~std::uint64_t{0}},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::deflate_size_limit(c.bytes, c.rows), c.limit) << c.bytes;
  // A strip of 16 rows of 40 16-bit RGB pixels.
  EXPECT_EQ(detail::compressed_bound(COMPRESSION_ADOBE_DEFLATE, 3840, 40, 16, 3, 16), 4500u);
  EXPECT_EQ(detail::compressed_bound(COMPRESSION_DEFLATE, 3840, 40, 16, 3, 16), 4500u);
}

// One block of dynamic codes for each 127 bytes, two a row, and 16 more.
TEST(DeflateBlocks, AreBoundedByTheRows) {
  const struct {
    std::uint64_t rows, bytes, limit;
  } cases[] = {
      {1, 1, 18},
      {4, 1023, 8 + 8 + 16},
      {16, 4096 * 16, 516 + 32 + 16},
      {8192, 8192 * 8192, 528416 + 16384 + 16},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::deflate_block_limit(c.rows, c.bytes), c.limit) << c.rows;
}

// What encoders write stays within both bounds: zlib at every level, memory level and strategy, with
// no flush and with each flush a writer may use after every row, on the data that costs each most:
// noise (stored), 16-bit camera-like rows (fixed codes past the rows), few levels and upscaled noise
// (short blocks of small tables), flat rows (Z_HUFFMAN_ONLY: a byte a symbol). Fed whole and in
// slices of 7 bytes, the count is the same.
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
  const std::uint64_t block_limit = detail::deflate_block_limit(rows, bytes);
  ASSERT_EQ(size_limit, 4096 + 512 + 80 + 20);
  ASSERT_EQ(block_limit, 32 + 16 + 16);
  const std::pair<const char*, const cv::Mat*> data[] = {
      {"noise", &noise}, {"camera", &camera}, {"two levels", &few_levels}, {"upscaled", &upscaled}, {"flat", &flat}};
  for (const auto& [name, rows_of] : data) {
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
            const std::uint64_t whole = detail::deflate_blocks(stream, bytes, block_limit);
            EXPECT_LE(whole, block_limit);
            if (memory != 1 || flush != Z_SYNC_FLUSH) continue;
            detail::DeflateBlockCount slices(bytes, block_limit);
            for (std::size_t at = 0; at < stream.size() && slices.feed(std::span(stream).subspan(at).first(
                                                               std::min<std::size_t>(7, stream.size() - at)));) {
              at += 7;
            }
            EXPECT_EQ(slices.blocks(), whole);
          }
        }
      }
    }
  }
  // The costliest of them, near the bound: flat rows at memory level 1 in Huffman codes alone, a
  // block of dynamic codes for each 127 bytes (4,096 / 127, rounded up).
  EXPECT_EQ(detail::deflate_blocks(deflated_rows(flat, 6, Z_NO_FLUSH, 1, Z_HUFFMAN_ONLY), bytes, block_limit), 33u);
}

// Once its bytes are given a stream is read on to its end as zlib reads it with no room left: its
// checksum must match, it may be cut after the bytes (libtiff reads such a strip), and it may hold
// more than them (zlib stops at the first byte there is no room for). Blocks behind the bytes count.
TEST(DeflateBlocks, TheStreamIsReadToItsEndBehindItsBytes) {
  using State = detail::DeflateInflation::State;
  Bytes raw(300);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
  const Bytes whole = deflated_rows(cv::Mat(1, 300, CV_8UC1, raw.data()), 6, Z_NO_FLUSH);
  Bytes wrong_checksum = whole;
  wrong_checksum.back() ^= 1;
  const Bytes cut(whole.begin(), whole.end() - 4);
  Bytes with_dictionary = {0x78, 0xbb, 0, 0, 0, 1};  // FDICT set, the header's check right
  const struct {
    const char* name;
    const Bytes* stream;
    std::uint64_t bytes;
    State state;
    const char* damage;
  } cases[] = {
      {"whole", &whole, 300, State::given, ""},
      {"whole, fewer bytes asked", &whole, 299, State::given, ""},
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
    if (c.state == State::given || c.state == State::ending) {
      EXPECT_EQ(step.filled, c.bytes);
      EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin()));
    }
  }
  // Fed in slices of 5 bytes, the checksum is still read after the bytes are given.
  detail::DeflateInflation sliced(300, 1000);
  Bytes out(300);
  std::size_t filled = 0;
  for (std::size_t at = 0; at < wrong_checksum.size(); at += 5) {
    const auto slice = std::span(wrong_checksum).subspan(at, std::min<std::size_t>(5, wrong_checksum.size() - at));
    filled += sliced.inflate(slice, std::span(out).subspan(filled)).filled;
  }
  EXPECT_EQ(sliced.state(), State::damaged);
  // Empty blocks of dynamic codes behind the bytes are counted too.
  const Bytes blocks_behind = image_test::zlib_behind_empty_blocks(raw, 40, image_test::EmptyBlock::dynamic_codes, true);
  EXPECT_EQ(detail::deflate_blocks(blocks_behind, raw.size(), 1000), 40u);
  EXPECT_EQ(detail::deflate_blocks(blocks_behind, raw.size(), 20), 21u);
}

// The count stops one block past the limit, however many more the stream holds.
TEST(DeflateBlocks, CountStopsOnceSettled) {
  const Bytes raw(100, 7);
  const Bytes behind = image_test::zlib_behind_empty_blocks(raw, 1000, image_test::EmptyBlock::dynamic_codes);
  EXPECT_EQ(detail::deflate_blocks(behind, raw.size(), 20), 21u);
  EXPECT_EQ(detail::deflate_blocks(behind, raw.size(), 5000), 1000u);
  EXPECT_EQ(detail::deflate_blocks(behind, 50, 5000), 1000u);
  EXPECT_EQ(detail::deflate_blocks(behind, 0, 5000), 0u);
  // Blocks of fixed codes cost inflate next to nothing: none counts.
  EXPECT_EQ(detail::deflate_blocks(image_test::zlib_behind_empty_blocks(raw, 1000), raw.size(), 5000), 0u);
}

std::string blocks_refusal(const char* kind, std::uint64_t index, std::uint64_t limit) {
  return std::string("Deflate ") + kind + " " + std::to_string(index) + " takes more than " +
         std::to_string(limit) + " deflate blocks of dynamic codes to give its pixels";
}

// A strip or tile whose rows stand behind empty blocks of dynamic codes (within its size bound): read
// while its blocks are within the limit; refused by name one block beyond, whichever strip or tile
// it is, in either Deflate code.
TEST(TiffDeflateBlocks, RefusesAStripOrTileInMoreBlocksThanItsRowsNeed) {
  // Rows of 2,048 bytes: a strip's 1/8 for blocks then holds its limit of 91-bit blocks.
  cv::Mat image(32, 2048, CV_8UC1);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(x * 13 + y * 7);
  }
  const struct {
    const char* name;
    std::uint16_t compression;
    std::size_t chunk;  // the one behind empty blocks
  } cases[] = {
      {"first strip", COMPRESSION_ADOBE_DEFLATE, 0},
      {"a later strip (old code)", COMPRESSION_DEFLATE, 3},
      {"last strip, of the rows left", COMPRESSION_ADOBE_DEFLATE, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Strips of 7 rows (the last of 4). A tile of 16 rows takes its limit's 32 blocks a row in no
    // more bytes than its size bound allows only from 512 pixels a side: tiles are held to the
    // image's limit below.
    const int rows = 7;
    const auto file_with = [&](std::size_t empty_blocks) {
      std::vector<Bytes> chunks;
      for (int y = 0; y < image.rows; y += rows) {
        const cv::Mat part = image.rowRange(y, std::min(image.rows, y + rows)).clone();
        const Bytes raw(part.datastart, part.dataend);
        chunks.push_back(chunks.size() == c.chunk ? image_test::zlib_behind_empty_blocks(
                                                        raw, empty_blocks, image_test::EmptyBlock::dynamic_codes)
                                                  : deflated_rows(part, 6, Z_NO_FLUSH));
      }
      return image_test::tiff_raw_strips(2048, 32, 7, c.compression, chunks);
    };
    const int chunk_rows = std::min(rows, image.rows - static_cast<int>(c.chunk) * rows);
    const std::uint64_t limit = detail::deflate_block_limit(chunk_rows, 2048 * chunk_rows);
    const Bytes within = file_with(limit);
    const auto header = header_reader::read(within);
    ASSERT_TRUE(header) << header.error();
    ASSERT_EQ(header->unsupported, "");
    const auto pixels = header_reader::read_pixels(within, *header);
    ASSERT_TRUE(pixels) << pixels.error();
    EXPECT_EQ(cv::norm(*pixels, image, cv::NORM_INF), 0.0);

    const Bytes beyond = file_with(limit + 1);
    const auto beyond_header = header_reader::read(beyond);
    ASSERT_TRUE(beyond_header) << beyond_header.error();
    ASSERT_EQ(beyond_header->unsupported, "");
    const auto refused = header_reader::read_pixels(beyond, *beyond_header);
    EXPECT_EQ(refused ? "read" : refused.error(), blocks_refusal("strip", c.chunk, limit));
  }
}

// All of an image's strips or tiles together take at most the blocks its own rows may, and two more
// each: tiles side by side share the two blocks of each row. Rows flushed one by one, two blocks
// each, are read in strips.
TEST(TiffDeflateBlocks, StripsOrTilesTogetherAreHeldToTheImagesRows) {
  cv::Mat image(16, 64, CV_8UC1);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(x * 5 + y * 3);
  }
  // Four tiles of 16x16, each within its own 50 (256 / 127 + 2 x 16 + 16): 1,024 / 127 + 2 x 16 + 16
  // + 2 x 4 for the image.
  const std::uint64_t image_limit = 64;
  const auto tiles_behind = [&](std::vector<std::size_t> empty_blocks) {
    std::vector<Bytes> tiles;
    for (int x = 0; x < image.cols; x += 16) {
      const cv::Mat tile = image.colRange(x, x + 16).clone();
      tiles.push_back(image_test::zlib_behind_empty_blocks(
          Bytes(tile.datastart, tile.dataend), empty_blocks[tiles.size()], image_test::EmptyBlock::dynamic_codes));
    }
    return image_test::tiff_raw_tiles(64, 16, 16, COMPRESSION_ADOBE_DEFLATE, tiles);
  };
  const auto read = [](const Bytes& file) -> std::expected<cv::Mat, std::string> {
    const auto header = header_reader::read(file);
    if (!header) return std::unexpected("header: " + header.error());
    return header_reader::read_pixels(file, *header);
  };
  const auto within = read(tiles_behind({16, 16, 16, 16}));
  ASSERT_TRUE(within) << within.error();
  EXPECT_EQ(cv::norm(*within, image, cv::NORM_INF), 0.0);
  const auto beyond = read(tiles_behind({16, 16, 16, 17}));
  EXPECT_EQ(beyond ? "read" : beyond.error(), "Deflate tiles up to tile 3 take more than " +
                                                  std::to_string(image_limit) +
                                                  " deflate blocks of dynamic codes to give the image's pixels");

  cv::Mat tall(64, 16, CV_8UC1);
  cv::RNG(3).fill(tall, cv::RNG::UNIFORM, 0, 256);
  std::vector<Bytes> strips;
  for (int y = 0; y < tall.rows; y += 7) {
    strips.push_back(deflated_rows(tall.rowRange(y, std::min(tall.rows, y + 7)).clone(), 6, Z_SYNC_FLUSH));
  }
  const auto flushed = read(image_test::tiff_raw_strips(16, 64, 7, COMPRESSION_ADOBE_DEFLATE, strips));
  ASSERT_TRUE(flushed) << flushed.error();
  EXPECT_EQ(cv::norm(*flushed, tall, cv::NORM_INF), 0.0);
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
        const Bytes file = image_test::tiff_file(noise, how);
        const auto header = header_reader::read(file);
        ASSERT_TRUE(header) << header.error();
        const auto pixels = header_reader::read_pixels(file, *header);
        ASSERT_TRUE(pixels) << pixels.error();
        cv::Mat expected = noise.clone();
        const int rgb_to_bgr[] = {0, 2, 1, 1, 2, 0};
        if (noise.channels() == 3) cv::mixChannels(&noise, 1, &expected, 1, rgb_to_bgr, 3);
        EXPECT_EQ(cv::norm(*pixels, expected, cv::NORM_INF), 0.0);
      }
    }
  }
}

// libtiff's own decode of `file` (strips or square tiles, planes together or apart) into an image of
// `type`, samples in the file's order.
cv::Mat libtiff_decoded(const Bytes& file, int type) {
  image_test::detail::Sink sink{file, 0};
  TIFF* tiff = TIFFClientOpen("memory", "r", &sink, image_test::detail::sink_read, image_test::detail::sink_write,
                              image_test::detail::sink_seek, image_test::detail::sink_close,
                              image_test::detail::sink_size, image_test::detail::sink_map,
                              image_test::detail::sink_unmap);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFSetField(tiff, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
  const int channels = CV_MAT_CN(type);
  const int planes = planar == PLANARCONFIG_SEPARATE ? channels : 1;
  const int chunk_type = CV_MAKETYPE(CV_MAT_DEPTH(type), channels / planes);
  std::vector<cv::Mat> plane_images(planes, cv::Mat(static_cast<int>(height), static_cast<int>(width), chunk_type));
  for (auto& plane : plane_images) plane = cv::Mat(static_cast<int>(height), static_cast<int>(width), chunk_type);
  const bool tiled = TIFFIsTiled(tiff) != 0;
  std::uint32_t chunk_width = width;
  std::uint32_t chunk_rows = 0;
  if (tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &chunk_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &chunk_rows);
  } else {
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &chunk_rows);
  }
  cv::Mat chunk(static_cast<int>(chunk_rows), static_cast<int>(chunk_width), chunk_type);
  for (int plane = 0; plane < planes; ++plane) {
    for (std::uint32_t y = 0; y < height; y += chunk_rows) {
      for (std::uint32_t x = 0; x < width; x += chunk_width) {
        const auto p = static_cast<std::uint16_t>(plane);
        const tmsize_t read =
            tiled ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, p), chunk.data, -1)
                  : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, p), chunk.data, -1);
        EXPECT_GT(read, 0);
        const cv::Rect part(static_cast<int>(x), static_cast<int>(y), std::min<int>(chunk_width, width - x),
                            std::min<int>(chunk_rows, height - y));
        chunk(cv::Rect(0, 0, part.width, part.height)).copyTo(plane_images[plane](part));
      }
    }
  }
  TIFFClose(tiff);
  cv::Mat image;
  cv::merge(plane_images, image);
  return image;
}

// Deflate strips and tiles are inflated by the reader itself, their predictor and byte order undone
// as libtiff undoes them: sample for sample what libtiff's decode gives, for each predictor on the
// samples it takes (horizontal on 8-, 16- and 32-bit integers and 32-bit floats, floating point on
// floats), in either byte order, in strips (the last one short), tiles and planes stored apart. That
// is what libtiff wrote, but for its floating-point predictor in big-endian files, which libtiff 4.5
// writes with each sample's bytes swapped and reads back as they stand.
TEST(TiffDeflateStrips, UndoThePredictorAndByteOrderAsLibtiff) {
  cv::RNG random(9);
  const struct {
    int type;
    std::uint16_t predictor;
  } samples[] = {
      {CV_8UC1, PREDICTOR_NONE},        {CV_8UC3, PREDICTOR_HORIZONTAL},  {CV_8UC4, PREDICTOR_HORIZONTAL},
      {CV_16UC1, PREDICTOR_NONE},       {CV_16UC1, PREDICTOR_HORIZONTAL}, {CV_16UC3, PREDICTOR_HORIZONTAL},
      {CV_16UC4, PREDICTOR_HORIZONTAL}, {CV_32FC1, PREDICTOR_NONE},       {CV_32FC3, PREDICTOR_HORIZONTAL},
      {CV_32FC1, PREDICTOR_FLOATINGPOINT}, {CV_32FC3, PREDICTOR_FLOATINGPOINT}, {CV_32FC4, PREDICTOR_FLOATINGPOINT},
  };
  for (const auto& [type, predictor] : samples) {
    cv::Mat stored(23, 37, type);
    if (CV_MAT_DEPTH(type) == CV_32F) {
      random.fill(stored, cv::RNG::UNIFORM, -1000.0, 1000.0);
    } else {
      random.fill(stored, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536);
    }
    const int swap_red_blue[] = {0, 2, 1, 1, 2, 0, 3, 3};
    for (const bool big_endian : {false, true}) {
      for (image_test::TiffWriting how :
           {image_test::TiffWriting{.rows_per_strip = 5}, image_test::TiffWriting{.tile = 16},
            image_test::TiffWriting{.rows_per_strip = 7, .separate_planes = true}}) {
        SCOPED_TRACE("type " + std::to_string(type) + ", predictor " + std::to_string(predictor) +
                     (big_endian ? ", big-endian" : ", little-endian") + ", tile " + std::to_string(how.tile) +
                     (how.separate_planes ? ", planes apart" : ""));
        how.compression = COMPRESSION_ADOBE_DEFLATE;
        how.predictor = predictor;
        how.big_endian = big_endian;
        const Bytes file = image_test::tiff_file(stored, how);
        const cv::Mat libtiff = libtiff_decoded(file, type);
        const bool libtiff_swaps = big_endian && predictor == PREDICTOR_FLOATINGPOINT;
        if (!libtiff_swaps) {
          EXPECT_EQ(cv::norm(libtiff, stored, cv::NORM_INF), 0.0);
        }
        cv::Mat expected = libtiff.clone();
        if (stored.channels() >= 3) cv::mixChannels(&libtiff, 1, &expected, 1, swap_red_blue, stored.channels());
        const auto header = header_reader::read(file);
        ASSERT_TRUE(header) << header.error();
        ASSERT_EQ(header->unsupported, "");
        const auto pixels = header_reader::read_pixels(file, *header);
        ASSERT_TRUE(pixels) << pixels.error();
        ASSERT_EQ(pixels->type(), expected.type());
        EXPECT_EQ(std::memcmp(pixels->data, expected.data, expected.total() * expected.elemSize()), 0);
      }
    }
  }
}

// A stream stored least significant bit first is left to libtiff, which reverses its bits.
TEST(TiffDeflateStrips, LeaveAStreamStoredLeastSignificantBitFirstToLibtiff) {
  cv::Mat stored(19, 23, CV_16UC1);
  cv::RNG(4).fill(stored, cv::RNG::UNIFORM, 0, 65536);
  const Bytes file = image_test::tiff_file(stored, {.compression = COMPRESSION_ADOBE_DEFLATE,
                                                    .predictor = PREDICTOR_HORIZONTAL,
                                                    .rows_per_strip = 8,
                                                    .fill_order = FILLORDER_LSB2MSB});
  const auto header = header_reader::read(file);
  ASSERT_TRUE(header) << header.error();
  ASSERT_EQ(header->unsupported, "");
  const auto pixels = header_reader::read_pixels(file, *header);
  ASSERT_TRUE(pixels) << pixels.error();
  EXPECT_EQ(cv::norm(*pixels, stored, cv::NORM_INF), 0.0);
}

// A strip whose stream stops short, or is damaged, is refused by name.
TEST(TiffDeflateStrips, RefuseAStreamThatStopsShortOrIsDamaged) {
  const cv::Mat rows(6, 40, CV_8UC1, cv::Scalar(90));
  const Bytes whole = deflated_rows(rows.rowRange(0, 3).clone(), 6, Z_NO_FLUSH);
  Bytes short_of_a_row = deflated_rows(rows.rowRange(0, 2).clone(), 6, Z_NO_FLUSH);
  Bytes damaged = whole;
  damaged[2] |= 0x06;  // the first block's type: 3, which deflate does not have
  const struct {
    const char* name;
    Bytes strip;
    std::string refused;
  } cases[] = {
      {"two rows of three", short_of_a_row, "TIFF data cannot be decoded (Deflate strip 1 ends after 80 of its 120 bytes)"},
      {"a block of no type", damaged, "TIFF data cannot be decoded (Deflate strip 1: invalid block type)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = image_test::tiff_raw_strips(40, 6, 3, COMPRESSION_ADOBE_DEFLATE, {whole, c.strip});
    const auto header = header_reader::read(file);
    ASSERT_TRUE(header) << header.error();
    const auto pixels = header_reader::read_pixels(file, *header);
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
        const auto header = header_reader::read(file);
        ASSERT_TRUE(header) << header.error();
        ASSERT_EQ(header->unsupported, "");
        const auto pixels = header_reader::read_pixels(file, *header);
        ASSERT_TRUE(pixels) << pixels.error();
        EXPECT_EQ(cv::norm(*pixels, expected, cv::NORM_INF), 0.0);
      }
    }
  }
}

}  // namespace
