// TextureInput on PoCL: images made here with OpenCV's encoder, decoded back into textures.
#include "ImageHeaders.h"
#include "JpegFiles.h"
#include "LutTestSupport.h"
#include "TiffFiles.h"
#include "vorantel/gpu/ImageDecode.h"
#include "vorantel/gpu/TextureInput.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <dlfcn.h>
#include <zlib.h>

#include <gmock/gmock.h>

#include <atomic>

namespace {

// What zlib's inflate has given out since the program started, whichever library called it.
std::atomic<std::uint64_t> inflated_bytes{0};

}  // namespace

// zlib's inflate, counted: the program exports its symbols, so libpng's calls land here.
extern "C" int inflate(z_streamp stream, int flush) {
  using Inflate = int (*)(z_streamp, int);
  static const auto next = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "inflate"));
  const uInt room = stream->avail_out;
  const int result = next(stream, flush);
  inflated_bytes += room - stream->avail_out;
  return result;
}

namespace vorantel {
namespace {

using image_test::ChunkPlace;
using image_test::deflated_letters;
using image_test::jpeg_behind_stuffed_zero;
using image_test::jpeg_header;
using image_test::jpeg_repeating_scan;
using image_test::jpeg_scan_starts;
using image_test::png_chunk;
using image_test::png_encoded;
using image_test::png_header;
using image_test::png_with_chunks;
using image_test::tiff_directory;
using image_test::tiff_file;
using image_test::tiff_with_width_out_of_line;
using lut_test::Volume;

std::vector<std::uint8_t> encode(const cv::Mat& image, const char* extension) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes));
  return bytes;
}

struct ImageCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  int code;             // expected error code
  std::string message;  // expected text ("" = not checked)
  int width, height;    // texture made on success
  std::array<float, 4> first_texel;
};

// A flat grey 8x8 progressive JPEG: six scans, the fourth a refinement of every AC coefficient.
std::vector<std::uint8_t> progressive_grey() {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC1, cv::Scalar(128)), bytes, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  return bytes;
}

// A flat grey 8x8 colour JPEG in a sequential scan for each component: three scans.
std::vector<std::uint8_t> grey_in_scans_apart() {
  return image_test::jpeg_written(std::vector<std::uint8_t>(8 * 8 * 3, 128), 8, 8, 3, {.scans_apart = true});
}

// A TIFF of `stored` (one strip, rows as in memory) with the given Orientation, written by hand:
// OpenCV's encoder writes no orientation.
std::vector<std::uint8_t> tiff_of(const cv::Mat& stored, std::uint32_t orientation) {
  const std::uint32_t format = stored.depth() == CV_32F ? 3 : 1;
  return image_test::tiff_directory({{256, static_cast<std::uint32_t>(stored.cols)},
                                     {257, static_cast<std::uint32_t>(stored.rows)},
                                     {258, static_cast<std::uint32_t>(8 * stored.elemSize1())},
                                     {274, orientation},
                                     {339, format}},
                                    {.data = std::vector<std::uint8_t>(stored.datastart, stored.dataend)});
}

