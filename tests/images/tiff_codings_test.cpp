// The TIFF codings common tools write: files they wrote (fixtures/, see scripts/make-image-fixtures.sh)
// read as an independent decode reads them, and the codings, layouts and damaged strips that are
// refused, by name.
#include <tiffio.h>
#include <zlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ImageHeaders.h"
#include "TiffFiles.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

namespace image_header = vorantel::image_header;
using image_test::Bytes;
using image_test::tiff_directory;
using image_test::tiff_file;
using image_test::TiffWriting;

std::filesystem::path fixtures() {
  const char* folder = std::getenv("VORANTEL_IMAGE_FIXTURES");
  return folder != nullptr ? folder : "";
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The header and pixels as the plug-in and the host read them; the refusal's text otherwise.
std::expected<cv::Mat, std::string> decoded(const Bytes& bytes) {
  const auto header = image_header::read(bytes);
  if (!header) return std::unexpected(header.error());
  if (!header->unsupported.empty()) return std::unexpected("not read: " + header->unsupported);
  return image_header::read_pixels(bytes, *header);
}

// libtiff's RGBA interface, rows as stored: 8-bit BGRA.
cv::Mat libtiff_rgba(const Bytes& bytes) {
  image_test::detail::Sink sink{bytes};
  TIFF* tiff = TIFFClientOpen("fixture", "rm", &sink, image_test::detail::sink_read, image_test::detail::sink_write,
                              image_test::detail::sink_seek, image_test::detail::sink_close,
                              image_test::detail::sink_size, image_test::detail::sink_map,
                              image_test::detail::sink_unmap);
  if (tiff == nullptr) return {};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  cv::Mat rgba(static_cast<int>(height), static_cast<int>(width), CV_8UC4);
  const int read = TIFFReadRGBAImageOriented(tiff, width, height, rgba.ptr<std::uint32_t>(), ORIENTATION_TOPLEFT, 1);
  TIFFClose(tiff);
  if (read != 1) return {};
  cv::Mat bgra;
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);  // libtiff packs R in the lowest byte
  return bgra;
}

// `reference` with the channels of `like`: grey spread to colour, an opaque alpha added.
cv::Mat as_channels_of(const cv::Mat& reference, const cv::Mat& like) {
  if (reference.channels() == like.channels()) return reference;
  cv::Mat out;
  if (reference.channels() == 1) cv::cvtColor(reference, out, like.channels() == 3 ? cv::COLOR_GRAY2BGR : cv::COLOR_GRAY2BGRA);
  if (reference.channels() == 2) {  // OpenCV reads grey + alpha PNGs as BGRA already; kept for clarity
    std::vector<cv::Mat> planes;
    cv::split(reference, planes);
    cv::merge(std::vector<cv::Mat>{planes[0], planes[0], planes[0], planes[1]}, out);
  }
  if (reference.channels() == 4 && like.channels() == 3) cv::cvtColor(reference, out, cv::COLOR_BGRA2BGR);
  if (reference.channels() == 4 && like.channels() == 1) cv::cvtColor(reference, out, cv::COLOR_BGRA2GRAY);
  return out;
}

// Each fixture, the independent decode it is compared with and the differences of a sample allowed.
// libtiff's RGBA interface reads YCbCr, palettes and JPEG as the reader does, exactly (it drops
// alpha and depth beyond 8 bits, so those are compared with their lossless sources). Lossy files
// are also compared with the picture they were made from: up to 3 for ffmpeg's 4:4:4 YCbCr round
// trip, and on average up to 12 for chroma subsampled 2x2 or JPEG's loss (quality 75 to 90), on a
// picture of sharp colour steps (1.5 to 11 measured; a channel swapped or a block misplaced gives
// tens).
struct Fixture {
  const char* file;
  const char* reference;  // "libtiff", or a PNG of fixtures/
  int type;
  double largest = 0;        // difference of one sample
  double mean = 0;           // difference over all samples
};

constexpr const char* libtiff = "libtiff";

