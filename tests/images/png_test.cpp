// The PNG reader: image data bounded by the pixels it codes, files real tools write, grey transparency.
#include "DecodedImages.h"
#include "DeflateBlocks.h"
#include "ImageHeaders.h"
#include "PngDeflateBlocks.h"
#include "PngImageData.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

namespace image_header = vorantel::image_header;
using image_test::Bytes;
using image_test::PngDeflate;
using image_test::PngLayout;
using image_test::png_encoded;

std::string describe(const PngLayout& layout) {
  return std::to_string(layout.width) + "x" + std::to_string(layout.height) + ", colour type " +
         std::to_string(layout.colour_type) + ", depth " + std::to_string(layout.bit_depth) +
         (layout.transparency ? ", tRNS" : "") + (layout.interlaced ? ", interlaced" : "");
}

// The bytes a zlib stream inflates to.
Bytes inflated(const Bytes& stream) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<std::uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  Bytes raw;
  int status = Z_OK;
  while (status == Z_OK) {
    std::uint8_t out[1 << 14];
    z.next_out = out;
    z.avail_out = sizeof out;
    status = inflate(&z, Z_NO_FLUSH);
    raw.insert(raw.end(), out, out + (sizeof out - z.avail_out));
  }
  inflateEnd(&z);
  EXPECT_EQ(status, Z_STREAM_END);
  return raw;
}

// The header gate's verdict on `png`: its refusal, or "" when it accepts it.
std::string refusal(const Bytes& png) {
  const auto header = image_header::read(png);
  return header ? "" : header.error();
}

// OpenCV's unchanged decode, the reference for what the reader hands on.
cv::Mat opencv_decoded(const Bytes& png) { return cv::imdecode(png, cv::IMREAD_UNCHANGED); }

// A grey image (OpenCV's decode, low depths expanded to 8 bits) with the transparency a tRNS chunk
// of level `transparent` gives it: grey, grey, grey and alpha, 0 where the grey is that level and
// full elsewhere.
cv::Mat grey_with_transparency(const cv::Mat& grey, double transparent) {
  cv::Mat alpha;
  cv::compare(grey, transparent, alpha, cv::CMP_NE);  // 255 where opaque
  alpha.convertTo(alpha, grey.depth(), grey.depth() == CV_16U ? 65535.0 / 255.0 : 1.0);
  cv::Mat bgra;
  cv::merge(std::vector<cv::Mat>{grey, grey, grey, alpha}, bgra);
  return bgra;
}

void expect_read_as(const Bytes& png, const cv::Mat& expected) {
  const auto header = image_header::read(png);
  ASSERT_TRUE(header) << header.error();
  const auto image = image_header::read_pixels(png, *header);
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->type(), expected.type());
  ASSERT_EQ(image->size(), expected.size());
  EXPECT_EQ(cv::norm(*image, expected, cv::NORM_INF), 0.0);
}

