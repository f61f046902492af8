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
#include "DecodedImages.h"
#include "JpegFiles.h"
#include "TiffFiles.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

namespace image_header = vorantel::image_header;
using image_test::Bytes;
using image_test::decoded;
using image_test::picture;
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

// `reference` with the channels of `like`: grey spread to colour, colour's opaque alpha dropped.
// (OpenCV reads a grey + alpha PNG as BGRA.)
cv::Mat as_channels_of(const cv::Mat& reference, const cv::Mat& like) {
  if (reference.channels() == like.channels()) return reference;
  cv::Mat out;
  if (reference.channels() == 1) {
    cv::cvtColor(reference, out, like.channels() == 3 ? cv::COLOR_GRAY2BGR : cv::COLOR_GRAY2BGRA);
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


// A self-contained JPEG stream (tables in it) as OpenCV's encoder writes it: 8-bit, YCbCr subsampled
// 2x2 for colour, the TIFF's default subsampling.
Bytes jpeg_of(const cv::Mat& image, bool progressive = false) {
  Bytes jpeg;
  EXPECT_TRUE(cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0}));
  return jpeg;
}

// A TIFF whose one strip is `jpeg`, of `image`'s size and channels (YCbCr for colour).
Bytes tiff_of_jpeg(const cv::Mat& image, const Bytes& jpeg) {
  const std::uint32_t colour = image.channels() == 3 ? 1 : 0;
  return tiff_directory({{256, static_cast<std::uint32_t>(image.cols)},
                         {257, static_cast<std::uint32_t>(image.rows)},
                         {259, COMPRESSION_JPEG},
                         {262, colour != 0 ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_MINISBLACK},
                         {277, colour != 0 ? 3u : 1u}},
                        {.data = jpeg});
}

// `jpeg` with its frame header's marker (the first SOF0 or SOF2) replaced by `marker`.
Bytes coded_as(Bytes jpeg, std::uint8_t marker) {
  for (std::size_t at = 2; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xff && (jpeg[at + 1] == 0xc0 || jpeg[at + 1] == 0xc2)) {
      jpeg[at + 1] = marker;
      break;
    }
  }
  return jpeg;
}

