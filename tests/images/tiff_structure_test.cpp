// A TIFF's structure checked against the image it declares before libtiff reads it: the first
// directory's tag data, the strip and tile tables, each strip's or tile's bytes, and tile sizes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "TiffChunks.h"
#include "TiffFiles.h"
#include "TiffLayout.h"
#include "TiffSource.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using image_test::HandMadeTiff;
using image_test::tiff_file;
using image_test::tiff_made;
using image_test::TiffField;
using image_test::with_entry_values;
namespace header_reader = vorantel::image_header;
namespace detail = vorantel::image_header::detail;

// What the reader says of `bytes`: its header error, else what it does not read; "" when it reads it.
std::string refusal(const Bytes& bytes) {
  const auto header = header_reader::read(bytes);
  if (!header) return header.error();
  return header->unsupported;
}

std::string damaged(const std::string& reason) { return "damaged TIFF header (" + reason + ")"; }

// An 8x8 grey image whose one uncompressed strip stands at 65536, at the end of the file, followed
// by `extra` fields.
constexpr std::uint64_t strip_at = 65536;
HandMadeTiff grey_8x8(std::vector<TiffField> extra = {}, bool bigtiff = false, bool big_endian = false) {
  HandMadeTiff made{.fields = {{256, 4, {8}},
                               {257, 4, {8}},
                               {258, 3, {8}},
                               {259, 3, {1}},
                               {262, 3, {1}},
                               {273, 4, {strip_at}},
                               {277, 3, {1}},
                               {278, 4, {8}},
                               {279, 4, {64}}},
                    .big_endian = big_endian,
                    .bigtiff = bigtiff,
                    .size = strip_at + 64};
  made.fields.insert(made.fields.end(), extra.begin(), extra.end());
  return made;
}

// `count` private BYTE tags from 65000 on, each of `size` bytes at `at` (pointing there only, the
// file's bytes left as they are, when not `written`).
std::vector<TiffField> private_blobs(int count, std::size_t size, std::uint64_t at, bool written = true) {
  std::vector<TiffField> fields;
  for (int i = 0; i < count; ++i) {
    fields.push_back(
        {static_cast<std::uint16_t>(65000 + i), 1, std::vector<std::uint64_t>(size, 7), at, std::nullopt, written});
  }
  return fields;
}

// libtiff reads and copies every tag's data when it opens a file; the walk keeps each byte to one
// owner first, in both byte orders, classic and BigTIFF.
TEST(TiffStructure, TagDataStandsInBytesOfItsOwn) {
  for (const bool bigtiff : {false, true}) {
    for (const bool big_endian : {false, true}) {
      SCOPED_TRACE(std::string(bigtiff ? "BigTIFF" : "classic") + (big_endian ? ", big-endian" : ", little-endian"));
      const auto file = [&](std::vector<TiffField> extra) { return tiff_made(grey_8x8(extra, bigtiff, big_endian)); };
      const std::uint64_t word = bigtiff ? 8 : 4;
      const std::uint64_t directory = bigtiff ? 16 : 8;
      // Private tags with small values, as many as the bound allows besides the image's nine.
      std::vector<TiffField> many;
      for (int i = 0; i < 503; ++i) many.push_back({static_cast<std::uint16_t>(60000 + i), 3, {1}});
      std::vector<TiffField> too_many = many;
      too_many.push_back({60503, 3, {1}});
      const struct {
        const char* name;
        Bytes bytes;
        std::string refusal;
      } cases[] = {
          {"plain", file({}), ""},
          {"a private blob", file(private_blobs(1, 1000, 2000)), ""},
          {"values inside their entry", file({{65000, 1, std::vector<std::uint64_t>(word, 7)}}), ""},
          // Pointers to other directories are not this directory's data: libtiff does not follow them on open.
          {"EXIF and GPS pointers", file({{34665, 4, {0xffffff00u}}, {34853, 4, {directory}}}), ""},
          {"SubIFD pointers", file({{330, 4, {strip_at, directory}, 30000}}), ""},
          {"512 entries", file(many), ""},
          {"513 entries", file(too_many), damaged("the first image directory holds 513 entries, more than 512")},
          // Shared, they cost libtiff a copy each: their total is bounded by the file.
          {"two private tags sharing one blob", file(private_blobs(2, 1000, 2000)), ""},
          {"66 private tags sharing one blob", file(private_blobs(66, 1000, 2000)),
           damaged("the first image directory's tag data takes 66000 bytes, more than the file's 65600")},
          {"a private tag over the strip", file(private_blobs(1, 1000, strip_at - 500)),
           "strip 0 shares bytes with tag 65000's data"},
          {"a private tag over the directory", file(private_blobs(1, 100, directory + 4, false)),
           damaged("tag 65000's data shares bytes with the first image directory")},
          {"a private tag over the header", file(private_blobs(1, 100, 0, false)),
           damaged("tag 65000's data shares bytes with the file header")},
          {"a private tag past the end", file(private_blobs(1, 1000, strip_at + 64 - 999, false)),
           damaged("tag 65000's data runs past the end of the file")},
          {"a count larger than the file", file({{65000, 1, {}, std::nullopt, 1'000'000}}),
           damaged("tag 65000's data (1000000 values) is larger than the file")},
      };
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.bytes), c.refusal);
      }
    }
  }
}