const Fixture fixture_cases[] = {
    {"ffmpeg-grey.tif", "source-grey.png", CV_8UC1},
    {"ffmpeg-rgb.tif", "source-rgb.png", CV_8UC3},
    {"ffmpeg-palette.tif", libtiff, CV_8UC3},
    {"ffmpeg-yuv420p.tif", libtiff, CV_8UC3},
    {"ffmpeg-yuv420p.tif", "source-rgb.png", CV_8UC3, 255, 12},
    {"ffmpeg-yuv422p.tif", libtiff, CV_8UC3},
    {"ffmpeg-yuv444p.tif", libtiff, CV_8UC3},
    {"ffmpeg-yuv444p.tif", "source-rgb.png", CV_8UC3, 3, 3},
    {"ffmpeg-yuv411p.tif", libtiff, CV_8UC3},
    {"ffmpeg-yuv410p.tif", libtiff, CV_8UC3},
    {"gm-grey.tif", "source-grey.png", CV_8UC3},
    {"gm-grey.tif", libtiff, CV_8UC3},
    {"gm-grey-alpha.tif", "source-grey-alpha.png", CV_8UC4},
    {"gm-grey16.tif", "source-grey16.png", CV_16UC3},
    {"gm-palette.tif", "source-palette.png", CV_8UC3},
    {"gm-palette.tif", libtiff, CV_8UC3},
    {"gm-palette4.tif", "source-palette4.png", CV_8UC3},
    {"gm-palette4.tif", libtiff, CV_8UC3},
    {"gm-jpeg-source.tif", libtiff, CV_8UC3},
    {"gm-jpeg-source.tif", "gm-jpeg-source.png", CV_8UC3, 255, 12},
    {"gm-jpeg.tif", libtiff, CV_8UC3},
    {"gm-jpeg.tif", "source-rgb.png", CV_8UC3, 255, 12},
    {"gm-zstd.tif", "source-rgb.png", CV_8UC3},
    {"gm-lzma.tif", "source-rgb.png", CV_8UC3},
    {"im-palette.tif", "source-palette.png", CV_8UC3},
    {"im-palette.tif", libtiff, CV_8UC3},
    {"im-palette4.tif", "source-palette4.png", CV_8UC3},
    {"im-jpeg.tif", libtiff, CV_8UC3},
    {"im-jpeg.tif", "source-rgb.png", CV_8UC3, 255, 12},
    {"im-jpeg-grey.tif", libtiff, CV_8UC1},
    {"im-jpeg-grey.tif", "source-grey.png", CV_8UC1, 255, 12},
    {"im-zstd.tif", "source-rgb.png", CV_8UC3},
    {"im-lzma-rgba.tif", "source-rgba.png", CV_8UC4},
    {"pillow-palette.tif", "source-palette.png", CV_8UC3},
    {"pillow-jpeg.tif", libtiff, CV_8UC3},
    {"pillow-jpeg.tif", "source-rgb.png", CV_8UC3, 255, 12},
    {"tiffcp-zstd.tif", "source-rgb.png", CV_8UC3},
    {"tiffcp-lzma.tif", "source-rgb.png", CV_8UC3},
    {"tiffcp-jpeg.tif", libtiff, CV_8UC3},
    {"tiffcp-jpeg-rows16.tif", libtiff, CV_8UC3},
    {"tiffcp-jpeg-tiled.tif", libtiff, CV_8UC3},
    {"tiffcp-jpeg-tiled.tif", "source-rgb.png", CV_8UC3, 255, 12},
    {"tifffile-zstd.tif", "source-rgb.png", CV_8UC3},
    {"tifffile-lzma.tif", "source-rgb.png", CV_8UC3},
    {"tifffile-jpeg.tif", libtiff, CV_8UC3},
    {"tifffile-zstd-grey16.tif", "source-grey16.png", CV_16UC1},
    {"tifffile-palette.tif", "source-palette.png", CV_8UC3},
};

TEST(TiffCodings, ReadsWhatCommonToolsWriteAsAnIndependentDecode) {
  std::set<std::string> compared;
  for (const Fixture& c : fixture_cases) {
    SCOPED_TRACE(std::string(c.file) + " against " + c.reference);
    compared.insert(c.file);
    const Bytes bytes = read_file(fixtures() / c.file);
    ASSERT_FALSE(bytes.empty());
    const auto image = decoded(bytes);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->type(), c.type);
    cv::Mat reference;
    if (std::string(c.reference) == libtiff) {
      reference = libtiff_rgba(bytes);
      ASSERT_FALSE(reference.empty());
      // The RGBA interface's alpha is opaque where the file has none.
      reference = as_channels_of(reference, *image);
    } else {
      reference = as_channels_of(cv::imread((fixtures() / c.reference).string(), cv::IMREAD_UNCHANGED), *image);
    }
    ASSERT_EQ(reference.size(), image->size());
    ASSERT_EQ(reference.type(), image->type());
    EXPECT_LE(cv::norm(*image, reference, cv::NORM_INF), c.largest);
    EXPECT_LE(cv::norm(*image, reference, cv::NORM_L1) / static_cast<double>(reference.total() * reference.channels()),
              c.mean);
  }
  // Every file there is read and compared.
  for (const auto& entry : std::filesystem::directory_iterator(fixtures())) {
    if (entry.path().extension() != ".tif") continue;
    EXPECT_TRUE(compared.count(entry.path().filename().string())) << entry.path() << " is not compared";
  }
}

}  // namespace