std::vector<ImageCase> image_cases() {
  std::vector<ImageCase> cases;
  // 8-bit opaque white RGB: 255 / 256 everywhere, alpha included.
  cases.push_back({"png_rgb8_white", encode(cv::Mat(3, 5, CV_8UC3, cv::Scalar(255, 255, 255)), ".png"), 0, "", 5, 3,
                   {0.99609375f, 0.99609375f, 0.99609375f, 0.99609375f}});
  // 16-bit grey: sample / 65536, alpha 65535 / 65536.
  cases.push_back({"png_grey16", encode(cv::Mat(2, 4, CV_16UC1, cv::Scalar(32768)), ".png"), 0, "", 4, 2,
                   {0.5f, 0.5f, 0.5f, 65535.0f / 65536.0f}});
  // Float BGRA TIFF: values unchanged, red and blue back in RGBA order.
  cases.push_back({"tiff_float_bgra", encode(cv::Mat(2, 2, CV_32FC4, cv::Scalar(0.25, 0.5, 1.5, 0.75)), ".tiff"), 0,
                   "", 2, 2, {1.5f, 0.5f, 0.25f, 0.75f}});
  // One pixel high: a 1D texture of its width.
  cases.push_back({"png_one_row", encode(cv::Mat(1, 7, CV_8UC3, cv::Scalar(0, 0, 128)), ".png"), 0, "", 7, 1,
                   {0.5f, 0.0f, 0.0f, 0.99609375f}});
  // Depths the conversion does not take, refused from the header; the last declares 4096x4096
  // samples of 64 bits and holds one byte: decoded, it would fail with 400.
  const std::pair<const char*, std::vector<std::uint8_t>> unconverted[] = {
      {"tiff_int16_signed", encode(cv::Mat(2, 2, CV_16SC1, cv::Scalar(-5)), ".tiff")},
      {"tiff_int8_signed", encode(cv::Mat(2, 2, CV_8SC1, cv::Scalar(-5)), ".tiff")},
      {"tiff_int32", encode(cv::Mat(2, 2, CV_32SC1, cv::Scalar(5)), ".tiff")},
      {"tiff_float64", encode(cv::Mat(2, 2, CV_64FC1, cv::Scalar(0.5)), ".tiff")},
      {"tiff_float64_header", tiff_directory({{256, 4096}, {257, 4096}, {258, 64}, {339, 3}})},
  };
  for (const auto& [name, bytes] : unconverted) {
    cases.push_back({name, bytes, 300, "Vorantel error: Image pixel depth is not supported", 0, 0, {}});
  }
  cases.push_back({"empty", {}, 400, "", 0, 0, {}});
  cases.push_back({"junk", std::vector<std::uint8_t>(64, 0x5a), 400, "", 0, 0, {}});
  auto truncated = encode(cv::Mat(64, 64, CV_8UC3, cv::Scalar(1, 2, 3)), ".png");
  truncated.resize(truncated.size() / 2);
  cases.push_back({"truncated_png", truncated, 400, "", 0, 0, {}});
  cases.push_back({"png_header_too_wide", png_header(16385, 1), 300, "Vorantel error: Image size is not supported",
                   0, 0, {}});
  cases.push_back({"png_header_too_many_pixels", png_header(16384, 4097), 300,
                   "Vorantel error: Image size is not supported", 0, 0, {}});
  cases.push_back({"jpeg_white", encode(cv::Mat(4, 6, CV_8UC3, cv::Scalar(255, 255, 255)), ".jpg"), 0, "", 6, 4,
                   {0.99609375f, 0.99609375f, 0.99609375f, 0.99609375f}});
  // The decoder walks the image once per scan, whatever the scan's size: the bound and one past it.
  // (A progression repeated is damage libjpeg warns of; a sequential scan repeated is not.)
  cases.push_back({"jpeg_100_scans", jpeg_repeating_scan(grey_in_scans_apart(), 0, 97), 0, "", 8, 8,
                   {0.5f, 0.5f, 0.5f, 0.99609375f}});
  cases.push_back({"jpeg_101_scans", jpeg_repeating_scan(grey_in_scans_apart(), 0, 98), 300,
                   "Vorantel error: Image scan count is not supported", 0, 0, {}});
  // Refused on the header: the decoder, never reached, would have failed on the missing data (400).
  cases.push_back({"jpeg_header_12000", jpeg_header(12000, 12000), 300,
                   "Vorantel error: Image size is not supported", 0, 0, {}});
  // Read as 64x64 by a walker that takes the stuffed zero for a segment.
  cases.push_back({"jpeg_behind_stuffed_zero", jpeg_behind_stuffed_zero(65500, 16000, 64, 64), 300,
                   "Vorantel error: Image size is not supported", 0, 0, {}});
  // Read as 729x729 by a reader that takes the 8-byte width in place.
  cases.push_back({"tiff_width_out_of_line", tiff_with_width_out_of_line(1000000, 729), 300,
                   "Vorantel error: Image size is not supported", 0, 0, {}});
  cases.push_back({"tiff_header_30000", tiff_directory({{256, 30000}, {257, 30000}}), 300,
                   "Vorantel error: Image size is not supported", 0, 0, {}});
  cases.push_back({"tiff_tiles_too_large", tiff_directory({{256, 64}, {257, 64}, {322, 65536}, {323, 65536}}), 300,
                   "Vorantel error: Image size is not supported", 0, 0, {}});
  // A format whose header is not read here is not decoded.
  cases.push_back({"bmp", encode(cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)), ".bmp"), 400,
                   "Vorantel error: Image could not be decoded: not a PNG, JPEG or TIFF image", 0, 0, {}});
  return cases;
}

