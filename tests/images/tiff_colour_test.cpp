// Palette and YCbCr TIFFs as they become colour: a palette through its full colour map (8-bit
// entries of old writers as they are), indices of the sizes read, and the YCbCr conversion's
// coefficients and reference black and white as libtiff can use them; the rest refused by name.
#include <tiffio.h>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DecodedImages.h"
#include "TiffFiles.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

namespace image_header = vorantel::image_header;
using image_test::Bytes;
using image_test::decoded;
using image_test::HandMadeTiff;
using image_test::TiffField;

// A little-endian TIFF of one uncompressed row of pixels, its bytes `row` at 1024, with the given
// fields (tags in order, the strip's own added); a colour map's values at 4096.
constexpr std::uint64_t row_at = 1024;
Bytes one_row(std::uint32_t width, const Bytes& row, std::vector<TiffField> fields) {
  fields.push_back({273, 4, {row_at}});
  fields.push_back({278, 4, {1}});
  fields.push_back({279, 4, {row.size()}});
  fields.push_back({256, 4, {width}});
  fields.push_back({257, 4, {1}});
  std::stable_sort(fields.begin(), fields.end(), [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
  Bytes bytes = image_test::tiff_made({.fields = fields, .size = row_at + row.size()});
  std::copy(row.begin(), row.end(), bytes.begin() + row_at);
  return bytes;
}

// A colour map of 2^bits entries a channel, each channel's entries from `entry(channel, index)`.
template <class Entry>
TiffField colour_map(int bits, Entry entry) {
  TiffField map{320, 3, {}, 4096};
  for (int channel = 0; channel < 3; ++channel) {
    for (int index = 0; index < (1 << bits); ++index) map.values.push_back(entry(channel, index));
  }
  return map;
}

// Palette indices of `bits` bits, `samples` a pixel (an alpha after the index when 2), in one row.
Bytes palette_row(std::uint32_t width, const Bytes& row, int bits, int samples, std::vector<TiffField> fields) {
  const auto each_sample = static_cast<std::size_t>(samples);
  fields.push_back({258, 3, std::vector<std::uint64_t>(each_sample, static_cast<std::uint64_t>(bits))});
  fields.push_back({262, 3, {PHOTOMETRIC_PALETTE}});
  fields.push_back({277, 3, {static_cast<std::uint64_t>(samples)}});
  if (samples == 2) fields.push_back({338, 3, {EXTRASAMPLE_UNASSALPHA}});
  return one_row(width, row, fields);
}

// A map's entries stored as 16-bit (the 8-bit colour in the high byte, a low byte that is not) or,
// by old writers, 8-bit.
std::uint64_t eight_bit_ramp(int channel, int index) {
  return static_cast<std::uint64_t>((index * (channel + 1)) % 256);
}
std::uint64_t ramp(int channel, int index) { return 256 * eight_bit_ramp(channel, index) + 0x80; }

// Indices 0, 1, 200 and 255 through each kind of map: red = i, green = 2i, blue = 3i (mod 256).
TEST(TiffColour, PaletteIndicesGoThroughTheFullColourMap) {
  const Bytes indices = {0, 1, 200, 255};
  const std::vector<cv::Vec3b> expected = {{0, 0, 0}, {3, 2, 1}, {88, 144, 200}, {253, 254, 255}};  // B, G, R
  for (const bool eight_bit : {false, true}) {
    SCOPED_TRACE(eight_bit ? "8-bit entries" : "16-bit entries");
    const auto read = decoded(palette_row(4, indices, 8, 1, {colour_map(8, eight_bit ? eight_bit_ramp : ramp)}));
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->type(), CV_8UC3);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(read->at<cv::Vec3b>(0, x), expected[x]) << "index " << int{indices[x]};
  }
}

// libtiff drops a colour map of other than 3 x 2^bits values and reads the indices as grey (three
// samples as RGB), whatever the type of the photometric interpretation; other index sizes, and an
// alpha beside indices of fewer than 8 bits, are not read.
TEST(TiffColour, RefusesPalettesItCannotReadByName) {
  const Bytes row(8, 100);
  const struct {
    const char* name;
    Bytes bytes;
    std::string refused;
  } cases[] = {
      {"8-bit indices without a map", palette_row(4, row, 8, 1, {}), "palette without a colour map"},
      {"16-bit indices without a map", palette_row(2, row, 16, 1, {}), "palette without a colour map"},
      {"three samples without a map", palette_row(1, Bytes(3, 100), 8, 3, {}), "palette without a colour map"},
      {"a BYTE photometric interpretation without a map",
       one_row(4, Bytes(4, 100), {{258, 3, {8}}, {262, 1, {PHOTOMETRIC_PALETTE}}, {277, 3, {1}}}),
       "palette without a colour map"},
      {"8-bit indices, a map for 4-bit ones", palette_row(4, row, 8, 1, {colour_map(4, ramp)}),
       "colour map of 48 values for 8-bit indices, not the 768 they need"},
      {"16-bit indices, a map for 8-bit ones", palette_row(2, row, 16, 1, {colour_map(8, ramp)}),
       "colour map of 768 values for 16-bit indices, not the 196608 they need"},
      {"a map of LONG values beyond 16 bits",
       palette_row(4, row, 8, 1, {{320, 4, std::vector<std::uint64_t>(768, 70000), 4096}}),
       "palette with a colour map libtiff drops"},
      {"4-bit indices and alpha", palette_row(4, row, 4, 2, {colour_map(4, ramp)}),
       "2 samples a pixel for a palette of 4-bit indices"},
      {"2-bit indices and alpha", palette_row(4, row, 2, 2, {colour_map(2, ramp)}),
       "2 samples a pixel for a palette of 2-bit indices"},
      {"1-bit indices", palette_row(8, row, 1, 1, {colour_map(1, ramp)}),
       "1-bit integer samples as palette indices"},
      {"3-bit indices", palette_row(8, row, 3, 1, {colour_map(3, ramp)}), "3-bit integer samples as palette indices"},
      {"12-bit indices", palette_row(4, row, 12, 1, {colour_map(12, ramp)}),
       "12-bit integer samples as palette indices"},
      {"signed indices", palette_row(4, row, 8, 1, {colour_map(8, ramp), {339, 3, {SAMPLEFORMAT_INT}}}),
       "8-bit signed integer samples as palette indices"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = image_header::read(c.bytes);
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->unsupported, c.refused);
  }
}

// Uncompressed YCbCr of whole chroma (one pixel a block): its coefficients divide by the green one,
// and its reference black and white are offsets libtiff's integer tables can take.
TEST(TiffColour, RefusesYCbCrLibtiffCannotConvert) {
  // A RATIONAL as the little-endian file holds it: numerator, then denominator.
  const auto rational = [](std::uint64_t numerator, std::uint64_t denominator) {
    return numerator | denominator << 32;
  };
  const auto ycbcr = [](std::vector<TiffField> fields) {
    fields.insert(fields.end(),
                  {{258, 3, {8, 8, 8}}, {262, 3, {PHOTOMETRIC_YCBCR}}, {277, 3, {3}}, {530, 3, {1, 1}}});
    return one_row(2, {128, 128, 128, 235, 128, 128}, fields);
  };
  const std::uint64_t nan = 0x7fc00000;  // a FLOAT's bits; 0x3f000000 is 0.5
  const struct {
    const char* name;
    Bytes bytes;
    std::string refused;
  } cases[] = {
      {"coefficients with no green", ycbcr({{529, 5, {rational(299, 1000), rational(0, 1), rational(114, 1000)}}}),
       "TIFF data cannot be decoded (Invalid values for YCbCrCoefficients tag)"},
      {"a coefficient not a number", ycbcr({{529, 11, {nan, 0x3f000000, 0x3f000000}}}),
       "TIFF data cannot be decoded (Invalid values for YCbCrCoefficients tag)"},
      {"white beyond 2^31", ycbcr({{532, 5, {rational(0, 1), rational(0xffffffffu, 1), rational(128, 1),
                                             rational(255, 1), rational(128, 1), rational(255, 1)}}}),
       "TIFF data cannot be decoded (Invalid values for ReferenceBlackWhite tag)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = decoded(c.bytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.refused);
  }
  // Rec. 601 coefficients and full-range reference: luma 235 with no chroma is grey 235.
  const auto plain = decoded(ycbcr({}));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->at<cv::Vec3b>(0, 1), cv::Vec3b(235, 235, 235));
}

}  // namespace