// The rows filtered (a filter byte each, per pass when interlaced), deflated at zlib's worst (the
// larger of n + n/8 + n/256 + n/512 + 4 and n + n/32 + n/128 + n/2048 + 7 for n bytes), zlib's
// header, dictionary id and checksum, a block header and a last empty block (20), and 10 bytes a row
// for a flush after each.
TEST(PngImageData, IsBoundedByTheRowsItCodes) {
  using image_header::detail::PngImage;
  struct Case {
    PngImage image;
    std::uint64_t limit;
  };
  const Case cases[] = {
      {{.width = 1, .height = 1, .bits_per_pixel = 8}, (2 + 7) + 20 + 10},
      {{.width = 13, .height = 11, .bits_per_pixel = 24}, (11 * 40 + 55 + 1 + 4) + 20 + 110},
      {{.width = 13, .height = 5, .bits_per_pixel = 1}, (5 * 3 + 7) + 20 + 50},
      // Adam7 passes of 1x1, 1x1, 2x1, 2x2, 4x2, 4x4 and 8x4 pixels: 15 rows.
      {{.width = 8, .height = 8, .bits_per_pixel = 24, .interlaced = true}, (207 + 25 + 4) + 20 + 150},
      // Passes 2 and 4 hold no pixels.
      {{.width = 3, .height = 9, .bits_per_pixel = 2, .interlaced = true}, (34 + 4 + 4) + 20 + 170},
      {{.width = 16384, .height = 4096, .bits_per_pixel = 64},
       (4096 * 131073 + 67109376 + 2097168 + 1048584 + 4) + 20 + 40960},
      {{.width = 0x7fffffff, .height = 0x7fffffff, .bits_per_pixel = 64}, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& [image, limit] : cases) {
    SCOPED_TRACE(testing::Message() << image.width << "x" << image.height << "x" << image.bits_per_pixel
                                    << (image.interlaced ? " interlaced" : ""));
    EXPECT_EQ(image_header::detail::png_image_data_limit(image), limit);
  }
}

// Image data made of empty deflate blocks ahead of the rows: read while within the bound (the
// stream itself is sound), refused by name past it. Data that runs on after the stream counts too:
// accepted up to the bound, refused a byte beyond.
TEST(PngHeader, RefusesImageDataBeyondWhatThePixelsNeed) {
  const auto refused = [](const PngLayout& layout, std::uint64_t size, std::uint64_t limit) {
    return "the PNG's image data holds " + std::to_string(size) + " bytes, more than its " +
           std::to_string(layout.width) + "x" + std::to_string(layout.height) + " pixels can need (" +
           std::to_string(limit) + ")";
  };
  {
    const PngLayout layout{.width = 8, .height = 8};
    const Bytes png = png_encoded(layout);
    const Bytes raw = inflated(image_test::png_image_data(png));
    const Bytes within = image_test::png_with_image_data(png, image_test::zlib_behind_empty_blocks(raw, 10));
    expect_read_as(within, opencv_decoded(png));
    // 250 KB: 200,000 empty blocks.
    const Bytes blocks = image_test::zlib_behind_empty_blocks(raw, 200'000);
    EXPECT_EQ(refusal(image_test::png_with_image_data(png, blocks)), refused(layout, blocks.size(), (8 * 25 + 25 + 4) + 20 + 80));
  }
  const std::pair<PngLayout, std::uint64_t> bounds[] = {
      {{.width = 1, .height = 1, .bit_depth = 8, .colour_type = 0}, 39},
      {{.width = 13, .height = 11}, 630},
      {{.width = 8, .height = 8, .interlaced = true}, 406},
      {{.width = 3, .height = 9, .bit_depth = 2, .colour_type = 3, .interlaced = true}, 232},
  };
  for (const auto& [layout, limit] : bounds) {
    SCOPED_TRACE(describe(layout));
    const Bytes png = png_encoded(layout);
    Bytes data = image_test::png_image_data(png);
    ASSERT_LT(data.size(), limit);
    data.resize(limit, 0);
    const Bytes at_limit = image_test::png_with_image_data(png, data);
    expect_read_as(at_limit, opencv_decoded(png));
    data.push_back(0);
    EXPECT_EQ(refusal(image_test::png_with_image_data(png, data)), refused(layout, limit + 1, limit));
  }
}

// Blocks of dynamic codes, 115 each: one for each 127 bytes of rows, one a row, and 16 more; and two
// stored or fixed-code blocks a row, 1 each.
TEST(PngDeflateBlocks, AreBoundedByTheRows) {
  using image_header::detail::PngImage;
  const std::pair<PngImage, std::uint64_t> cases[] = {
      {{.width = 13, .height = 11, .bits_per_pixel = 24}, (3 + 11 + 16) * 115 + 22},
      {{.width = 1024, .height = 4, .bits_per_pixel = 32}, (129 + 4 + 16) * 115 + 8},
      {{.width = 8, .height = 8, .bits_per_pixel = 24, .interlaced = true}, (1 + 15 + 16) * 115 + 30},
      {{.width = 16384, .height = 4096, .bits_per_pixel = 64}, (4227362 + 4096 + 16) * 115 + 8192},
  };
  for (const auto& [image, limit] : cases) {
    SCOPED_TRACE(testing::Message() << image.width << "x" << image.height << "x" << image.bits_per_pixel);
    EXPECT_EQ(image_header::detail::png_block_limit(image), limit);
  }
}

// Rows behind empty blocks of dynamic codes (91 bits each, within the image data's size bound): read
// while the blocks cost no more than the bound, refused by name one block beyond, before libpng
// inflates any.
TEST(PngPixels, RefusesImageDataInMoreBlocksThanThePixelsNeed) {
  const std::pair<PngLayout, std::uint64_t> bounds[] = {
      // Rows of 4,097 bytes: (8,194 / 127 + 2 + 16) x 115 + 2 x 2.
      {{.width = 4096, .height = 2, .colour_type = 0}, (64 + 2 + 16) * 115 + 4},
      // Rows of 6,145 bytes: (18,435 / 127 + 3 + 16) x 115 + 2 x 3.
      {{.width = 2048, .height = 3}, (145 + 3 + 16) * 115 + 6},
  };
  for (const auto& [layout, limit] : bounds) {
    SCOPED_TRACE(describe(layout));
    const Bytes png = png_encoded(layout);
    const Bytes raw = inflated(image_test::png_image_data(png));
    const auto behind = [&](std::size_t blocks) {
      return image_test::png_with_image_data(
          png, image_test::zlib_behind_empty_blocks(raw, blocks, image_test::EmptyBlock::dynamic_codes));
    };
    // Less the stored block of the rows.
    const std::size_t most = (limit - 1) / 115;
    expect_read_as(behind(most), opencv_decoded(png));
    const Bytes beyond = behind(most + 1);
    const auto header = image_header::read(beyond);
    ASSERT_TRUE(header) << header.error();
    const auto image = image_header::read_pixels(beyond, *header);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "the PNG's image data takes " + image_header::detail::deflate_cost_words(limit) +
                                 " to give its " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                                 " pixels");
  }
}

// Noise, which deflate cannot shrink, deflated as encoders do: zlib at no compression (in blocks of
// its window), at no compression with a flush after each row (the most the rows cost), at the
// defaults of ImageMagick and Pillow (memory level 9: blocks too long to store once they leave the
// window, Huffman-coded a little over the rows), at memory level 1 (the most blocks), and OpenCV's
// libpng at no compression and at its default. All are read, as OpenCV reads them.
TEST(PngHeader, ReadsImageDataAsEncodersWriteIt) {
  const PngLayout layouts[] = {
      {.width = 1, .height = 1, .bit_depth = 8, .colour_type = 0, .noise = true},
      {.width = 13, .height = 5, .bit_depth = 1, .colour_type = 0, .noise = true},
      {.width = 19, .height = 13, .bit_depth = 16, .colour_type = 6, .interlaced = true, .noise = true},
      {.width = 37, .height = 11, .bit_depth = 2, .colour_type = 3, .interlaced = true, .noise = true},
      // Rows of 128 KB, 1 MB in all.
      {.width = 16384, .height = 8, .bit_depth = 16, .colour_type = 6, .noise = true},
  };
  const std::pair<const char*, PngDeflate> deflations[] = {
      {"stored", {.level = 0}},
      {"stored, a flush each row", {.level = 0, .flush_each_row = true}},
      {"ImageMagick's default", {.level = 7, .mem_level = 9, .strategy = Z_FILTERED}},
      {"Pillow's default", {.level = 6, .mem_level = 9}},
      // The most blocks: one every 127 symbols, with Huffman codes alone every 127 bytes.
      {"memory level 1, Huffman codes alone", {.level = 6, .mem_level = 1, .strategy = Z_HUFFMAN_ONLY}},
      {"memory level 1, fixed codes, a flush each row",
       {.level = 1, .mem_level = 1, .strategy = Z_FIXED, .flush_each_row = true}},
      {"memory level 1, runs, a flush each row",
       {.level = 9, .mem_level = 1, .strategy = Z_RLE, .flush_each_row = true}},
  };
  for (const PngLayout& layout : layouts) {
    SCOPED_TRACE(describe(layout));
    for (const auto& [name, deflation] : deflations) {
      SCOPED_TRACE(name);
      const Bytes png = png_encoded(layout, deflation);
      expect_read_as(png, opencv_decoded(png));
    }
  }
  cv::Mat noise(8, 16384, CV_16UC4);
  cv::randu(noise, 0, 65536);
  for (const int compression : {0, 1, 9}) {
    SCOPED_TRACE(testing::Message() << "OpenCV, compression " << compression);
    Bytes png;
    ASSERT_TRUE(cv::imencode(".png", noise, png, {cv::IMWRITE_PNG_COMPRESSION, compression}));
    expect_read_as(png, noise);
  }
}

// A zlib stream of one block of deflate's fixed codes, literals alone, as small encoders write every
// image: 8 bits for a byte up to 143, 9 from 144 up.
Bytes fixed_coded(const std::uint8_t* data, std::size_t size) {
  Bytes out{0x78, 0x01};
  std::uint64_t bits = 0;
  int count = 0;
  const auto put = [&](std::uint32_t value, int length) {
    bits |= std::uint64_t{value} << count;
    for (count += length; count >= 8; count -= 8, bits >>= 8) out.push_back(static_cast<std::uint8_t>(bits));
  };
  // Huffman codes go in from their first bit.
  const auto code = [&](std::uint32_t value, int length) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
    put(reversed, length);
  };
  put(1, 1);  // the last block
  put(1, 2);  // fixed codes
  for (std::size_t i = 0; i < size; ++i) data[i] < 144 ? code(0x30 + data[i], 8) : code(0x190 + data[i] - 144, 9);
  code(0, 7);  // end of block
  if (count > 0) out.push_back(static_cast<std::uint8_t>(bits));
  const auto adler = static_cast<std::uint32_t>(adler32(1, data, static_cast<uInt>(size)));
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(adler >> shift));
  return out;
}