// A JPEG strip is read as libjpeg reads the same stream (YCbCr converted by it, 2x2 chroma at odd
// sides included), and only as sequential Huffman: every other coding, and a stream with more scans
// than its components need, is refused by name from its markers before anything is decoded.
TEST(TiffCodings, ReadsJpegStripsAsLibjpegAndRefusesOtherJpegCodings) {
  const cv::Mat colour = picture(21, 37, CV_8UC3);
  const cv::Mat grey = picture(21, 37, CV_8UC1);
  for (const cv::Mat& image : {colour, grey}) {
    const Bytes jpeg = jpeg_of(image);
    const auto read = decoded(tiff_of_jpeg(image, jpeg));
    ASSERT_TRUE(read) << read.error();
    const cv::Mat oracle = cv::imdecode(jpeg, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(read->type(), oracle.type());
    EXPECT_EQ(cv::norm(*read, oracle, cv::NORM_INF), 0.0);
  }
  const Bytes baseline = jpeg_of(grey);
  const struct {
    const char* name;
    Bytes jpeg;
    std::string refused;
  } cases[] = {
      {"extended", coded_as(baseline, 0xc1), ""},
      {"progressive", jpeg_of(grey, true), "progressive JPEG (SOF2) in a strip"},
      {"lossless", coded_as(baseline, 0xc3), "lossless JPEG (SOF3) in a strip"},
      {"arithmetic", coded_as(baseline, 0xc9), "arithmetic-coded JPEG (SOF9) in a strip"},
      {"hierarchical", coded_as(baseline, 0xc5), "hierarchical JPEG (SOF5) in a strip"},
      {"no frame", Bytes{0xff, 0xd8, 0xff, 0xd9}, "JPEG without a sequential Huffman frame in a strip"},
      {"a scan repeated", image_test::jpeg_repeating_scan(baseline, 0, 2), "JPEG of 3 scans for 1 samples in a strip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = image_header::read(tiff_of_jpeg(grey, c.jpeg));
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->unsupported, c.refused);
  }
}

// JPEG in the layouts writers give it beside the plain one: planes stored apart, a frame of one
// component a strip or tile (libtiff's encoder, as tiffcp -p separate -c jpeg and gm convert
// -compress JPEG -interlace Plane write it), and YCbCr with chroma subsampled 1x1 and 2x1 (as
// tifffile writes it), luma sampled as YCbCrSubsampling says; each read as libtiff's RGBA interface
// reads it.
TEST(TiffCodings, ReadsJpegInTheLayoutsWritersGive) {
  const cv::Mat colour = picture(21, 37, CV_8UC3);
  const TiffWriting planes_apart{.compression = COMPRESSION_JPEG, .rows_per_strip = 16, .separate_planes = true};
  const TiffWriting ycbcr{.photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG, .rows_per_strip = 16};
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"RGB planes apart", tiff_file(colour, planes_apart)},
      {"RGB planes apart in tiles", tiff_file(colour, {.compression = COMPRESSION_JPEG, .tile = 16,
                                                       .separate_planes = true})},
      {"YCbCr subsampled 1x1", tiff_file(colour, [&] {
         TiffWriting how = ycbcr;
         how.ycbcr_across = 1;
         how.ycbcr_down = 1;
         return how;
       }())},
      {"YCbCr subsampled 2x1", tiff_file(colour, [&] {
         TiffWriting how = ycbcr;
         how.ycbcr_down = 1;
         return how;
       }())},
      {"YCbCr subsampled 2x2", tiff_file(colour, ycbcr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = decoded(c.bytes);
    ASSERT_TRUE(read) << read.error();
    const cv::Mat oracle = as_channels_of(libtiff_rgba(c.bytes), *read);
    ASSERT_EQ(read->type(), oracle.type());
    EXPECT_EQ(cv::norm(*read, oracle, cv::NORM_INF), 0.0);
  }
}

// Every pixel handed on came from the file: a JPEG strip cut short (libjpeg would fill the rest and
// warn) is refused, as is a Deflate strip that stops short; one whose stream holds a row more than
// the strip is read from its own stream, not from what the previous strip left in the buffer.
TEST(TiffCodings, HandsOnOnlyPixelsTheFileGave) {
  const cv::Mat grey = picture(21, 37, CV_8UC1);
  Bytes cut = jpeg_of(grey);
  cut.resize(cut.size() / 2);
  const auto short_jpeg = decoded(tiff_of_jpeg(grey, cut));
  ASSERT_FALSE(short_jpeg);
  EXPECT_EQ(short_jpeg.error(), "TIFF data cannot be decoded (Premature end of JPEG file)");

  // 37 x 5 grey in strips of 2 rows; each row's samples its own. The last strip's stream is one
  // stored block of two rows: libdeflate writes none of a block that does not fit.
  cv::Mat rows(5, 37, CV_8UC1);
  for (int y = 0; y < rows.rows; ++y) {
    for (int x = 0; x < rows.cols; ++x) rows.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(40 * y + x);
  }
  const auto deflated = [&](int first, int count, int level = 9) {
    cv::Mat part(count, rows.cols, CV_8UC1, cv::Scalar(7));
    const int given = std::min(count, rows.rows - first);
    rows.rowRange(first, first + given).copyTo(part.rowRange(0, given));
    uLongf length = compressBound(part.total());
    Bytes stream(length);
    compress2(stream.data(), &length, part.data, part.total(), level);
    stream.resize(length);
    return stream;
  };
  const Bytes longer = image_test::tiff_raw_strips(rows.cols, rows.rows, 2, COMPRESSION_ADOBE_DEFLATE,
                                                   {deflated(0, 2), deflated(2, 2), deflated(4, 2, 0)});
  const auto read = decoded(longer);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(cv::norm(*read, rows, cv::NORM_INF), 0.0);
  Bytes stopping = deflated(4, 1);
  stopping.resize(stopping.size() - 6);  // its last block's end and its checksum
  const auto short_deflate = decoded(image_test::tiff_raw_strips(rows.cols, rows.rows, 2, COMPRESSION_ADOBE_DEFLATE,
                                                                {deflated(0, 2), deflated(2, 2), stopping}));
  ASSERT_FALSE(short_deflate);
  EXPECT_EQ(short_deflate.error(), "TIFF data cannot be decoded (Deflate strip 2 ends after 35 of its 37 bytes)");
}

// libtiff reports a ResolutionUnit it cannot take and reads on; the refusal of the damaged strip that
// follows names the strip's error.
TEST(TiffCodings, ARefusalNamesTheErrorThatRefusedIt) {
  const Bytes bytes = tiff_directory({{256, 4}, {257, 4}, {259, COMPRESSION_LZW}, {296, 7}}, {.data = Bytes(8, 0xff)});
  const auto read = decoded(bytes);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "TIFF data cannot be decoded (Using code not yet in table)");
}