// `bytes` (classic little-endian, from libtiff) with the first `keep` entries of each table named.
Bytes with_tables_cut(Bytes bytes, std::initializer_list<std::uint16_t> tags, std::size_t keep) {
  for (const std::uint16_t tag : tags) {
    auto values = image_test::entry_values(bytes, tag).values;
    values.resize(keep);
    bytes = with_entry_values(bytes, tag, values);
  }
  return bytes;
}

// `bytes` with entry `tag`'s value `index` set to `value`.
Bytes with_value(Bytes bytes, std::uint16_t tag, std::size_t index, std::uint32_t value) {
  auto values = image_test::entry_values(bytes, tag).values;
  values.at(index) = value;
  return with_entry_values(bytes, tag, values);
}

// A TIFF's strip tables cost libtiff a few bytes of file an entry to read: an image beyond the caller's
// limits is refused from the sides it declares before they are read. Here the tables are of a type
// libtiff refuses on open, so that a reading of them shows.
TEST(TiffStructure, SidesBeyondTheCallersLimitsAreRefusedBeforeTheTables) {
  const auto one_row_strips = [](std::uint64_t width, std::uint64_t height) {
    return tiff_made({.fields = {{256, 4, {width}},
                                 {257, 4, {height}},
                                 {258, 3, {8}},
                                 {259, 3, {8}},
                                 {262, 3, {1}},
                                 {273, 11, std::vector<std::uint64_t>(height, 0)},
                                 {278, 4, {1}},
                                 {279, 3, std::vector<std::uint64_t>(height, 1)}}});
  };
  const Bytes tall = one_row_strips(1, 20000);
  const Bytes square = one_row_strips(200, 200);
  const header_reader::Limits host{.side = 16384, .pixels = 67108864};
  const struct {
    const char* name;
    const Bytes& bytes;
    header_reader::Limits limits;
    std::string refusal;
  } cases[] = {
      {"no limits", tall, {}, damaged("Incompatible type for \"StripOffsets\"")},
      {"a side beyond", tall, host, "1x20000 pixels, more than 16384 a side and 67108864 in all"},
      {"sides at the limits", tall, {.side = 20000, .pixels = 20000}, damaged("Incompatible type for \"StripOffsets\"")},
      {"pixels beyond", square, {.side = 200, .pixels = 39999}, "200x200 pixels, more than 200 a side and 39999 in all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = header_reader::read(c.bytes, c.limits);
    EXPECT_EQ(header ? header->unsupported : header.error(), c.refusal);
  }
}

// libtiff takes a side from any integer type, signed or not, and so does the check before the tables,
// up to the hostile 1 x 16,777,216 (whose tables, a strip a row, libtiff would read first). Here the
// image is one strip whose offset is of a type libtiff refuses on open: without limits libtiff reads
// the side and stops at the table. A side of zero is damage, whatever the limits.
TEST(TiffStructure, SidesOfAnyIntegerTypeAreCheckedBeforeTheTables) {
  const auto one_strip = [](TiffField width, TiffField height) {
    return tiff_made({.fields = {width,
                                 height,
                                 {258, 3, {8}},
                                 {259, 3, {1}},
                                 {262, 3, {1}},
                                 {273, 11, {0}},
                                 {277, 3, {1}},
                                 {279, 3, {1}}}});
  };
  const TiffField one_wide{256, 4, {1}};
  const header_reader::Limits host{.side = 16384, .pixels = 67108864};
  const header_reader::Limits lut{.side = 100, .pixels = 10000};
  const std::string tables_read = damaged("Incompatible type for \"StripOffsets\"");
  const std::string hostile = "1x16777216 pixels, more than 16384 a side and 67108864 in all";
  const struct {
    const char* name;
    Bytes bytes;
    header_reader::Limits limits;
    std::string refusal;
  } cases[] = {
      {"BYTE", one_strip(one_wide, {257, 1, {200}}), lut, "1x200 pixels, more than 100 a side and 10000 in all"},
      {"SBYTE", one_strip(one_wide, {257, 6, {101}}), lut, "1x101 pixels, more than 100 a side and 10000 in all"},
      {"SHORT", one_strip(one_wide, {257, 3, {65535}}), host,
       "1x65535 pixels, more than 16384 a side and 67108864 in all"},
      {"SSHORT", one_strip(one_wide, {257, 8, {32767}}), host,
       "1x32767 pixels, more than 16384 a side and 67108864 in all"},
      {"LONG", one_strip(one_wide, {257, 4, {16777216}}), host, hostile},
      {"SLONG", one_strip(one_wide, {257, 9, {16777216}}), host, hostile},
      {"LONG8", one_strip(one_wide, {257, 16, {16777216}}), host, hostile},
      {"SLONG8", one_strip(one_wide, {257, 17, {16777216}}), host, hostile},
      {"the width SSHORT", one_strip({256, 8, {20000}}, {257, 1, {1}}), host,
       "20000x1 pixels, more than 16384 a side and 67108864 in all"},
      {"SLONG within the limits", one_strip(one_wide, {257, 9, {16384}}), host, tables_read},
      {"ImageWidth 0", one_strip({256, 3, {0}}, {257, 9, {16777216}}), host, damaged("ImageWidth 0")},
      {"ImageLength 0", one_strip(one_wide, {257, 1, {0}}), {}, damaged("ImageLength 0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = header_reader::read(c.bytes, c.limits);
    EXPECT_EQ(header ? header->unsupported : header.error(), c.refusal);
    if (c.refusal.find(" pixels, more than ") == std::string::npos) continue;
    const auto unlimited = header_reader::read(c.bytes);
    EXPECT_EQ(unlimited ? unlimited->unsupported : unlimited.error(), tables_read);
  }
}

// libtiff pads a short table with zeros and reads the missing strips from the start of the file.
TEST(TiffStructure, TablesHoldTheEntriesTheImageNeeds) {
  const Bytes grey = tiff_file(cv::Mat(10, 20, CV_8UC1, cv::Scalar(9)), {.rows_per_strip = 2});
  const Bytes tiled = tiff_file(cv::Mat(16, 32, CV_8UC1, cv::Scalar(9)), {.tile = 16});
  const Bytes planar = tiff_file(cv::Mat(8, 10, CV_8UC4, cv::Scalar(1, 2, 3, 4)), {.separate_planes = true});
  HandMadeTiff long_table = grey_8x8();
  long_table.fields[5] = {273, 4, {4096, 4128, 4160}};
  long_table.fields[7] = {278, 4, {4}};
  long_table.fields[8] = {279, 4, {32, 32, 32}};
  // Without byte counts libtiff takes only one uncompressed strip (for the bytes of its pixels).
  HandMadeTiff no_counts = grey_8x8();
  no_counts.fields.pop_back();
  no_counts.fields[3] = {259, 3, {8}};
  HandMadeTiff no_counts_for_two = grey_8x8();
  no_counts_for_two.fields.pop_back();
  no_counts_for_two.fields[5] = {273, 4, {strip_at, strip_at + 32}};
  no_counts_for_two.fields[7] = {278, 4, {4}};
  // Two strips in the same bytes, their table of a type libtiff reads and the walk does not (SLONG):
  // were it read, the strips would be read twice.
  HandMadeTiff signed_offsets = grey_8x8();
  signed_offsets.fields[5] = {273, 9, {strip_at, strip_at}};
  signed_offsets.fields[7] = {278, 4, {4}};
  signed_offsets.fields[8] = {279, 4, {32, 32}};
  HandMadeTiff signed_counts = signed_offsets;
  signed_counts.fields[5] = {273, 4, {strip_at, strip_at}};
  signed_counts.fields[8] = {279, 9, {32, 32}};
  // One strip of a MiB, which libtiff reads as many: the file's own RowsPerStrip counts.
  const Bytes one_strip = tiff_file(cv::Mat(1024, 1024, CV_8UC1, cv::Scalar(9)), {.rows_per_strip = 1024});
  const struct {
    const char* name;
    Bytes bytes;
    std::string refusal;
  } cases[] = {
      {"strips", grey, ""},
      {"tiles", tiled, ""},
      {"planes apart", planar, ""},
      {"one large strip", one_strip, ""},
      {"3 of 5 strips", with_tables_cut(grey, {273, 279}, 3), "StripOffsets of 3 entries for 5 strips"},
      {"3 of 5 byte counts", with_tables_cut(grey, {279}, 3), "StripByteCounts of 3 entries for 5 strips"},
      {"1 of 2 tiles", with_tables_cut(tiled, {324, 325}, 1), "TileOffsets of 1 entry for 2 tiles"},
      {"6 of 16 strips of planes apart", with_tables_cut(planar, {273, 279}, 6),
       "StripOffsets of 6 entries for 16 strips"},
      {"3 entries for 2 strips", tiff_made(long_table), "StripOffsets of 3 entries for 2 strips"},
      {"no byte counts for a Deflate strip", tiff_made(no_counts), "no StripByteCounts"},
      {"offsets of SLONG", tiff_made(signed_offsets), "StripOffsets or StripByteCounts of a type not read"},
      {"byte counts of SLONG", tiff_made(signed_counts), "StripOffsets or StripByteCounts of a type not read"},
      {"no byte counts for two strips", tiff_made(no_counts_for_two),
       damaged("TIFF directory is missing required \"StripByteCounts\" field")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.bytes), c.refusal);
  }
}

// What libtiff reads at no cost beyond the file: tags sharing one value, and one uncompressed strip
// whose byte count libtiff takes from its pixels. Strips still have bytes of their own.
TEST(TiffStructure, ReadsWhatLibtiffReadsAtNoCost) {
  const std::uint64_t dpi_72 = 72 + (std::uint64_t{1} << 32);  // one RATIONAL, 72/1
  std::vector<std::uint64_t> text;
  for (const char c : std::string("shared\0")) text.push_back(static_cast<std::uint8_t>(c));
  HandMadeTiff no_counts = grey_8x8();
  no_counts.fields.pop_back();
  HandMadeTiff no_counts_short = no_counts;
  no_counts_short.size = strip_at + 63;
  const struct {
    const char* name;
    Bytes bytes;
    std::string refusal;
  } cases[] = {
      {"resolutions in one RATIONAL", tiff_made(grey_8x8({{282, 5, {dpi_72}, 4000}, {283, 5, {dpi_72}, 4000}})), ""},
      {"description and software in one string",
       tiff_made(grey_8x8({{270, 2, text, 5000}, {305, 2, text, 5000}})), ""},
      {"one uncompressed strip without a byte count", tiff_made(no_counts), ""},
      {"resolutions in one RATIONAL over the strip",
       tiff_made(grey_8x8({{282, 5, {dpi_72}, strip_at - 4}, {283, 5, {dpi_72}, strip_at - 4}})),
       "strip 0 shares bytes with tag 282's data"},
      {"a strip without a byte count cut short", tiff_made(no_counts_short), "strip 0 runs past the end of the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.bytes), c.refusal);
    if (!c.refusal.empty()) continue;
    // The strip's 64 bytes 0, 1, ..., 63: the pixels, row by row.
    Bytes file = c.bytes;
    cv::Mat ramp(8, 8, CV_8UC1);
    for (int i = 0; i < 64; ++i) ramp.data[i] = file[strip_at + i] = static_cast<std::uint8_t>(i);
    const auto header = header_reader::read(file);
    ASSERT_TRUE(header) << header.error();
    const auto pixels = header_reader::read_pixels(file, *header);
    ASSERT_TRUE(pixels) << pixels.error();
    EXPECT_EQ(cv::norm(*pixels, ramp, cv::NORM_INF), 0.0);
  }
}

// Each strip or tile is read once and no tag data is read as pixels; an uncompressed one holds all
// its pixels (the last strip only the rows left, an edge tile a whole tile).
TEST(TiffStructure, StripsAndTilesStandInBytesOfTheirOwn) {
  const Bytes grey = tiff_file(cv::Mat(5, 20, CV_8UC1, cv::Scalar(9)), {.rows_per_strip = 2});
  const auto offsets = image_test::entry_values(grey, 273).values;
  // Two strips of four rows; their tables after the directory, offsets first.
  HandMadeTiff over_counts = grey_8x8();
  const std::uint64_t counts_at = 8 + 2 + 12 * over_counts.fields.size() + 4 + 8;
  over_counts.fields[5] = {273, 4, {strip_at, counts_at}};
  over_counts.fields[7] = {278, 4, {4}};
  over_counts.fields[8] = {279, 4, {32, 32}};
  const std::uint32_t directory = image_test::little_endian(grey, 4, 4);
  const Bytes tiled = tiff_file(cv::Mat(20, 20, CV_8UC1, cv::Scalar(9)), {.tile = 16});
  // A big-endian BigTIFF of two strips, its tables of LONG8.
  const auto bigtiff = [](std::uint64_t second_strip) {
    HandMadeTiff made = grey_8x8({}, true, true);
    made.fields[5] = {273, 16, {strip_at, second_strip}};
    made.fields[7] = {278, 4, {4}};
    made.fields[8] = {279, 16, {32, 32}};
    return tiff_made(made);
  };
  const Bytes sharing = image_test::tiff_strips_sharing_bytes(64, 64);
  const struct {
    const char* name;
    Bytes bytes;
    std::string refusal;
  } cases[] = {
      {"strips out of order", with_value(with_value(grey, 273, 0, offsets[1]), 273, 1, offsets[0]), ""},
      {"strips out of order, one over another",
       with_value(with_value(grey, 273, 0, offsets[1]), 273, 1, offsets[0] + 1), "strip 0 shares bytes with strip 1"},
      {"two strips in the same bytes", with_value(grey, 273, 1, offsets[0]), "strip 1 shares bytes with strip 0"},
      {"64 strips in the same bytes", sharing, "strip 1 shares bytes with strip 0"},
      {"a strip over the next", with_value(grey, 273, 1, offsets[0] + 39), "strip 1 shares bytes with strip 0"},
      {"a strip over the directory", with_value(grey, 273, 0, directory),
       "strip 0 shares bytes with the first image directory"},
      {"a strip over the byte counts", tiff_made(over_counts), "strip 1 shares bytes with tag 279's data"},
      {"BigTIFF strips", bigtiff(strip_at + 32), ""},
      {"BigTIFF strips in the same bytes", bigtiff(strip_at), "strip 1 shares bytes with strip 0"},
      {"a strip past the end", with_value(grey, 273, 2, static_cast<std::uint32_t>(grey.size() - 10)),
       "strip 2 runs past the end of the file"},
      {"a last strip of its one row", grey, ""},
      {"a last strip a byte short", with_value(grey, 279, 2, 19),
       "uncompressed strip 2 of 19 bytes, shorter than its 20"},
      {"a strip a byte short", with_value(grey, 279, 1, 39), "uncompressed strip 1 of 39 bytes, shorter than its 40"},
      {"an edge tile of its pixels only", with_value(tiled, 325, 3, 16),
       "uncompressed tile 3 of 16 bytes, shorter than its 256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.bytes), c.refusal);
  }
}

// A tile of fewer than 16 x 16 pixels would cost a decode call for each few pixels.
TEST(TiffStructure, TilesAreMultiplesOf16) {
  const cv::Mat grey(40, 40, CV_8UC1, cv::Scalar(9));
  const struct {
    std::uint32_t width, height;
    std::string refusal;
  } cases[] = {
      {16, 16, ""},
      {32, 48, ""},
      {1, 1, "tiles of 1x1 pixels, not multiples of 16"},
      {8, 8, "tiles of 8x8 pixels, not multiples of 16"},
      {16, 24, "tiles of 16x24 pixels, not multiples of 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::uint64_t tiles = ((40 + c.width - 1) / c.width) * ((40 + c.height - 1) / c.height);
    const std::uint64_t tile = c.width * c.height;
    std::vector<std::uint64_t> offsets(tiles);
    for (std::uint64_t i = 0; i < tiles; ++i) offsets[i] = 65536 + i * tile;
    const HandMadeTiff made{.fields = {{256, 4, {40}},
                                       {257, 4, {40}},
                                       {258, 3, {8}},
                                       {259, 3, {1}},
                                       {262, 3, {1}},
                                       {277, 3, {1}},
                                       {322, 4, {c.width}},
                                       {323, 4, {c.height}},
                                       {324, 4, offsets},
                                       {325, 4, std::vector<std::uint64_t>(tiles, tile)}},
                            .size = 65536 + tiles * tile};
    EXPECT_EQ(refusal(tiff_made(made)), c.refusal);
  }
}

Bytes zlib_stream(const Bytes& raw) {
  uLongf size = compressBound(raw.size());
  Bytes stream(size);
  compress2(stream.data(), &size, raw.data(), raw.size(), Z_BEST_COMPRESSION);
  stream.resize(size);
  return stream;
}

// `stream` with empty stored deflate blocks after its header up to `size` bytes (and up to 4 over).
Bytes padded_with_empty_blocks(Bytes stream, std::size_t size) {
  const std::uint8_t empty[] = {0x00, 0x00, 0x00, 0xff, 0xff};
  while (stream.size() < size) stream.insert(stream.begin() + 2, std::begin(empty), std::end(empty));
  return stream;
}

// PackBits rows of 8 literal bytes each, after `nops` bytes that code nothing.
Bytes packbits_rows(const Bytes& raw, std::size_t nops) {
  Bytes coded(nops, 0x80);
  for (std::size_t row = 0; row < raw.size(); row += 8) {
    coded.push_back(7);
    coded.insert(coded.end(), raw.begin() + static_cast<std::ptrdiff_t>(row),
                 raw.begin() + static_cast<std::ptrdiff_t>(row + 8));
  }
  return coded;
}

// A compressed strip larger than its coding can need for its pixels is refused; one at the bound
// is read as it holds.
TEST(TiffStructure, CompressedStripsAreBoundedByTheirPixels) {
  Bytes raw(64);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 37 % 251);
  // The bounds for 64 bytes in 8 rows: Deflate's 64 + 64 / 8 + 4 + 10 x 8 + 20, PackBits' 2 x 64.
  const std::uint64_t deflate = 176;
  const std::uint64_t packbits = 128;
  const Bytes at_bound = padded_with_empty_blocks(zlib_stream(raw), deflate - 4);
  ASSERT_LE(at_bound.size(), deflate);
  Bytes past_bound = padded_with_empty_blocks(at_bound, at_bound.size() + 5);
  while (past_bound.size() <= deflate) past_bound = padded_with_empty_blocks(past_bound, past_bound.size() + 5);
  const auto over = [](const char* coding, std::size_t size, std::uint64_t bound) {
    return std::string(coding) + " strip 0 of " + std::to_string(size) + " bytes, more than the " +
           std::to_string(bound) + " its pixels can need";
  };
  const struct {
    const char* name;
    std::uint16_t compression;
    Bytes strip;
    std::string refusal;
  } cases[] = {
      {"Deflate at the bound", COMPRESSION_ADOBE_DEFLATE, at_bound, ""},
      {"Deflate (old code) at the bound", COMPRESSION_DEFLATE, at_bound, ""},
      {"Deflate past the bound", COMPRESSION_ADOBE_DEFLATE, past_bound, over("Deflate", past_bound.size(), deflate)},
      {"Deflate (old code) past the bound", COMPRESSION_DEFLATE, past_bound,
       over("Deflate", past_bound.size(), deflate)},
      {"PackBits at the bound", COMPRESSION_PACKBITS, packbits_rows(raw, packbits - 72), ""},
      {"PackBits past the bound", COMPRESSION_PACKBITS, packbits_rows(raw, packbits - 71),
       over("PackBits", packbits + 1, packbits)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = image_test::tiff_raw_strips(8, 8, 8, c.compression, {c.strip});
    const auto header = header_reader::read(file);
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->unsupported, c.refusal);
    if (!c.refusal.empty()) continue;
    const auto pixels = header_reader::read_pixels(file, *header);
    ASSERT_TRUE(pixels) << pixels.error();
    EXPECT_EQ(cv::norm(*pixels, cv::Mat(8, 8, CV_8UC1, raw.data()), cv::NORM_INF), 0.0);
  }
}

// The file's directory and strips pass the walk and the strip checks.
void expect_structure_read(const Bytes& file) {
  const auto layout = detail::walk_first_directory(file);
  ASSERT_TRUE(layout) << layout.error();
  const auto header = header_reader::read(file);
  ASSERT_TRUE(header) << header.error();
  detail::TiffSource source{file};
  const detail::TiffHandle tiff = detail::open_tiff(source, tmsize_t{1} << 30);
  ASSERT_TRUE(tiff);
  EXPECT_EQ(detail::unsupported_chunks(tiff.get(), *header, *layout, detail::stored_strips(tiff.get(), *header, *layout)),
            "");
}

// Each coding's own encoder, in libtiff, stays within the bound on noise, its worst case, in strips
// of many rows, of one row, and in tiles; 8- and 16-bit, grey and RGB.
TEST(TiffStructure, EncodersStayWithinTheBounds) {
  cv::RNG random(7);
  for (const std::uint16_t compression : {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_LZW, COMPRESSION_PACKBITS,
                                          COMPRESSION_JPEG, COMPRESSION_ZSTD, COMPRESSION_LZMA}) {
    if (TIFFIsCODECConfigured(compression) == 0) continue;
    for (const int type : {CV_8UC1, CV_8UC3, CV_16UC1}) {
      if (compression == COMPRESSION_JPEG && CV_MAT_DEPTH(type) != CV_8U) continue;
      cv::Mat noise(48, 80, type);
      random.fill(noise, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536);
      for (const image_test::TiffWriting how :
           {image_test::TiffWriting{.rows_per_strip = 16}, image_test::TiffWriting{.rows_per_strip = 1},
            image_test::TiffWriting{.tile = 32}}) {
        if (compression == COMPRESSION_JPEG && how.rows_per_strip == 1 && how.tile == 0) continue;
        SCOPED_TRACE("compression " + std::to_string(compression) + ", type " + std::to_string(type) +
                     ", rows a strip " + std::to_string(how.rows_per_strip) + ", tile " + std::to_string(how.tile));
        image_test::TiffWriting coded = how;
        coded.compression = compression;
        const Bytes file = tiff_file(noise, coded);
        expect_structure_read(file);
      }
    }
  }
}

// Files that real tools write at their defaults (fixtures/, from scripts/): none is refused for its
// structure.
TEST(TiffStructure, RealWritersFilesPass) {
  const char* folder = std::getenv("VORANTEL_IMAGE_FIXTURES");
  ASSERT_NE(folder, nullptr);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const auto extension = entry.path().extension();
    if (extension != ".tif" && extension != ".tiff") continue;
    SCOPED_TRACE(entry.path().string());
    Bytes file(std::filesystem::file_size(entry.path()));
    std::ifstream(entry.path(), std::ios::binary)
        .read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
    expect_structure_read(file);
  }
}

}  // namespace