TEST(ImageHeader, ReadsTheDeclaredSizeOfEachFormat) {
  using Bytes = std::vector<std::uint8_t>;
  const cv::Mat rgb(3, 5, CV_8UC3, cv::Scalar(1, 2, 3));
  Bytes progressive;
  ASSERT_TRUE(cv::imencode(".jpg", rgb, progressive, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  // Fill bytes and a comment segment before the frame header.
  Bytes padded = jpeg_header(7, 9);
  padded.insert(padded.begin() + 20, {0xff, 0xff, 0xfe, 0, 4, 'h', 'i'});
  const Bytes png = png_header(5, 3);
  Bytes png_checksum = png;
  png_checksum[19] ^= 1;  // the width, no longer matching the chunk's checksum
  const Bytes tiff = encode(rgb, ".tiff");
  Bytes rational_width = tiff_directory({{256, 5}, {257, 3}});
  rational_width[12] = 5;  // RATIONAL: 8 bytes, out of line at its value, 5, inside the file header
  // Compressed chunks each inflating to just under libpng's limit of 8,000,000 bytes (7.8 KB each),
  // text twice: four text chunks are allowed, five are not; eight profiles are, nine are not.
  const Bytes stream = deflated_letters(7'999'000);
  const auto chunk = [&](const char* type, Bytes prefix) {
    prefix.insert(prefix.end(), stream.begin(), stream.end());
    return png_chunk(type, prefix);
  };
  const Bytes xmp = {'X', 'M', 'L', ':', 'c', 'o', 'm', '.', 'a', 'd', 'o', 'b', 'e', '.', 'x', 'm', 'p', 0};
  const Bytes ztxt = chunk("zTXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0});
  const Bytes iccp = chunk("iCCP", {'I', 'C', 'C', 0, 0});
  Bytes prefix = xmp;
  prefix.insert(prefix.end(), {1, 0, 0, 0});  // compressed, deflate, no language, no translated keyword
  const Bytes itxt = chunk("iTXt", prefix);
  prefix[xmp.size()] = 0;  // the same bytes, not compressed: text as they stand
  const Bytes plain_itxt = chunk("iTXt", prefix);
  prefix.insert(prefix.end(), 40'000, 'x');
  const Bytes plain_xmp = png_chunk("iTXt", prefix);
  const Bytes encoded_png = encode(rgb, ".png");
  const auto with = [&](const Bytes& extra, std::size_t count, ChunkPlace place) {
    return png_with_chunks(encoded_png, extra, count, place);
  };
  const std::string inflates = "the PNG's compressed text and profile chunks may inflate to ";
  const Bytes empty = png_chunk("prVt", {});
  // What editors write: a profile, compressed and plain metadata, a few words.
  Bytes annotated = png_with_chunks(with(iccp, 1, ChunkPlace::before_image_data), itxt, 1,
                                    ChunkPlace::before_image_data);
  annotated = png_with_chunks(annotated, plain_xmp, 1, ChunkPlace::after_image_data);
  annotated = png_with_chunks(annotated, png_chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'L', 'U', 'T'}), 3,
                              ChunkPlace::after_image_data);
  struct Case {
    const char* name;
    Bytes bytes;
    std::array<std::size_t, 4> header;  // width, height, tile width, tile height
    std::string error;                  // start of the text after "Vorantel error: Image could not be decoded: "
  };
  const Case cases[] = {
      {"png", encode(rgb, ".png"), {5, 3, 0, 0}, ""},
      {"jpeg", encode(rgb, ".jpg"), {5, 3, 0, 0}, ""},
      {"progressive jpeg", progressive, {5, 3, 0, 0}, ""},
      {"tiff", tiff, {5, 3, 0, 0}, ""},
      {"float tiff", encode(cv::Mat(3, 5, CV_32FC4), ".tiff"), {5, 3, 0, 0}, ""},
      {"png header", png, {5, 3, 0, 0}, ""},
      {"png with a profile, metadata and text", annotated, {5, 3, 0, 0}, ""},
      {"png with four compressed text chunks", with(ztxt, 4, ChunkPlace::before_image_data), {5, 3, 0, 0},
       ""},
      {"png with eight profiles", with(iccp, 8, ChunkPlace::before_image_data), {5, 3, 0, 0}, ""},
      // With its header, image data and end: a million chunks.
      {"png of a million chunks", with(empty, 999'997, ChunkPlace::before_image_data), {5, 3, 0, 0}, ""},
      {"png with five plain iTXt chunks", with(plain_itxt, 5, ChunkPlace::after_image_data), {5, 3, 0, 0}, ""},
      // The decoder stops at IEND.
      {"png with chunks past its end", with(ztxt, 5, ChunkPlace::after_end), {5, 3, 0, 0}, ""},
      {"jpeg with fill and comment", padded, {7, 9, 0, 0}, ""},
      {"jpeg behind a stuffed zero", jpeg_behind_stuffed_zero(65500, 16000, 64, 64), {65500, 16000, 0, 0}, ""},
      {"big-endian tiff", tiff_directory({{256, 5}, {257, 3}}, {.big_endian = true}), {5, 3, 0, 0}, ""},
      {"bigtiff", tiff_directory({{256, 5}, {257, 3}}, {.bigtiff = true}), {5, 3, 0, 0}, ""},
      {"big-endian bigtiff", tiff_directory({{256, 5}, {257, 3}}, {.big_endian = true, .bigtiff = true}), {5, 3, 0, 0},
       ""},
      {"tiled tiff", tiff_directory({{256, 5}, {257, 3}, {322, 16}, {323, 32}}), {5, 3, 16, 32}, ""},
      {"tiled bigtiff", tiff_directory({{256, 5}, {257, 3}, {322, 16}, {323, 32}}, {.bigtiff = true}), {5, 3, 16, 32},
       ""},
      // The decoder keeps the first of two widths.
      {"width given twice", tiff_directory({{256, 5}, {257, 3}, {256, 40000}}), {5, 3, 0, 0}, ""},
      {"width out of line", tiff_with_width_out_of_line(1000000, 729), {1000000, 729, 0, 0}, ""},
      {"png cut", Bytes(png.begin(), png.begin() + 20), {}, "truncated PNG header"},
      {"png checksum", png_checksum, {}, "damaged PNG header (IHDR: CRC error)"},
      {"png empty", png_header(0, 5), {}, "damaged PNG header (Invalid IHDR data)"},
      {"jpeg scan first", {0xff, 0xd8, 0xff, 0xda, 0, 2}, {}, "damaged JPEG header (Invalid JPEG file structure: SOS"},
      {"jpeg cut", Bytes(padded.begin(), padded.begin() + 22), {}, "truncated JPEG header"},
      {"jpeg junk", {0xff, 0xd8, 0xff, 0xe0, 0, 2, 0x00, 0xc0}, {}, "truncated JPEG header"},
      {"jpeg empty", jpeg_header(5, 0), {}, "damaged JPEG header (Empty JPEG image"},
      {"jpeg beyond the decoder's limit", jpeg_header(65535, 1), {},
       "damaged JPEG header (Maximum supported image dimension is 65500 pixels)"},
      {"tiff cut", Bytes(tiff.begin(), tiff.begin() + 40), {}, "damaged TIFF header ("},
      {"tiff directory beyond", {'I', 'I', 42, 0, 0xff, 0, 0, 0}, {},
       "damaged TIFF header (image: Can not read TIFF directory"},
      {"tiff without height", tiff_directory({{256, 5}}), {}, "damaged TIFF header ("},
      {"tiff rational width", rational_width, {},
       "damaged TIFF header (tag 256's data shares bytes with the file header)"},
      {"empty", {}, {}, "not a PNG, JPEG or TIFF image"},
      {"png with a zTXt bomb", with(ztxt, 300, ChunkPlace::before_image_data), {},
       inflates + "4800000000 bytes, more than 67108864"},
      {"png with five zTXt after the image data", with(ztxt, 5, ChunkPlace::after_image_data), {},
       inflates + "80000000 bytes"},
      {"png with five compressed iTXt", with(itxt, 5, ChunkPlace::after_image_data), {},
       inflates + "80000000 bytes"},
      {"png with nine profiles", with(iccp, 9, ChunkPlace::before_image_data), {}, inflates + "72000000 bytes"},
      {"png of a chunk more", with(empty, 999'998, ChunkPlace::after_image_data), {},
       "the PNG has more than 1000000 chunks"},
      // The decoders skip the chunk, and with it libpng's check of its place.
      {"png with text before its header", image_test::png_with_text_first(encoded_png), {},
       "damaged PNG header (tEXt: missing IHDR)"},
      // libpng would allocate the declared length before finding the file short.
      {"png with a chunk past the end of the file", image_test::png_with_text_past_the_end(encoded_png), {},
       "damaged PNG header (tEXt: runs past the end of the file)"},
  };
  // The libraries' complaints come back as values, never on the console.
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = image_decode::read_header(c.bytes);
    if (!c.error.empty()) {
      ASSERT_FALSE(header);
      EXPECT_EQ(header.error().value(), 400);
      EXPECT_THAT(header.error().message(),
                  testing::StartsWith("Vorantel error: Image could not be decoded: " + c.error));
      continue;
    }
    ASSERT_TRUE(header) << header.error().message();
    EXPECT_EQ((std::array<std::size_t, 4>{header->width, header->height, header->tile_width, header->tile_height}),
              c.header);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Every scan the decoder starts is counted, wherever libjpeg's marker reader finds it: behind stray
// bytes, fill bytes, stuffed zeros or markers that stand alone; none that it skips or never reaches.
TEST(ImageHeader, CountsTheScansTheJpegDecoderStarts) {
  using Bytes = std::vector<std::uint8_t>;
  const Bytes grey = progressive_grey();
  Bytes colour;
  ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC3), colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  Bytes in_comment = grey;
  in_comment.insert(in_comment.begin() + 2, {0xff, 0xfe, 0, 6, 0xff, 0xda, 0, 8});
  Bytes thumbnail = grey;  // a whole JPEG in an application segment
  Bytes segment = {0xff, 0xe1};
  image_test::put_big_endian(segment, grey.size() + 2, 2);
  segment.insert(segment.end(), grey.begin(), grey.end());
  thumbnail.insert(thumbnail.begin() + 2, segment.begin(), segment.end());
  Bytes after_end = grey;
  after_end.insert(after_end.end(), grey.begin() + static_cast<std::ptrdiff_t>(jpeg_scan_starts(grey).front()),
                   grey.end());
  const struct {
    const char* name;
    Bytes bytes;
    std::uint64_t scans;  // as libjpeg starts them, decoding as OpenCV does
  } cases[] = {
      {"baseline", encode(cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), ".jpg"), 1},
      {"progressive colour", colour, 10},
      {"progressive grey", grey, 6},
      {"a scan repeated", jpeg_repeating_scan(grey, 3, 95), 101},
      {"behind stray bytes", jpeg_repeating_scan(grey, 1, 2, {0x12, 0x34}), 8},
      {"behind fill bytes", jpeg_repeating_scan(grey, 1, 2, {0xff, 0xff, 0xff}), 8},
      {"behind a stuffed zero", jpeg_repeating_scan(grey, 1, 2, {0xff, 0x00}), 8},
      {"behind a restart marker", jpeg_repeating_scan(grey, 1, 2, {0xff, 0xd3}), 8},
      {"behind a comment of length 0", jpeg_repeating_scan(grey, 1, 1, {0xff, 0xfe, 0, 0}), 7},
      {"inside a comment", in_comment, 6},
      {"inside a thumbnail", thumbnail, 6},
      {"after the end of image", after_end, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = image_decode::read_header(c.bytes);
    ASSERT_TRUE(header) << header.error().message();
    EXPECT_EQ(header->scans, c.scans);
  }
}

// An image of distinct samples: 8U, 16U or 32F in `channels` channels.
cv::Mat distinct_samples(int rows, int cols, int depth, int channels) {
  cv::Mat image(rows, cols, CV_MAKETYPE(depth, channels));
  cv::Mat counted(rows, cols * channels, CV_32F);
  for (int i = 0; i < counted.rows * counted.cols; ++i) {
    const float step = depth == CV_32F ? 0.25f : depth == CV_16U ? 257.0f : 1.0f;
    counted.at<float>(i) = step * static_cast<float>(i % 250) + 1.0f;
  }
  counted.reshape(channels, rows).convertTo(image, image.type());
  return image;
}

// The file's samples in the decoder's order: BGR, BGRA, and grey + alpha as BGRA.
cv::Mat in_decoder_order(const cv::Mat& stored) {
  cv::Mat image;
  switch (stored.channels()) {
    case 2: {
      image.create(stored.size(), CV_MAKETYPE(stored.depth(), 4));
      const int pairs[] = {0, 0, 0, 1, 0, 2, 1, 3};
      cv::mixChannels(&stored, 1, &image, 1, pairs, 4);
      return image;
    }
    case 3:
      cv::cvtColor(stored, image, cv::COLOR_RGB2BGR);
      return image;
    case 4:
      cv::cvtColor(stored, image, cv::COLOR_RGBA2BGRA);
      return image;
    default:
      return stored.clone();
  }
}

// The header read and the decoder skip every ancillary chunk: no compressed text or profile is
// inflated, wherever it stands; the header read inflates nothing, the decoder only the rows.
TEST(ImageHeader, InflatesNoTextOrProfileOfAPng) {
  using Bytes = std::vector<std::uint8_t>;
  const Bytes stream = deflated_letters(1'000'000);
  const auto chunk = [&](const char* type, Bytes prefix) {
    prefix.insert(prefix.end(), stream.begin(), stream.end());
    return png_chunk(type, prefix);
  };
  const Bytes plain = encode(cv::Mat(3, 5, CV_8UC3, cv::Scalar(1, 2, 3)), ".png");
  Bytes png = plain;
  for (const Bytes& compressed : {chunk("zTXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0}),
                                  chunk("iCCP", {'I', 'C', 'C', 0, 0}),
                                  chunk("iTXt", {'X', 'M', 'P', 0, 1, 0, 0, 0})}) {
    png = png_with_chunks(png, compressed, 1, ChunkPlace::before_image_data);
  }
  std::uint64_t before = inflated_bytes;
  ASSERT_TRUE(image_decode::read_header(png));
  EXPECT_EQ(inflated_bytes - before, 0u);
  cv::Mat image;
  before = inflated_bytes;
  ASSERT_FALSE(image_decode::decode(plain, image));
  const std::uint64_t rows = inflated_bytes - before;
  before = inflated_bytes;
  ASSERT_FALSE(image_decode::decode(png, image));
  EXPECT_EQ(inflated_bytes - before, rows);
}

// OpenCV's decoder in unchanged mode is the reference for clean files: every colour type and depth,
// with and without transparency, in rows and interlaced, comes out with its type, samples, channel
// order and 16-bit byte order. (Grey with transparency, which OpenCV reads without its alpha, is
// read with it: tests/images/png_test.cpp.)
TEST(ImageDecode, ReadsEveryPngLayoutAsOpenCvDoes) {
  using image_test::PngLayout;
  std::vector<PngLayout> layouts;
  for (const bool interlaced : {false, true}) {
    for (const int depth : {1, 2, 4, 8, 16}) {
      layouts.push_back({.bit_depth = depth, .colour_type = 0, .interlaced = interlaced});
    }
    for (const int depth : {1, 2, 4, 8}) {
      layouts.push_back({.bit_depth = depth, .colour_type = 3, .interlaced = interlaced});
      layouts.push_back({.bit_depth = depth, .colour_type = 3, .transparency = true, .interlaced = interlaced});
    }
    for (const int depth : {8, 16}) {
      layouts.push_back({.bit_depth = depth, .colour_type = 2, .interlaced = interlaced});
      layouts.push_back({.bit_depth = depth, .colour_type = 2, .transparency = true, .interlaced = interlaced});
      layouts.push_back({.bit_depth = depth, .colour_type = 4, .interlaced = interlaced});
      layouts.push_back({.bit_depth = depth, .colour_type = 6, .interlaced = interlaced});
    }
  }
  // Interlaced images too small for some passes.
  for (const auto& [width, height] : {std::pair{1u, 1u}, {2u, 3u}, {5u, 1u}, {1u, 6u}, {3u, 9u}}) {
    layouts.push_back({.width = width, .height = height, .bit_depth = 2, .colour_type = 3, .interlaced = true});
    layouts.push_back({.width = width, .height = height, .bit_depth = 16, .colour_type = 6, .interlaced = true});
  }
  for (const PngLayout& layout : layouts) {
    SCOPED_TRACE(testing::Message() << layout.width << "x" << layout.height << ", colour type " << layout.colour_type
                                    << ", depth " << layout.bit_depth << (layout.transparency ? ", tRNS" : "")
                                    << (layout.interlaced ? ", interlaced" : ""));
    const std::vector<std::uint8_t> bytes = png_encoded(layout);
    const cv::Mat reference = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(reference.empty());
    cv::Mat image;
    const Error error = image_decode::decode(bytes, image);
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(image.type(), reference.type());
    ASSERT_EQ(image.size(), reference.size());
    EXPECT_EQ(cv::norm(image, reference, cv::NORM_INF), 0.0);
  }
}

// The decoder stops at the last row: an image data stream that goes on with 32 KB of zeros (about
// 100 bytes of file, within what the pixels may take) inflates no further and is refused, as its
// checksum lies behind them. Rows missing from the stream are refused.
TEST(ImageDecode, InflatesAPngOnlyUpToItsLastRow) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "in rows");
    const image_test::PngLayout layout{.width = 8, .height = 8, .interlaced = interlaced};
    cv::Mat expected;
    std::uint64_t before = inflated_bytes;
    ASSERT_FALSE(image_decode::decode(png_encoded(layout), expected));
    const std::uint64_t rows = inflated_bytes - before;
    const std::vector<std::uint8_t> trailing = png_encoded(layout, {.trailing_zeros = 32 << 10});
    cv::Mat image;
    before = inflated_bytes;
    const Error refused = image_decode::decode(trailing, image);
    EXPECT_EQ(inflated_bytes - before, rows);
    EXPECT_EQ(refused.value(), 400);
    EXPECT_EQ(refused.message(), "Vorantel error: damaged PNG data (IDAT: Extra compressed data)");
  }
  cv::Mat image;
  const Error cut = image_decode::decode(image_test::png_declaring(png_encoded({.width = 8, .height = 8}), 8, 9),
                                         image);
  EXPECT_EQ(cut.value(), 400);
  EXPECT_EQ(cut.message(), "Vorantel error: PNG data cut short");
}

// Huffman codings (baseline, extended, progressive) are read; every other coding is refused by name
// from the marker that declares it, before anything is decoded.
TEST(ImageDecode, ReadsOnlyHuffmanCodedJpegs) {
  using Bytes = std::vector<std::uint8_t>;
  const Bytes baseline = encode(cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), ".jpg");
  const Bytes progressive = progressive_grey();
  const auto frame_at = [](const Bytes& jpeg) {
    for (std::size_t at = 2; at + 1 < jpeg.size(); ++at) {
      if (jpeg[at] == 0xff && (jpeg[at + 1] == 0xc0 || jpeg[at + 1] == 0xc2)) return at;
    }
    return std::size_t{0};
  };
  const auto coded_as = [&](Bytes jpeg, std::uint8_t marker) {
    jpeg.at(frame_at(jpeg) + 1) = marker;
    return jpeg;
  };
  const auto behind_start = [](Bytes jpeg, const Bytes& segment) {
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
  };
  // A hierarchy's frame: the baseline frame header under the DHP marker.
  const auto frame = baseline.begin() + static_cast<std::ptrdiff_t>(frame_at(baseline));
  Bytes dhp(frame, frame + 2 + (frame[2] << 8 | frame[3]));
  dhp[1] = 0xde;
  const struct {
    const char* name;
    Bytes bytes;
    std::string refused;  // what the refusal names; empty: read
  } cases[] = {
      {"baseline", baseline, ""},
      {"extended", coded_as(baseline, 0xc1), ""},
      {"progressive", progressive, ""},
      {"lossless", coded_as(baseline, 0xc3), "lossless JPEG (SOF3)"},
      {"hierarchical", coded_as(baseline, 0xc5), "hierarchical JPEG (SOF5)"},
      {"arithmetic", coded_as(baseline, 0xc9), "arithmetic-coded JPEG (SOF9)"},
      {"progressive arithmetic", coded_as(progressive, 0xca), "arithmetic-coded JPEG (SOF10)"},
      {"lossless arithmetic", coded_as(baseline, 0xcb), "arithmetic-coded JPEG (SOF11)"},
      {"hierarchical arithmetic", coded_as(baseline, 0xcf), "hierarchical JPEG (SOF15)"},
      {"arithmetic conditioning", behind_start(baseline, {0xff, 0xcc, 0, 4, 0x00, 0x10}),
       "arithmetic-coded JPEG (DAC)"},
      {"hierarchy", behind_start(baseline, dhp), "hierarchical JPEG (DHP)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat image;
    const Error error = image_decode::decode(c.bytes, image);
    if (c.refused.empty()) {
      EXPECT_FALSE(error) << error.message();
      EXPECT_EQ(image.size(), cv::Size(8, 8));
      continue;
    }
    EXPECT_EQ(error.value(), 300);
    EXPECT_EQ(error.message(), "Vorantel error: Image variant is not supported: " + c.refused);
  }
}

// Pixels come in stored order at the header's size, as for PNG and JPEG, whatever the Orientation
// tag says: also in tiles, more than one across and down, those at the edges clipped.
TEST(ImageDecode, GivesTiffPixelsInStoredOrder) {
  for (const int depth : {CV_8U, CV_16U, CV_32F}) {
    cv::Mat stored(2, 3, CV_MAKETYPE(depth, 1));
    for (int i = 0; i < 6; ++i) stored.reshape(1, 1).col(i).setTo(i + 1);
    for (std::uint32_t orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << ", orientation " << orientation);
      cv::Mat image;
      ASSERT_FALSE(image_decode::decode(tiff_of(stored, orientation), image));
      ASSERT_EQ(image.size(), stored.size());
      EXPECT_EQ(cv::norm(image, stored, cv::NORM_INF), 0.0);
    }
  }
  for (const auto& [depth, channels] : {std::pair{CV_8U, 4}, {CV_16U, 1}, {CV_32F, 3}, {CV_16U, 2}}) {
    const cv::Mat stored = distinct_samples(20, 40, depth, channels);  // 3 tiles across, 2 down
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(testing::Message() << "tiles, depth " << depth << ", " << channels << " channels, orientation "
                                      << orientation);
      cv::Mat image;
      const auto error = image_decode::decode(
          tiff_file(stored, {.compression = COMPRESSION_LZW, .orientation = orientation, .tile = 16}), image);
      ASSERT_FALSE(error) << error.message();
      const cv::Mat expected = in_decoder_order(stored);
      ASSERT_EQ(image.size(), expected.size());
      ASSERT_EQ(image.type(), expected.type());
      EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
    }
  }
}

// Every accepted coding, depth, channel count and planar configuration, in strips of two rows: the
// samples as written, in the decoder's channel order; grey + alpha keeps its alpha and its depth.
// OpenCV's decoder agrees where it reads them right: planes together, no grey + alpha, and no 8-bit
// RGBA, which it reads through libtiff's RGBA interface, premultiplying colour by alpha.
TEST(ImageDecode, ReadsEveryAcceptedTiffLayout) {
  const struct {
    const char* name;
    std::uint16_t compression;
    bool predictor;
  } codings[] = {{"none", COMPRESSION_NONE, false},
                 {"LZW", COMPRESSION_LZW, true},
                 {"Adobe Deflate", COMPRESSION_ADOBE_DEFLATE, true},
                 {"Deflate", COMPRESSION_DEFLATE, false},
                 {"PackBits", COMPRESSION_PACKBITS, false},
                 {"Zstandard", COMPRESSION_ZSTD, true},
                 {"LZMA", COMPRESSION_LZMA, true}};
  for (const int depth : {CV_8U, CV_16U, CV_32F}) {
    for (const int channels : {1, 2, 3, 4}) {
      const cv::Mat stored = distinct_samples(5, 7, depth, channels);
      const cv::Mat expected = in_decoder_order(stored);
      for (const auto& coding : codings) {
        for (const bool separate : {false, true}) {
          SCOPED_TRACE(testing::Message() << coding.name << ", depth " << depth << ", " << channels << " channels"
                                          << (separate ? ", planes apart" : ""));
          const std::uint16_t predictor = !coding.predictor ? PREDICTOR_NONE
                                          : depth == CV_32F ? PREDICTOR_FLOATINGPOINT
                                                            : PREDICTOR_HORIZONTAL;
          const auto bytes = tiff_file(
              stored, {.compression = coding.compression, .predictor = predictor, .separate_planes = separate});
          cv::Mat image;
          const auto error = image_decode::decode(bytes, image);
          ASSERT_FALSE(error) << error.message();
          ASSERT_EQ(image.type(), expected.type());
          EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
          if (channels == 2 || separate || (depth == CV_8U && channels == 4)) continue;
          const cv::Mat oracle = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
          ASSERT_EQ(oracle.type(), image.type());
          EXPECT_EQ(cv::norm(image, oracle, cv::NORM_INF), 0.0);
        }
      }
    }
  }
}

// Codings, photometric interpretations and layouts that are not read are refused from the header,
// named, before anything is decoded. The JBIG strip's own header declares 2^31 x 2^31 pixels: its
// decoder would abort the process. Lab's samples would pass for RGB ones.
TEST(ImageDecode, RefusesTiffVariantsByName) {
  const cv::Mat colour(8, 8, CV_8UC3, cv::Scalar(50, 60, 70));
  const auto progressive = progressive_grey();
  const auto progressive_jpeg_tiff =
      tiff_directory({{256, 8}, {257, 8}, {259, COMPRESSION_JPEG}}, {.data = progressive});
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string variant;
  } cases[] = {
      {"WebP", tiff_directory({{256, 4}, {257, 4}, {259, 50001}}), "WebP compression (50001)"},
      {"JBIG", image_test::tiff_jbig_declaring(0x80000000u, 0x80000000u), "JBIG compression (34661)"},
      {"unknown compression", tiff_directory({{256, 4}, {257, 4}, {259, 12345}}), "compression 12345"},
      {"progressive JPEG in TIFF", progressive_jpeg_tiff, "progressive JPEG (SOF2) in a strip"},
      {"CIELab", tiff_file(colour, {.photometric = PHOTOMETRIC_CIELAB}), "CIELab photometric interpretation (8)"},
      {"MinIsWhite", tiff_directory({{256, 4}, {257, 4}, {262, 0}}), "MinIsWhite photometric interpretation (0)"},
      {"CMYK", tiff_directory({{256, 4}, {257, 4}, {262, 5}, {277, 4}}),
       "separated (CMYK) photometric interpretation (5)"},
      {"1-bit", tiff_directory({{256, 4}, {257, 4}, {258, 1}}), "1-bit integer samples"},
      {"12-bit", tiff_directory({{256, 4}, {257, 4}, {258, 12}}), "12-bit integer samples"},
      {"32-bit integer", tiff_directory({{256, 4}, {257, 4}, {258, 32}}), "32-bit integer samples"},
      {"half float", tiff_directory({{256, 4}, {257, 4}, {258, 16}, {339, 3}}), "16-bit float samples"},
      {"grey with two extra samples", tiff_directory({{256, 4}, {257, 4}, {277, 3}}), "3 samples a pixel for grey"},
      {"RGB with two extra samples", tiff_directory({{256, 4}, {257, 4}, {262, 2}, {277, 5}}),
       "5 samples a pixel for RGB"},
      {"strips sharing their bytes", image_test::tiff_strips_sharing_bytes(64, 64),
       "strip 1 shares bytes with strip 0"},
      {"tiles far beyond the image", tiff_directory({{256, 1}, {257, 1}, {322, 4096}, {323, 4096}}),
       "tiles of 4096x4096 for 1x1 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat image;
    const auto error = image_decode::decode(c.bytes, image);
    EXPECT_EQ(error.value(), 300);
    EXPECT_EQ(error.message(), "Vorantel error: Image variant is not supported: " + c.variant);
  }
}

TEST(TextureInput, DecodesImagesByDepthAndChannels) {
  VORANTEL_REQUIRE_DEVICE();
  for (const auto& c : image_cases()) {
    SCOPED_TRACE(c.name);
    TextureInput input(kernels_test::Queue::get());
    // A texture from an earlier load must survive a failed one.
    const std::vector<float> previous(4, 0.125f);
    ASSERT_FALSE(input.load_from_data(previous, 1, 1));
    const auto before = input.get_texture();

    const auto error = input.load_from_image(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(error.value(), c.code) << error.message();
    if (!c.message.empty()) {
      EXPECT_EQ(error.message(), c.message);
    }
    if (c.code != 0) {
      EXPECT_EQ(input.get_texture(), before);
      continue;
    }
    const auto& texture = input.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_width(), static_cast<std::size_t>(c.width));
    EXPECT_EQ(texture->get_height(), static_cast<std::size_t>(c.height));
    EXPECT_EQ(texture->get_type(), c.height == 1 ? TextureDesc::texture_1d : TextureDesc::texture_2d);
    EXPECT_EQ(texture->get_pixel_format(), TextureDesc::rgba32float);
    const Volume v = lut_test::download(texture);
    for (int i = 0; i < c.width * c.height; ++i)
      for (int k = 0; k < 4; ++k) ASSERT_FLOAT_EQ(v.texels[i * 4 + k], c.first_texel[k]) << "texel " << i;
  }
}

// Decoders hand grey+alpha images over as four channels, so the two-channel rule is met at the
// conversion step; so are depths that reach it from no decoder the header lets through.
TEST(TextureInput, ConversionRefusesTwoChannelsAndOtherDepths) {
  cv::Mat grey_alpha(2, 2, CV_8UC2, cv::Scalar(10, 20));
  const auto error = image_decode::to_rgba_float(grey_alpha);
  EXPECT_EQ(error.value(), 300);
  EXPECT_EQ(error.message(), "Vorantel error: Image channels depth is not supported");
  for (const int depth : {CV_8S, CV_16S, CV_32S, CV_64F, CV_16F}) {
    cv::Mat image(2, 2, CV_MAKETYPE(depth, 3), cv::Scalar(1, 2, 3));
    const auto refused = image_decode::to_rgba_float(image);
    EXPECT_EQ(refused.value(), 300) << depth;
    EXPECT_EQ(refused.message(), "Vorantel error: Image pixel depth is not supported") << depth;
  }
  EXPECT_DOUBLE_EQ(image_decode::sample_scale(CV_32S), 1.0 / 16777216.0);
  EXPECT_DOUBLE_EQ(image_decode::sample_scale(CV_8S), 1.0 / 256.0);
}

TEST(TextureInput, DataSizesPickTheTextureType) {
  VORANTEL_REQUIRE_DEVICE();
  struct Case {
    std::size_t w, h, d;
    TextureDesc::Type type;
  } cases[] = {{1, 1, 1, TextureDesc::texture_1d},
               {5, 1, 1, TextureDesc::texture_1d},
               {5, 3, 1, TextureDesc::texture_2d},
               {3, 3, 3, TextureDesc::texture_3d}};
  for (const auto& c : cases) {
    TextureInput input(kernels_test::Queue::get());
    std::vector<float> data(c.w * c.h * c.d * 4);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i);
    ASSERT_FALSE(input.load_from_data(data, c.w, c.h, c.d));
    EXPECT_EQ(input.get_texture()->get_type(), c.type);
    EXPECT_EQ(lut_test::download(input.get_texture()).texels, data);
  }
}