// The bound is tight and still takes the most an encoder writes: rows of bytes from 144 up in fixed
// codes come within 1% of it and are read.
TEST(PngHeader, FixedCodedRowsComeCloseToTheBound) {
  const PngLayout layout{.width = 4096, .height = 16, .colour_type = 0};
  const Bytes png = png_encoded(layout);
  cv::Mat rows(static_cast<int>(layout.height), static_cast<int>(layout.width) + 1, CV_8U);
  cv::randu(rows, 144, 256);
  rows.col(0).setTo(0);  // filter: none
  const Bytes data = fixed_coded(rows.data, rows.total());
  ASSERT_EQ(inflated(data), Bytes(rows.data, rows.data + rows.total()));
  const std::uint64_t limit = image_header::detail::png_image_data_limit(*image_header::detail::png_image_of(png));
  EXPECT_LE(data.size(), limit);
  EXPECT_GT(data.size(), limit - limit / 100);
  expect_read_as(image_test::png_with_image_data(png, data), rows.colRange(1, rows.cols));
}

// Files ImageMagick, GraphicsMagick, Pillow and ffmpeg wrote at their defaults and at no compression
// (scripts/make-png-fixtures.sh), of noise: read as OpenCV reads them, the grey ones with a
// transparent level with their alpha.
TEST(PngPixels, ReadsFilesRealToolsWrite) {
  const char* fixtures = std::getenv("VORANTEL_IMAGE_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  const std::filesystem::path folder = std::filesystem::path(fixtures) / "png";
  // The transparent grey level of each grey file with one, as OpenCV gives the grey (2 bits as 8).
  const std::pair<const char*, double> transparent[] = {
      {"pillow-default-grey8-trns128-17x9.png", 128},
      {"pillow-level0-grey16-trns40000-11x5.png", 40000},
      {"imagemagick-default-grey2-trns85-21x7.png", 85},
  };
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes png{std::istreambuf_iterator<char>(in), {}};
    cv::Mat expected = opencv_decoded(png);
    ASSERT_FALSE(expected.empty());
    for (const auto& [file, level] : transparent) {
      if (name == file) expected = grey_with_transparency(expected, level);
    }
    expect_read_as(png, expected);
    ++files;
  }
  EXPECT_EQ(files, 12);
}

