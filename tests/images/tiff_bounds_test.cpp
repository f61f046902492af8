// Each coding's bound on the bytes of a TIFF strip or tile: pinned as figures worked out from the
// coding by hand, and held against the real encoders at their worst (libtiff's, which tiffcp,
// Pillow, ImageMagick and GraphicsMagick call): what they write is read, a strip one byte past the
// bound is refused by name.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "TiffChunks.h"
#include "TiffFiles.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using image_test::tiff_file;
using image_test::TiffWriting;
namespace header_reader = vorantel::image_header;
namespace detail = vorantel::image_header::detail;

// Widening or narrowing any bound changes one of these figures. A strip of `raw` decoded bytes in
// `rows` rows of `width` pixels of `samples` samples of `bits` bits.
TEST(TiffBounds, EachCodingsBoundIsItsWorstCase) {
  const struct {
    const char* coding;
    std::uint16_t compression;
    std::uint64_t raw, width, rows, samples, bits;
    std::uint64_t bound;
  } cases[] = {
      // Each byte a literal of one behind its header byte: 2 x raw.
      {"PackBits", COMPRESSION_PACKBITS, 64, 8, 8, 1, 8, 128},
      {"PackBits", COMPRESSION_PACKBITS, 7680, 640, 12, 1, 8, 15360},
      {"PackBits", COMPRESSION_PACKBITS, 11520, 1920, 1, 3, 16, 23040},
      {"PackBits", COMPRESSION_PACKBITS, 131072, 2048, 64, 1, 8, 262144},
      // 12 bits for each byte, a Clear each 256 bytes, a first Clear and EndOfInformation:
      // 12 x (64 + 0 + 3) = 804 bits, 12 x (7680 + 30 + 3) = 92,556 bits, 12 x (131072 + 512 + 3).
      {"LZW", COMPRESSION_LZW, 64, 8, 8, 1, 8, 101},
      {"LZW", COMPRESSION_LZW, 7680, 640, 12, 1, 8, 11570},
      {"LZW", COMPRESSION_LZW, 131072, 2048, 64, 1, 8, 197381},
      // 420 bytes for each 8x8 block (a 16-bit code and 11 bits for the DC difference, 63 x (16 + 10)
      // for the AC ones: 209 bytes, each stuffed, and a restart marker), 16 blocks a 32x32 MCU and a
      // component, and 4,096 bytes of markers: 16 x 420 + 4096; 20 MCUs x 16 x 3 x 420 + 4096. 12-bit
      // samples: 16 + 15 + 63 x (16 + 14) bits, 484 bytes a block.
      {"JPEG", COMPRESSION_JPEG, 64, 8, 8, 1, 8, 10816},
      {"JPEG", COMPRESSION_JPEG, 30720, 640, 16, 3, 8, 407296},
      {"JPEG", COMPRESSION_JPEG, 64, 8, 8, 1, 12, 11840},
      // zstd's own bound: raw + raw / 256, and (128 KiB - raw) / 2048 below 128 KiB.
      {"Zstandard", COMPRESSION_ZSTD, 64, 8, 8, 1, 8, 127},
      {"Zstandard", COMPRESSION_ZSTD, 7680, 640, 12, 1, 8, 7770},
      {"Zstandard", COMPRESSION_ZSTD, 131072, 2048, 64, 1, 8, 131584},
      // liblzma's own bound: raw, 3 bytes a 64 KiB chunk and an end byte, to a multiple of 4, 92
      // bytes of block headers and check, 48 of stream header, index and footer.
      {"LZMA", COMPRESSION_LZMA, 64, 8, 8, 1, 8, 208},
      {"LZMA", COMPRESSION_LZMA, 7680, 640, 12, 1, 8, 7824},
      {"LZMA", COMPRESSION_LZMA, 131072, 2048, 64, 1, 8, 131220},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.coding) + " of " + std::to_string(c.raw) + " bytes");
    EXPECT_EQ(detail::compressed_bound(c.compression, c.raw, c.width, c.rows, c.samples, c.bits), c.bound);
  }
}

