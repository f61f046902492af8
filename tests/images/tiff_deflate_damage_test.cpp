// Small Deflate TIFFs with each bit flipped in turn, read by the reader as the host reads them and by
// libtiff's own plain decode (TIFFReadEncodedStrip and TIFFReadEncodedTile, zlib inflating): the
// reader refuses where libtiff refuses and gives libtiff's pixels where libtiff reads, or refuses by
// one of the named bounds listed below. A reader change that drops a check libtiff makes fails here.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TiffFiles.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace header_reader = vorantel::image_header;

// The host's limits.
constexpr header_reader::Limits host_limits{.side = 16384, .pixels = 67108864};

// The reader's outcome, as the host reads a file: its pixels, or its refusal.
std::expected<cv::Mat, std::string> read_by_the_reader(const Bytes& file) {
  const auto header = header_reader::read(file, host_limits);
  if (!header) return std::unexpected(header.error());
  if (!header->unsupported.empty()) return std::unexpected("not read: " + header->unsupported);
  return header_reader::read_pixels(file, *header);
}

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct FreeOptions {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct Close {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// libtiff's outcome: refused, read as samples the reader places as they stand (grey, grey and
// alpha, RGB, RGBA; 8- and 16-bit integers, 32-bit floats) into the reader's channel order, or read
// as some other variant.
struct LibtiffOutcome {
  enum class Kind { refused, read, other_variant, beyond_the_host } kind = Kind::refused;
  cv::Mat image;
};

LibtiffOutcome read_by_libtiff(const Bytes& file) {
  image_test::detail::Sink sink{file, 0};
  const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
  const std::unique_ptr<TIFF, Close> tiff(TIFFClientOpenExt(
      "memory", "rm", &sink, image_test::detail::sink_read, image_test::detail::sink_write,
      image_test::detail::sink_seek, image_test::detail::sink_close, image_test::detail::sink_size,
      image_test::detail::sink_map, image_test::detail::sink_unmap, options.get()));
  if (!tiff) return {};
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 1;
  std::uint16_t bits = 1;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = 0;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 1) photometric = 0xffff;
  if (width == 0 || height == 0 || width > host_limits.side || height > host_limits.side ||
      std::uint64_t{width} * height > host_limits.pixels) {
    return {.kind = LibtiffOutcome::Kind::beyond_the_host};
  }
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
  const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
  const int depth = format == SAMPLEFORMAT_UINT && bits == 8    ? CV_8U
                    : format == SAMPLEFORMAT_UINT && bits == 16 ? CV_16U
                    : format == SAMPLEFORMAT_IEEEFP && bits == 32 ? CV_32F
                                                                  : -1;
  const bool placed = (grey || rgb) && depth >= 0;
  // Every strip or tile decoded, to its full size; only a variant the reader places is assembled.
  const bool tiled = TIFFIsTiled(t) != 0;
  const std::uint32_t chunks = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  const tmsize_t chunk_size = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
  if (chunk_size <= 0 || chunk_size > (tmsize_t{64} << 20)) return {};
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunk_size));
  const int planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  const int chunk_samples = samples / planes;
  std::vector<cv::Mat> plane_images;
  if (placed) {
    for (int p = 0; p < planes; ++p) {
      plane_images.emplace_back(static_cast<int>(height), static_cast<int>(width), CV_MAKETYPE(depth, chunk_samples));
    }
  }
  std::uint32_t chunk_width = width;
  std::uint32_t chunk_rows = 0;
  if (tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &chunk_width);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &chunk_rows);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &chunk_rows);
    chunk_rows = std::min(chunk_rows, height);
  }
  if (chunk_width == 0 || chunk_rows == 0) return {};
  for (int p = 0; p < planes; ++p) {
    for (std::uint32_t y = 0; y < height; y += chunk_rows) {
      for (std::uint32_t x = 0; x < width; x += chunk_width) {
        const auto plane = static_cast<std::uint16_t>(p);
        const std::uint32_t index = tiled ? TIFFComputeTile(t, x, y, 0, plane) : TIFFComputeStrip(t, y, plane);
        if (index >= chunks) return {};
        const tmsize_t read = tiled ? TIFFReadEncodedTile(t, index, chunk.data(), chunk_size)
                                    : TIFFReadEncodedStrip(t, index, chunk.data(), chunk_size);
        if (read <= 0) return {};
        if (!placed) continue;
        const int rows = static_cast<int>(std::min(chunk_rows, height - y));
        const int columns = static_cast<int>(std::min(chunk_width, width - x));
        const cv::Mat from(tiled ? static_cast<int>(chunk_rows) : rows, static_cast<int>(chunk_width),
                           plane_images[0].type(), chunk.data());
        if (static_cast<std::size_t>(read) < from.total() * from.elemSize()) return {};
        from(cv::Rect(0, 0, columns, rows)).copyTo(plane_images[p](cv::Rect(static_cast<int>(x), static_cast<int>(y), columns, rows)));
      }
    }
  }
  if (!placed) return {.kind = LibtiffOutcome::Kind::other_variant};
  cv::Mat stored;
  cv::merge(plane_images, stored);
  // The reader's channel order: grey and alpha as grey, grey, grey and alpha; RGB as BGR.
  cv::Mat image(stored.size(), CV_MAKETYPE(depth, samples == 1 ? 1 : samples == 3 ? 3 : 4));
  const std::vector<int> pairs = samples == 1   ? std::vector<int>{0, 0}
                                 : samples == 2 ? std::vector<int>{0, 0, 0, 1, 0, 2, 1, 3}
                                 : samples == 3 ? std::vector<int>{0, 2, 1, 1, 2, 0}
                                                : std::vector<int>{0, 2, 1, 1, 2, 0, 3, 3};
  cv::mixChannels(&stored, 1, &image, 1, pairs.data(), pairs.size() / 2);
  return {.kind = LibtiffOutcome::Kind::read, .image = image};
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
    const LibtiffOutcome clean = read_by_libtiff(file);
    ASSERT_EQ(clean.kind, LibtiffOutcome::Kind::read);
    const auto clean_read = read_by_the_reader(file);
    ASSERT_TRUE(clean_read) << clean_read.error();
    EXPECT_EQ(cv::norm(*clean_read, clean.image, cv::NORM_INF), 0.0);
    int libtiff_reads = 0;
    int libtiff_refuses = 0;
    for (std::size_t bit = 0; bit < file.size() * 8; ++bit) {
      Bytes flipped = file;
      flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      const LibtiffOutcome libtiff = read_by_libtiff(flipped);
      const auto ours = read_by_the_reader(flipped);
      const std::string at = "byte " + std::to_string(bit / 8) + ", bit " + std::to_string(bit % 8);
      switch (libtiff.kind) {
        case LibtiffOutcome::Kind::refused:
          ++libtiff_refuses;
          EXPECT_FALSE(ours) << at << ": read where libtiff refuses";
          break;
        case LibtiffOutcome::Kind::beyond_the_host:
          EXPECT_FALSE(ours) << at << ": read beyond the host's limits";
          break;
        case LibtiffOutcome::Kind::other_variant:
          EXPECT_TRUE(!ours && refused_from_the_header(ours.error())) << at << ": " << (ours ? "read" : ours.error());
          break;
        case LibtiffOutcome::Kind::read:
          ++libtiff_reads;
          if (!ours) {
            EXPECT_TRUE(by_a_named_bound(ours.error())) << at << ": refused where libtiff reads: " << ours.error();
          } else if (ours->type() != libtiff.image.type() || ours->size() != libtiff.image.size()) {
            ADD_FAILURE() << at << ": read as another image than libtiff reads";
          } else {
            EXPECT_EQ(cv::norm(*ours, libtiff.image, cv::NORM_INF), 0.0) << at << ": pixels not libtiff's";
          }
          break;
      }
    }
    // Most flips damage the stream, whose checksum libtiff checks; some land where nothing is read.
    EXPECT_GT(libtiff_refuses, 2 * libtiff_reads);
    EXPECT_GT(libtiff_reads, 0);
  }
}

}  // namespace