// A grey image with a transparency chunk comes with alpha, as RGB and palette ones do: at every
// depth, in rows and interlaced. OpenCV gives the grey; the alpha is 0 where it equals the level of
// the pixel at (2, 1), the transparent one, and full elsewhere.
TEST(PngPixels, ReadsGreyTransparencyAsAlpha) {
  for (const bool interlaced : {false, true}) {
    for (const int depth : {1, 2, 4, 8, 16}) {
      const PngLayout layout{.bit_depth = depth, .colour_type = 0, .transparency = true, .interlaced = interlaced};
      SCOPED_TRACE(describe(layout));
      const Bytes png = png_encoded(layout);
      const cv::Mat grey = opencv_decoded(png);
      ASSERT_EQ(grey.channels(), 1);
      const double level = grey.depth() == CV_16U ? grey.at<std::uint16_t>(1, 2) : grey.at<std::uint8_t>(1, 2);
      const cv::Mat expected = grey_with_transparency(grey, level);
      const int opaque = cv::countNonZero(grey != level);
      ASSERT_GT(opaque, 0);
      ASSERT_LT(opaque, static_cast<int>(grey.total()));
      expect_read_as(png, expected);
    }
  }
}

// The encoder's PNG `png` up to its image data, followed by `chunks`.
Bytes png_followed_by(const Bytes& png, const std::vector<Bytes>& chunks) {
  const Bytes empty = image_test::png_with_image_data(png, {});
  Bytes bytes(empty.begin(), empty.end() - 12 - 12);  // the empty image data chunk and IEND
  for (const Bytes& chunk : chunks) bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  return bytes;
}