// Bytes of noise upscaled 5:3 by the nearest neighbour, as samples of `type` (16-bit ones and
// channels taking the bytes in turn): pairs and singles of each byte, the 2-byte repeats libtiff's
// PackBits encoder breaks its literals at.
cv::Mat upscaled_noise(int cols, int rows, int type, cv::RNG& random) {
  const int row_bytes = cols * static_cast<int>(CV_ELEM_SIZE(type));
  cv::Mat noise((rows * 3 + 4) / 5, (row_bytes * 3 + 4) / 5, CV_8UC1);
  random.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat upscaled;
  cv::resize(noise, upscaled, cv::Size(row_bytes, rows), 0, 0, cv::INTER_NEAREST);
  return cv::Mat(rows, cols, type, upscaled.data).clone();
}

// Noise of `levels` levels spread over 8-bit samples: an equal neighbour every `levels` bytes.
cv::Mat few_level_noise(int cols, int rows, int type, int levels, cv::RNG& random) {
  cv::Mat noise(rows, cols, type);
  random.fill(noise, cv::RNG::UNIFORM, 0, levels);
  return noise * (255 / (levels - 1));
}

cv::Mat uniform_noise(int cols, int rows, int type, cv::RNG& random) {
  cv::Mat noise(rows, cols, type);
  random.fill(noise, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536);
  return noise;
}

// A horizontal 8-bit grey ramp with Gaussian grain of sigma 3: a scan with a film's grain.
cv::Mat grainy_ramp(int cols, int rows, cv::RNG& random) {
  cv::Mat ramp(rows, cols, CV_32F);
  for (int x = 0; x < cols; ++x) ramp.col(x).setTo(255.0 * x / (cols - 1));
  cv::Mat grain(rows, cols, CV_32F);
  random.fill(grain, cv::RNG::NORMAL, 0, 3);
  cv::Mat grey;
  cv::Mat(ramp + grain).convertTo(grey, CV_8U);
  return grey;
}

// `stored` (the file's samples in their order) as the reader hands it on: colour as BGR, grey and
// alpha as BGRA.
cv::Mat as_read(const cv::Mat& stored) {
  cv::Mat out;
  if (stored.channels() == 3) {
    cv::cvtColor(stored, out, cv::COLOR_RGB2BGR);
  } else if (stored.channels() == 2) {
    std::vector<cv::Mat> grey_alpha;
    cv::split(stored, grey_alpha);
    cv::merge(std::vector<cv::Mat>{grey_alpha[0], grey_alpha[0], grey_alpha[0], grey_alpha[1]}, out);
  } else {
    out = stored;
  }
  return out;
}

// The largest strip or tile of `file` (classic little-endian, from libtiff).
std::uint32_t largest_chunk(const Bytes& file, bool tiled) {
  const auto counts = image_test::entry_values(file, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS).values;
  return counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
}

// The file is read, every pixel as written (JPEG: its size and channels).
void expect_read(const Bytes& file, const cv::Mat& written, bool lossy) {
  const auto header = header_reader::read(file);
  ASSERT_TRUE(header) << header.error();
  ASSERT_EQ(header->unsupported, "");
  const auto pixels = header_reader::read_pixels(file, *header);
  ASSERT_TRUE(pixels) << pixels.error();
  const cv::Mat expected = as_read(written);
  ASSERT_EQ(pixels->size(), expected.size());
  ASSERT_EQ(pixels->type(), expected.type());
  if (!lossy) {
    EXPECT_EQ(cv::norm(*pixels, expected, cv::NORM_INF), 0.0);
  }
}