// What is still not read, named from the header: Lab (whose samples would pass for RGB), CMYK,
// MinIsWhite, 1-bit and half-float samples, the codings no writer uses by default, and layouts of
// the newly read photometric interpretations that real writers do not produce.
TEST(TiffCodings, RefusesTheRestByName) {
  const cv::Mat three(8, 8, CV_8UC3, cv::Scalar(50, 60, 70));
  const cv::Mat grey(8, 8, CV_8UC1, cv::Scalar(100));
  const struct {
    const char* name;
    Bytes bytes;
    std::string refused;
  } cases[] = {
      {"CIELab", tiff_file(three, {.photometric = PHOTOMETRIC_CIELAB}), "CIELab photometric interpretation (8)"},
      {"ICCLab", tiff_file(three, {.photometric = PHOTOMETRIC_ICCLAB}), "ICCLab photometric interpretation (9)"},
      {"ITULab", tiff_file(three, {.photometric = PHOTOMETRIC_ITULAB}), "ITULab photometric interpretation (10)"},
      {"CMYK", tiff_directory({{256, 4}, {257, 4}, {262, PHOTOMETRIC_SEPARATED}, {277, 4}}),
       "separated (CMYK) photometric interpretation (5)"},
      {"MinIsWhite", tiff_file(grey, {.photometric = PHOTOMETRIC_MINISWHITE}),
       "MinIsWhite photometric interpretation (0)"},
      {"1-bit", tiff_directory({{256, 4}, {257, 4}, {258, 1}}), "1-bit integer samples"},
      {"half float", tiff_directory({{256, 4}, {257, 4}, {258, 16}, {339, SAMPLEFORMAT_IEEEFP}}),
       "16-bit float samples"},
      {"WebP", tiff_directory({{256, 4}, {257, 4}, {259, 50001}}), "WebP compression (50001)"},
      {"JPEG XL", tiff_directory({{256, 4}, {257, 4}, {259, 50002}}), "JPEG XL compression (50002)"},
      {"JPEG 2000", tiff_directory({{256, 4}, {257, 4}, {259, 34712}}), "JPEG 2000 compression (34712)"},
      {"LERC", tiff_directory({{256, 4}, {257, 4}, {259, 34887}}), "LERC compression (34887)"},
      {"16-bit YCbCr", tiff_directory({{256, 4}, {257, 4}, {258, 16}, {262, PHOTOMETRIC_YCBCR}, {277, 3}}),
       "16-bit integer samples in YCbCr"},
      {"YCbCr planes apart",
       tiff_directory({{256, 4}, {257, 4}, {262, PHOTOMETRIC_YCBCR}, {277, 3}, {284, PLANARCONFIG_SEPARATE}}),
       "YCbCr planes stored apart"},
      {"YCbCr strips cutting blocks",
       tiff_directory({{256, 4}, {257, 6}, {262, PHOTOMETRIC_YCBCR}, {277, 3}, {278, 3}}),
       "strips that cut YCbCr blocks of 2x2"},
      {"palette of three samples", tiff_file(three, {.photometric = PHOTOMETRIC_PALETTE}),
       "3 samples a pixel for a palette of 8-bit indices"},
      {"JPEG of 16-bit samples", tiff_directory({{256, 4}, {257, 4}, {258, 16}, {259, COMPRESSION_JPEG}}),
       "JPEG of 16-bit samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = image_header::read(c.bytes);
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->unsupported, c.refused);
    const auto pixels = image_header::read_pixels(c.bytes, *header);
    ASSERT_FALSE(pixels);
    EXPECT_EQ(pixels.error(), "TIFF variant not read: " + c.refused);
  }
}

}  // namespace
