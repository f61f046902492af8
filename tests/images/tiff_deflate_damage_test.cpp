// Small Deflate TIFFs with each bit flipped in turn, read by the reader as the host reads them and by
// libtiff's own plain decode (TIFFReadEncodedStrip and TIFFReadEncodedTile, zlib inflating): the
// reader refuses where libtiff refuses and gives libtiff's pixels where libtiff reads, or refuses by
// one of the named bounds listed below. A reader change that drops a check libtiff makes fails here.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "LibtiffDecodes.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace header_reader = vorantel::image_header;
using image_test::libtiff_decoded;
using image_test::LibtiffOutcome;

// The host's limits.
constexpr header_reader::Limits host_limits{.side = 16384, .pixels = 67108864};

// The reader's outcome, as the host reads a file: its pixels, or its refusal.
std::expected<cv::Mat, std::string> read_by_the_reader(const Bytes& file) {
  const auto header = header_reader::read(file, host_limits);
  if (!header) return std::unexpected(header.error());
  if (!header->unsupported.empty()) return std::unexpected("not read: " + header->unsupported);
  return header_reader::read_pixels(file, *header);
}

// Where the reader refuses a file libtiff reads as samples it places, it does so by name, for one of
// these bounds, never for damage libtiff reads past.
struct NamedBound {
  const char* words;  // in the refusal
  const char* bound;
};
const NamedBound named_bounds[] = {
    {"damaged TIFF header (tag ", "each tag's data inside the file, apart from the directory and the file header"},
    {" shares bytes with ", "strips and tiles in bytes of their own, apart from the directory"},
    {" entries for ", "strip and tile tables of exactly the entries the image needs"},
    {", shorter than its ", "an uncompressed strip holds its pixels (libtiff reads on past its bytes)"},
    {" its pixels can need", "a compressed strip no larger than its coding can need (Deflate's size bound)"},
    {"not read: palette without a colour map", "a palette as the file declares it (libtiff reads it as grey)"},
};

bool by_a_named_bound(const std::string& refusal) {
  return std::any_of(std::begin(named_bounds), std::end(named_bounds),
                     [&](const NamedBound& named) { return refusal.find(named.words) != std::string::npos; });
}

// A variant libtiff reads that the reader does not take is refused from the header, by name.
bool refused_from_the_header(const std::string& refusal) {
  return refusal.starts_with("not read: ") || refusal.starts_with("damaged TIFF header (");
}

struct Fixture {
  const char* name;
  int type;
  int width;
  int height;
  image_test::TiffWriting how;
};

// Smooth rows under a little noise, so that deflate codes them in blocks of its own codes.
cv::Mat content(const Fixture& fixture) {
  cv::Mat image(fixture.height, fixture.width, fixture.type);
  cv::RNG random(7);
  random.fill(image, cv::RNG::UNIFORM, 0, 4);
  const double scale = CV_MAT_DEPTH(fixture.type) == CV_8U ? 9 : CV_MAT_DEPTH(fixture.type) == CV_16U ? 2000 : 0.25;
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols * image.channels(); ++x) {
      const double value = scale * (x + 2 * y) / 4;
      switch (image.depth()) {
        case CV_8U:
          image.ptr<std::uint8_t>(y)[x] = cv::saturate_cast<std::uint8_t>(image.ptr<std::uint8_t>(y)[x] + value);
          break;
        case CV_16U:
          image.ptr<std::uint16_t>(y)[x] = cv::saturate_cast<std::uint16_t>(image.ptr<std::uint16_t>(y)[x] + value);
          break;
        default:
          image.ptr<float>(y)[x] += static_cast<float>(value);
          break;
      }
    }
  }
  return image;
}

const Fixture fixtures[] = {
    {"8-bit grey in strips", CV_8UC1, 13, 7, {.compression = COMPRESSION_ADOBE_DEFLATE, .rows_per_strip = 3}},
    {"8-bit RGBA in edge tiles, horizontal predictor", CV_8UC4, 20, 17,
     {.compression = COMPRESSION_ADOBE_DEFLATE, .predictor = PREDICTOR_HORIZONTAL, .tile = 16}},
    {"16-bit RGB in strips, horizontal predictor, big-endian", CV_16UC3, 7, 5,
     {.compression = COMPRESSION_ADOBE_DEFLATE, .predictor = PREDICTOR_HORIZONTAL, .rows_per_strip = 2,
      .big_endian = true}},
    {"float grey in edge tiles, floating-point predictor", CV_32FC1, 17, 18,
     {.compression = COMPRESSION_ADOBE_DEFLATE, .predictor = PREDICTOR_FLOATINGPOINT, .tile = 16}},
    {"16-bit grey in strips, horizontal predictor, fill order 2", CV_16UC1, 9, 6,
     {.compression = COMPRESSION_ADOBE_DEFLATE, .predictor = PREDICTOR_HORIZONTAL, .rows_per_strip = 4,
      .fill_order = FILLORDER_LSB2MSB}},
};

TEST(TiffDeflateDamage, EachBitFlippedIsReadAsLibtiffReadsIt) {
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const Bytes file = image_test::tiff_file(content(fixture), fixture.how);
    const LibtiffOutcome clean = libtiff_decoded(file, host_limits.side, host_limits.pixels);
    ASSERT_EQ(clean.kind, LibtiffOutcome::Kind::read);
    const auto clean_read = read_by_the_reader(file);
    ASSERT_TRUE(clean_read) << clean_read.error();
    EXPECT_EQ(cv::norm(*clean_read, image_test::in_reader_order(clean.samples), cv::NORM_INF), 0.0);
    int libtiff_reads = 0;
    int libtiff_refuses = 0;
    for (std::size_t bit = 0; bit < file.size() * 8; ++bit) {
      Bytes flipped = file;
      flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      const LibtiffOutcome libtiff = libtiff_decoded(flipped, host_limits.side, host_limits.pixels);
      const auto ours = read_by_the_reader(flipped);
      const std::string at = "byte " + std::to_string(bit / 8) + ", bit " + std::to_string(bit % 8);
      switch (libtiff.kind) {
        case LibtiffOutcome::Kind::refused:
          ++libtiff_refuses;
          EXPECT_FALSE(ours) << at << ": read where libtiff refuses";
          break;
        case LibtiffOutcome::Kind::beyond_the_limits:
          EXPECT_FALSE(ours) << at << ": read beyond the host's limits";
          break;
        case LibtiffOutcome::Kind::other_variant:
          EXPECT_TRUE(!ours && refused_from_the_header(ours.error())) << at << ": " << (ours ? "read" : ours.error());
          break;
        case LibtiffOutcome::Kind::read: {
          ++libtiff_reads;
          const cv::Mat image = image_test::in_reader_order(libtiff.samples);
          if (!ours) {
            EXPECT_TRUE(by_a_named_bound(ours.error())) << at << ": refused where libtiff reads: " << ours.error();
          } else if (ours->type() != image.type() || ours->size() != image.size()) {
            ADD_FAILURE() << at << ": read as another image than libtiff reads";
          } else {
            EXPECT_EQ(cv::norm(*ours, image, cv::NORM_INF), 0.0) << at << ": pixels not libtiff's";
          }
          break;
        }
      }
    }
    // Most flips damage the stream, whose checksum libtiff checks; some land where nothing is read.
    EXPECT_GT(libtiff_refuses, 2 * libtiff_reads);
    EXPECT_GT(libtiff_reads, 0);
  }
}

}  // namespace