// libtiff's PackBits encoder, as the writers that call it lay their files out, on the data that
// takes it furthest (upscaled noise: 1.2 bytes a byte), and on grain and few-level noise: each
// file is read, most of them past raw + raw / 128 + rows + 1, what typical pictures stay within.
TEST(TiffBounds, PackBitsOfLibtiffAtItsWorstIsRead) {
  cv::RNG random(11);
  const cv::Mat upscaled = upscaled_noise(2048, 64, CV_8UC1, random);
  const struct {
    const char* name;
    cv::Mat image;
    TiffWriting how;
    std::uint32_t beyond;  // raw + raw / 128 + rows + 1, where this data takes libtiff past it at any grain; else 0
  } cases[] = {
      // tiffcp's 8 KiB strips of 12 rows, a few bytes either side of 7680 + 60 + 12 + 1.
      {"grainy ramp, 12-row strips", grainy_ramp(640, 480, random), {.rows_per_strip = 12}, 0},
      // tiffcp, Pillow, ImageMagick and GraphicsMagick: 16-, 32- and 64-row strips.
      {"upscaled noise, 16-row strips", upscaled, {.rows_per_strip = 16}, 33041},
      {"upscaled noise, 32-row strips", upscaled, {.rows_per_strip = 32}, 66081},
      {"upscaled noise, one strip", upscaled, {.rows_per_strip = 64}, 132161},
      // Either side of 131072 + 1024 + 64 + 1.
      {"six-level noise, one strip", few_level_noise(2048, 64, CV_8UC1, 6, random), {.rows_per_strip = 64}, 0},
      // 16-bit RGB, a row a strip: 11520 + 90 + 1 + 1.
      {"16-bit RGB upscaled noise", upscaled_noise(1920, 16, CV_16UC3, random), {.rows_per_strip = 1}, 11612},
      // 16-bit grey and alpha: 64 rows of 8192 bytes, 16 rows of 64 bytes.
      {"16-bit grey and alpha in strips", upscaled_noise(2048, 64, CV_16UC2, random), {.rows_per_strip = 64}, 528449},
      {"16-bit grey and alpha in tiles", upscaled_noise(256, 64, CV_16UC2, random), {.tile = 16}, 1049},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TiffWriting how = c.how;
    how.compression = COMPRESSION_PACKBITS;
    const Bytes file = tiff_file(c.image, how);
    if (c.beyond != 0) {
      EXPECT_GT(largest_chunk(file, how.tile != 0), c.beyond);
    }
    expect_read(file, c.image, false);
  }
}