// An image data chunk of data[from, to).
Bytes image_data_chunk(const Bytes& data, std::size_t from, std::size_t to) {
  return image_test::png_chunk("IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                                             data.begin() + static_cast<std::ptrdiff_t>(to)));
}

// `png` with its image data `data` cut into chunks of the given sizes (the last one the rest), then IEND.
Bytes png_in_chunks(const Bytes& png, const Bytes& data, const std::vector<std::size_t>& sizes) {
  std::vector<Bytes> chunks;
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    chunks.push_back(image_data_chunk(data, at, at + size));
    at += size;
  }
  chunks.push_back(image_data_chunk(data, at, data.size()));
  chunks.push_back(image_test::png_chunk("IEND", {}));
  return png_followed_by(png, chunks);
}

// The reader's outcome for `png`, read as the plug-in reads it: "read", or the refusal.
std::string outcome(const Bytes& png) {
  const auto image = image_test::decoded(png);
  return image ? "read" : image.error();
}

// A zlib checksum that does not match its data (the chunks' own checksums right) is refused by
// name wherever it lies: in the chunk that ends the rows, alone in a later one, split across two,
// after an empty one. libpng checks it only in the first case: OpenCV reads the others, and would
// hand on their pixels whatever damage the checksum shows.
TEST(PngPixels, RefusesAChecksumThatDoesNotMatchItsData) {
  const Bytes png = png_encoded({.width = 8, .height = 8});
  Bytes data = image_test::png_image_data(png);
  data.back() ^= 1;
  const std::size_t size = data.size();
  const std::pair<const char*, std::vector<std::size_t>> chunkings[] = {
      {"with the rows", {}},
      {"alone", {size - 4}},
      {"split", {size - 2}},
      {"after an empty chunk", {size - 4, 0}},
      {"in chunks of one byte", std::vector<std::size_t>(size - 1, 1)},
  };
  for (const auto& [name, sizes] : chunkings) {
    SCOPED_TRACE(name);
    EXPECT_EQ(outcome(png_in_chunks(png, data, sizes)), "damaged PNG data (IDAT: checksum does not match its data)");
  }
  EXPECT_TRUE(opencv_decoded(png_in_chunks(png, data, {})).empty());
  EXPECT_FALSE(opencv_decoded(png_in_chunks(png, data, {size - 4})).empty());
}