TEST(TextureInput, RefusalsKeepTheTexture) {
  VORANTEL_REQUIRE_DEVICE();
  TextureInput input(kernels_test::Queue::get());
  const std::vector<float> texel(4, 1.0f);
  ASSERT_FALSE(input.load_from_data(texel.data(), 1, 1, 1));
  const auto first = input.get_texture();

  const std::size_t huge = std::size_t{1} << 62;
  const std::vector<Error> refusals = {
      input.load_from_file("lut.png"),           // slot 4
      input.load_from_data(texel.data(), 1),     // slot 5: a plain loader has no cube form
      input.load_from_data(texel, 1),            // slot 8
      input.load_from_data(texel, 0, 1, 1),      // zero size
      input.load_from_data(texel, 2, 1, 1),      // short vector
      input.load_from_data(texel, huge, huge, 4),  // overflowing product
      input.load_from_data(nullptr, 1, 1, 1),
  };
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    EXPECT_EQ(refusals[i].value(), 300) << i;
    EXPECT_EQ(input.get_texture(), first) << i;
  }
  EXPECT_EQ(refusals[0].message(), "Not supported format");

  // A second load replaces the texture; whoever held the first keeps it.
  const std::vector<float> other(8, 0.5f);
  ASSERT_FALSE(input.load_from_data(other, 2, 1));
  EXPECT_NE(input.get_texture(), first);
  EXPECT_EQ(lut_test::download(first).texels, texel);
}

}  // namespace
}  // namespace vorantel