// Each other coding's encoder in libtiff at its worst, each file read: LZW on noise (a code a byte,
// up to 12 bits), JPEG at quality 100 with no chroma subsampling on noise of two levels (the largest
// coefficients), Zstandard and LZMA on noise (stored at any level).
TEST(TiffBounds, OtherCodingsOfLibtiffAtTheirWorstAreRead) {
  cv::RNG random(13);
  const TiffWriting lzw{.compression = COMPRESSION_LZW, .rows_per_strip = 64};
  const TiffWriting lzw_tiles{.compression = COMPRESSION_LZW, .tile = 64};
  const TiffWriting jpeg{.compression = COMPRESSION_JPEG, .rows_per_strip = 64, .jpeg_quality = 100};
  const TiffWriting zstd{.compression = COMPRESSION_ZSTD, .rows_per_strip = 64};
  const TiffWriting lzma{.compression = COMPRESSION_LZMA, .rows_per_strip = 64};
  const struct {
    const char* name;
    cv::Mat image;
    TiffWriting how;
    // How far past the decoded bytes the encoder goes on this data, in thousandths: the data is its worst.
    std::uint32_t at_least_permille;
  } cases[] = {
      {"LZW, grey", uniform_noise(256, 64, CV_8UC1, random), lzw, 1360},
      {"LZW, 16-bit RGB tiles", uniform_noise(64, 64, CV_16UC3, random), lzw_tiles, 1360},
      {"JPEG, grey", few_level_noise(64, 64, CV_8UC1, 2, random), jpeg, 1850},
      {"JPEG, RGB", few_level_noise(64, 64, CV_8UC3, 2, random), jpeg, 1850},
      {"Zstandard", uniform_noise(256, 64, CV_8UC1, random), zstd, 1000},
      {"LZMA", uniform_noise(256, 64, CV_8UC1, random), lzma, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (TIFFIsCODECConfigured(c.how.compression) == 0) continue;
    const Bytes file = tiff_file(c.image, c.how);
    const std::uint64_t raw = c.image.total() * c.image.elemSize();
    EXPECT_GE(largest_chunk(file, c.how.tile != 0) * 1000, raw * c.at_least_permille);
    expect_read(file, c.image, c.how.compression == COMPRESSION_JPEG);
  }
}

// `strip` grown to `size` bytes as its coding allows, decoding as before: PackBits no-ops ahead of
// it, a comment after a JPEG's start of image, a skippable Zstandard frame after it; bytes after
// LZW's EndOfInformation and LZMA's stream end, which the decoders never read.
Bytes grown(std::uint16_t compression, Bytes strip, std::size_t size) {
  const std::size_t pad = size - strip.size();
  if (compression == COMPRESSION_PACKBITS) {
    strip.insert(strip.begin(), pad, 0x80);
  } else if (compression == COMPRESSION_JPEG) {
    const auto length = static_cast<std::uint16_t>(pad - 2);
    Bytes comment = {0xff, 0xfe, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xff)};
    comment.resize(pad, ' ');
    strip.insert(strip.begin() + 2, comment.begin(), comment.end());
  } else if (compression == COMPRESSION_ZSTD) {
    const auto length = static_cast<std::uint32_t>(pad - 8);
    for (const std::uint32_t word : {0x184d2a50u, length}) {  // the magic number, then the frame's length
      for (int shift = 0; shift < 32; shift += 8) strip.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    strip.resize(size, 0);
  } else {
    strip.resize(size, 0);
  }
  return strip;
}

// `file` (one strip, from libtiff) with its strip moved to the end and grown to `size` bytes.
Bytes with_strip_grown(const Bytes& file, std::uint16_t compression, std::size_t size) {
  const std::uint32_t at = image_test::entry_values(file, TIFFTAG_STRIPOFFSETS).values.at(0);
  const std::uint32_t count = image_test::entry_values(file, TIFFTAG_STRIPBYTECOUNTS).values.at(0);
  const Bytes strip = grown(compression, Bytes(file.begin() + at, file.begin() + at + count), size);
  Bytes moved = image_test::with_entry_values(file, TIFFTAG_STRIPOFFSETS, {static_cast<std::uint32_t>(file.size())});
  moved = image_test::with_entry_values(moved, TIFFTAG_STRIPBYTECOUNTS, {static_cast<std::uint32_t>(size)});
  moved.insert(moved.end(), strip.begin(), strip.end());
  return moved;
}

// A strip of each coding grown to its bound is read as before; a byte more and it is refused by
// name. 64x64 8-bit grey in one strip: 4,096 bytes of pixels.
TEST(TiffBounds, AStripPastItsBoundIsRefused) {
  cv::RNG random(17);
  const struct {
    const char* coding;
    std::uint16_t compression;
    cv::Mat image;
    std::uint64_t bound;
  } cases[] = {
      {"PackBits", COMPRESSION_PACKBITS, upscaled_noise(64, 64, CV_8UC1, random), 8192},
      // 12 x (4096 + 16 + 3) bits.
      {"LZW", COMPRESSION_LZW, uniform_noise(64, 64, CV_8UC1, random), 6173},
      // 4 MCUs of 32x32: 4 x 16 x 420 + 4096.
      {"JPEG", COMPRESSION_JPEG, few_level_noise(64, 64, CV_8UC1, 2, random), 30976},
      // 4096 + 16 + 62.
      {"Zstandard", COMPRESSION_ZSTD, uniform_noise(64, 64, CV_8UC1, random), 4174},
      // 4096 + 3 + 1, then 92 and 48.
      {"LZMA", COMPRESSION_LZMA, uniform_noise(64, 64, CV_8UC1, random), 4240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coding);
    if (TIFFIsCODECConfigured(c.compression) == 0) continue;
    const Bytes file = tiff_file(c.image, {.compression = c.compression,
                                           .rows_per_strip = 64,
                                           .jpeg_quality = c.compression == COMPRESSION_JPEG ? 100 : 0});
    const auto header = header_reader::read(file);
    ASSERT_TRUE(header) << header.error();
    const auto as_written = header_reader::read_pixels(file, *header);
    ASSERT_TRUE(as_written) << as_written.error();

    const Bytes at_bound = with_strip_grown(file, c.compression, c.bound);
    const auto at_bound_header = header_reader::read(at_bound);
    ASSERT_TRUE(at_bound_header) << at_bound_header.error();
    EXPECT_EQ(at_bound_header->unsupported, "");
    const auto at_bound_pixels = header_reader::read_pixels(at_bound, *at_bound_header);
    ASSERT_TRUE(at_bound_pixels) << at_bound_pixels.error();
    EXPECT_EQ(cv::norm(*at_bound_pixels, *as_written, cv::NORM_INF), 0.0);

    const auto past = header_reader::read(with_strip_grown(file, c.compression, c.bound + 1));
    ASSERT_TRUE(past) << past.error();
    EXPECT_EQ(past->unsupported, std::string(c.coding) + " strip 0 of " + std::to_string(c.bound + 1) +
                                     " bytes, more than the " + std::to_string(c.bound) + " its pixels can need");
  }
}

}  // namespace