// libpng is handed only what the reader's inflate gave: image data that stops before its stream
// ends (the file cut inside it or inside a chunk's checksum, another chunk or IEND first, the
// stream's end missing after the rows) is refused by name, never read on from the bytes that
// follow. The chunks after the image data are read up to IEND, as OpenCV reads them: a file cut
// before IEND, whose IEND is damaged or that holds a critical chunk libpng does not know there, is
// refused. OpenCV refuses each of these files.
TEST(PngPixels, RefusesDamagedImageDataByName) {
  const Bytes png = png_encoded({.width = 8, .height = 8});
  const Bytes data = image_test::png_image_data(png);
  const std::size_t size = data.size();
  const Bytes end = image_test::png_chunk("IEND", {});
  const auto cut = [](Bytes bytes, std::size_t less) {
    bytes.resize(bytes.size() - less);
    return bytes;
  };
  const auto flipped = [](Bytes bytes, std::size_t from_end) {
    bytes[bytes.size() - from_end] ^= 1;
    return bytes;
  };
  Bytes bad_block = data;
  bad_block[2] |= 0x06;  // the first block's type: 3, which deflate does not have
  const Bytes first = image_data_chunk(data, 0, 10);
  const Bytes whole = image_data_chunk(data, 0, size);
  const Bytes text = image_test::png_chunk("tEXt", {'a', 0, 'b'});
  const std::string not_enough = "damaged PNG data (Not enough compressed data)";
  const std::pair<const char*, std::pair<Bytes, std::string>> cases[] = {
      {"a chunk's checksum", {flipped(png, 13), "damaged PNG data (IDAT: CRC error)"}},
      {"block type", {image_test::png_with_image_data(png, bad_block), "damaged PNG data (IDAT: invalid block type)"}},
      {"a row short", {image_test::png_declaring(png, 8, 9), "PNG data cut short"}},
      {"cut inside the image data", {cut(png, 12 + 4 + 3), "damaged PNG header (IDAT: runs past the end of the file)"}},
      {"cut inside the last chunk's checksum", {cut(png, 12 + 2), "PNG data cut short"}},
      {"cut inside the first chunk's checksum", {cut(png_followed_by(png, {first}), 2), "PNG data cut short"}},
      {"cut before IEND", {cut(png, 12), "PNG data cut short"}},
      {"IEND damaged", {flipped(png, 1), "damaged PNG data (IEND: CRC error)"}},
      {"an unknown critical chunk after the rows",
       {png_followed_by(png, {whole, image_test::png_chunk("QUUX", {1}), end}),
        "damaged PNG data (QUUX: unhandled critical chunk)"}},
      {"another chunk first", {png_followed_by(png, {first, text, image_data_chunk(data, 10, size), end}), not_enough}},
      {"IEND first", {png_followed_by(png, {first, end}), not_enough}},
      {"empty image data", {png_followed_by(png, {image_data_chunk(data, 0, 0), end}), not_enough}},
      {"the stream's end missing after the rows",
       {png_followed_by(png, {image_data_chunk(data, 0, size - 4), end}), not_enough}},
      {"no image data", {png_followed_by(png, {end}), "damaged PNG header (IEND: out of place)"}},
  };
  for (const auto& [name, file_and_reason] : cases) {
    SCOPED_TRACE(name);
    const auto& [file, reason] = file_and_reason;
    EXPECT_EQ(outcome(file), reason);
    EXPECT_TRUE(opencv_decoded(file).empty());
  }
  // Image data chunks after the stream's end, empty or not, behind another chunk or not, are read
  // past (libpng warns), as OpenCV reads past them.
  for (const Bytes& file :
       {png_in_chunks(png, data, {10}), png_followed_by(png, {whole, image_data_chunk(data, 0, 0), end}),
        png_followed_by(png, {whole, text, image_data_chunk(data, 0, 5), end})}) {
    EXPECT_EQ(outcome(file), "read");
    EXPECT_EQ(cv::norm(opencv_decoded(file), opencv_decoded(png), cv::NORM_INF), 0.0);
  }
}

}  // namespace
