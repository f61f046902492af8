// Deflate streams held to the blocks encoders write for their rows (DeflateBlocks.h), counted alike
// for a PNG's image data and for each Deflate strip or tile of a TIFF, before libtiff inflates it.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <opencv2/core.hpp>
#include <span>
#include <string>
#include <vector>

#include "DeflateBlocks.h"
#include "TiffFiles.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace header_reader = vorantel::image_header;
namespace detail = vorantel::image_header::detail;

// `rows` deflated by zlib at `level` (memory level 8, every writer's default), `flush` after each row.
Bytes deflated_rows(const cv::Mat& rows, int level, int flush) {
  z_stream stream{};
  deflateInit(&stream, level);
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

// Two blocks a row, one for each 1,024 bytes, and 16 more.
TEST(DeflateBlocks, AreBoundedByTheRows) {
  const struct {
    std::uint64_t rows, bytes, limit;
  } cases[] = {
      {1, 1, 18},
      {4, 1023, 24},
      {16, 4096 * 16, 32 + 64 + 16},
      {8192, 8192 * 8192, 16384 + 65536 + 16},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::deflate_block_limit(c.rows, c.bytes), c.limit) << c.rows;
}

// What encoders write stays within the limit: zlib at each level, on noise (stored or barely coded,
// a block for each 16 KB) and on smooth rows, with no flush and with each flush a writer may use after
// every row. Fed whole and in pieces of 7 bytes, the count is the same.
TEST(DeflateBlocks, EncodersStayWithinTheLimit) {
  cv::RNG random(11);
  cv::Mat noise(40, 3000, CV_8UC1);
  random.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat smooth(40, 3000, CV_8UC1);
  for (int y = 0; y < smooth.rows; ++y) {
    for (int x = 0; x < smooth.cols; ++x) smooth.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>((x / 16 + y) % 256);
  }
  const std::uint64_t bytes = noise.total();
  const std::uint64_t limit = detail::deflate_block_limit(40, bytes);
  for (const cv::Mat* rows : {&noise, &smooth}) {
    for (int level = 1; level <= 9; ++level) {
      for (const int flush : {Z_NO_FLUSH, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH}) {
        SCOPED_TRACE((rows == &noise ? "noise" : "smooth") + std::string(", level ") + std::to_string(level) +
                     ", flush " + std::to_string(flush));
        const Bytes stream = deflated_rows(*rows, level, flush);
        const std::uint64_t whole = detail::deflate_blocks(stream, bytes, limit);
        EXPECT_LE(whole, limit);
        if (flush != Z_NO_FLUSH) {
          EXPECT_GE(whole, 2 * 39u);  // each flush ends a block, and zlib's marker another
        }
        detail::DeflateBlockCount pieces(bytes, limit);
        for (std::size_t at = 0; at < stream.size() && pieces.feed(std::span(stream).subspan(at).first(
                                                           std::min<std::size_t>(7, stream.size() - at)));) {
          at += 7;
        }
        EXPECT_EQ(pieces.blocks(), whole);
      }
    }
  }
}

// The count stops one block past the limit, however many more the stream holds, and stops once the
// bytes are given, whatever follows them.
TEST(DeflateBlocks, CountStopsOnceSettled) {
  const Bytes raw(100, 7);
  const Bytes behind = image_test::zlib_behind_empty_blocks(raw, 1000);
  EXPECT_EQ(detail::deflate_blocks(behind, raw.size(), 20), 21u);
  EXPECT_EQ(detail::deflate_blocks(behind, raw.size(), 5000), 1001u);
  // The block that gives the last byte counts, its end read or not.
  EXPECT_EQ(detail::deflate_blocks(behind, 50, 5000), 1001u);
  EXPECT_EQ(detail::deflate_blocks(behind, 0, 5000), 0u);
}

std::string blocks_refusal(const char* kind, std::uint64_t index, std::uint64_t limit) {
  return std::string("Deflate ") + kind + " " + std::to_string(index) + " takes more than " +
         std::to_string(limit) + " deflate blocks to give its pixels";
}

// A strip or tile whose rows stand behind empty deflate blocks (10 bits each, well within its size
// bound): read while its blocks, its rows' own included, are within the limit; refused by name one
// block beyond, whichever strip or tile it is, in either Deflate code.
TEST(TiffDeflateBlocks, RefusesAStripOrTileInMoreBlocksThanItsRowsNeed) {
  cv::Mat image(32, 16, CV_8UC1);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(x * 13 + y * 7);
  }
  const struct {
    const char* name;
    std::uint16_t compression;
    bool tiled;
    std::size_t chunk;  // the one behind empty blocks
  } cases[] = {
      {"first strip", COMPRESSION_ADOBE_DEFLATE, false, 0},
      {"a later strip (old code)", COMPRESSION_DEFLATE, false, 3},
      {"last strip, of the rows left", COMPRESSION_ADOBE_DEFLATE, false, 4},
      {"a later tile", COMPRESSION_ADOBE_DEFLATE, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Strips of 7 rows (the last of 4), or tiles of 16x16.
    const int rows = c.tiled ? 16 : 7;
    const auto file_with = [&](std::size_t empty_blocks) {
      std::vector<Bytes> chunks;
      for (int y = 0; y < image.rows; y += rows) {
        const cv::Mat part = image.rowRange(y, std::min(image.rows, y + rows)).clone();
        const Bytes raw(part.datastart, part.dataend);
        chunks.push_back(chunks.size() == c.chunk ? image_test::zlib_behind_empty_blocks(raw, empty_blocks)
                                                  : deflated_rows(part, 6, Z_NO_FLUSH));
      }
      return c.tiled ? image_test::tiff_raw_tiles(16, 32, 16, c.compression, chunks)
                     : image_test::tiff_raw_strips(16, 32, 7, c.compression, chunks);
    };
    const int chunk_rows = c.tiled ? 16 : std::min(rows, image.rows - static_cast<int>(c.chunk) * rows);
    const std::uint64_t limit = detail::deflate_block_limit(chunk_rows, 16 * chunk_rows);
    // The rows' own stored block is the last one counted.
    const Bytes within = file_with(limit - 1);
    const auto header = header_reader::read(within);
    ASSERT_TRUE(header) << header.error();
    ASSERT_EQ(header->unsupported, "");
    const auto pixels = header_reader::read_pixels(within, *header);
    ASSERT_TRUE(pixels) << pixels.error();
    EXPECT_EQ(cv::norm(*pixels, image, cv::NORM_INF), 0.0);

    const Bytes beyond = file_with(limit);
    const auto beyond_header = header_reader::read(beyond);
    ASSERT_TRUE(beyond_header) << beyond_header.error();
    ASSERT_EQ(beyond_header->unsupported, "");
    const auto refused = header_reader::read_pixels(beyond, *beyond_header);
    EXPECT_EQ(refused ? "read" : refused.error(), blocks_refusal(c.tiled ? "tile" : "strip", c.chunk, limit));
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
  // Four tiles of 16x16, each within its own 48: 2 x 16 + 1,024 / 1,024 + 16 + 2 x 4 for the image.
  const std::uint64_t image_limit = 57;
  const auto tiles_behind = [&](std::vector<std::size_t> empty_blocks) {
    std::vector<Bytes> tiles;
    for (int x = 0; x < image.cols; x += 16) {
      const cv::Mat tile = image.colRange(x, x + 16).clone();
      tiles.push_back(image_test::zlib_behind_empty_blocks(Bytes(tile.datastart, tile.dataend),
                                                           empty_blocks[tiles.size()]));
    }
    return image_test::tiff_raw_tiles(64, 16, 16, COMPRESSION_ADOBE_DEFLATE, tiles);
  };
  const auto read = [](const Bytes& file) -> std::expected<cv::Mat, std::string> {
    const auto header = header_reader::read(file);
    if (!header) return std::unexpected("header: " + header.error());
    return header_reader::read_pixels(file, *header);
  };
  // Each tile's own stored block counts with its empty ones.
  const auto within = read(tiles_behind({13, 13, 13, 14}));
  ASSERT_TRUE(within) << within.error();
  EXPECT_EQ(cv::norm(*within, image, cv::NORM_INF), 0.0);
  const auto beyond = read(tiles_behind({13, 13, 13, 15}));
  EXPECT_EQ(beyond ? "read" : beyond.error(), "Deflate tiles up to tile 3 take more than " +
                                                  std::to_string(image_limit) +
                                                  " deflate blocks to give the image's pixels");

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

}  // namespace
