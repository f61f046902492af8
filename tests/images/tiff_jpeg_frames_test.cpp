// Each JPEG strip or tile of a TIFF holds the frame of the pixels libtiff takes from it: its width,
// its rows (a last strip's rows left, or its full rows as some writers write it), the TIFF's
// components sampled as its pixels are, each component in a scan. Otherwise libtiff hands on what
// the buffer held before, and libjpeg allocates for the frame the file declares.
#include <tiffio.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecodedImages.h"
#include "JpegFiles.h"
#include "TiffFiles.h"
#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace {

namespace image_header = vorantel::image_header;
using image_test::Bytes;
using image_test::decoded;
using image_test::jpeg_segment;
using image_test::picture;

// A JPEG stream as OpenCV's encoder (libjpeg) writes it: tables inside, one interleaved scan,
// colour as YCbCr with luma sampled 2x2 (component ids 1, 2, 3).
Bytes jpeg_of(const cv::Mat& image) {
  Bytes jpeg;
  EXPECT_TRUE(cv::imencode(".jpg", image, jpeg));
  return jpeg;
}

// `jpeg` with its frame header (SOF0) declaring `rows` rows.
Bytes declaring_rows(Bytes jpeg, std::uint16_t rows) {
  const std::size_t frame = jpeg_segment(jpeg, 0xc0);
  jpeg[frame + 5] = static_cast<std::uint8_t>(rows >> 8);
  jpeg[frame + 6] = static_cast<std::uint8_t>(rows);
  return jpeg;
}

// `jpeg` with component `index` of its frame given `id` and sampling factors `sampling` (across in
// the high four bits).
Bytes with_component(Bytes jpeg, std::size_t index, std::uint8_t id, std::uint8_t sampling) {
  const std::size_t component = jpeg_segment(jpeg, 0xc0) + 10 + 3 * index;
  jpeg[component] = id;
  jpeg[component + 1] = sampling;
  return jpeg;
}

// `jpeg` with its one scan naming only the luma component (id 1): the chroma components in no scan.
Bytes luma_scan_only(Bytes jpeg) {
  const std::size_t scan = jpeg_segment(jpeg, 0xda);
  const Bytes header = {0xff, 0xda, 0, 8, 1, 1, 0x00, 0, 63, 0};
  const std::size_t length = std::size_t{jpeg[scan + 2]} << 8 | jpeg[scan + 3];
  jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(scan),
             jpeg.begin() + static_cast<std::ptrdiff_t>(scan + 2 + length));
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(scan), header.begin(), header.end());
  return jpeg;
}

// A YCbCr TIFF (chroma subsampled 2x2) of width x height pixels in JPEG strips of `rows_per_strip`
// rows, each strip's bytes as given, written by libtiff.
Bytes ycbcr_tiff_of_strips(std::uint32_t width, std::uint32_t height, std::uint32_t rows_per_strip,
                           const std::vector<Bytes>& strips) {
  namespace sink = image_test::detail;
  sink::Sink out;
  TIFF* tiff = TIFFClientOpen("memory", "w", &out, sink::sink_read, sink::sink_write, sink::sink_seek,
                              sink::sink_close, sink::sink_size, sink::sink_map, sink::sink_unmap);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{3});
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, std::uint16_t{2}, std::uint16_t{2});
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  for (std::size_t i = 0; i < strips.size(); ++i) {
    Bytes coded = strips[i];
    TIFFWriteRawStrip(tiff, static_cast<std::uint32_t>(i), coded.data(), static_cast<tmsize_t>(coded.size()));
  }
  TIFFClose(tiff);
  return out.bytes;
}

// 37 x 40 colour in strips of 16 rows: 16, 16 and the last 8, each its own JPEG stream as libjpeg
// writes it; the last strip in both forms that writers use (the 8 rows left, or 16 rows with the
// image's last 8 on top), read as libjpeg reads each stream.
TEST(TiffJpegFrames, ReadsFramesThatFillTheirStrips) {
  const cv::Mat image = picture(40, 37, CV_8UC3);
  const cv::Mat padded_last = picture(16, 37, CV_8UC3);
  image.rowRange(32, 40).copyTo(padded_last.rowRange(0, 8));
  for (const cv::Mat& last : {image.rowRange(32, 40), padded_last}) {
    SCOPED_TRACE("last strip of " + std::to_string(last.rows) + " rows");
    const std::vector<Bytes> strips = {jpeg_of(image.rowRange(0, 16)), jpeg_of(image.rowRange(16, 32)),
                                       jpeg_of(last)};
    const auto read = decoded(ycbcr_tiff_of_strips(37, 40, 16, strips));
    ASSERT_TRUE(read) << read.error();
    for (int strip = 0; strip < 3; ++strip) {
      const cv::Mat oracle = cv::imdecode(strips[strip], cv::IMREAD_COLOR).rowRange(0, strip < 2 ? 16 : 8);
      EXPECT_EQ(cv::norm(read->rowRange(16 * strip, 16 * strip + oracle.rows), oracle, cv::NORM_INF), 0.0);
    }
  }
}

// Each frame that cannot give its strip's pixels, or declares more than the strip holds, is refused by
// name before libjpeg reads it (strip 1 stands in the middle, strip 2 last, of 8 rows left).
TEST(TiffJpegFrames, RefusesFramesOtherThanTheirStrips) {
  const cv::Mat image = picture(40, 37, CV_8UC3);
  const Bytes top = jpeg_of(image.rowRange(0, 16));
  const Bytes middle = jpeg_of(image.rowRange(16, 32));
  const Bytes last = jpeg_of(image.rowRange(32, 40));
  const struct {
    const char* name;
    Bytes middle;
    Bytes last;
    std::string refused;
  } cases[] = {
      {"a middle strip of one row", jpeg_of(image.rowRange(16, 17)), last,
       "JPEG strip 1's frame of 37x1 pixels, not the 37x16 the strip holds"},
      {"a middle strip of 17 rows", declaring_rows(middle, 17), last,
       "JPEG strip 1's frame of 37x17 pixels, not the 37x16 the strip holds"},
      {"a narrower strip", jpeg_of(image(cv::Rect(0, 16, 36, 16))), last,
       "JPEG strip 1's frame of 36x16 pixels, not the 37x16 the strip holds"},
      {"a wider strip", jpeg_of(picture(16, 38, CV_8UC3)), last,
       "JPEG strip 1's frame of 38x16 pixels, not the 37x16 the strip holds"},
      {"a last strip of 7 rows", middle, jpeg_of(image.rowRange(32, 39)),
       "JPEG strip 2's frame of 37x7 pixels, not the 37x8 the strip holds"},
      {"a last strip of 17 rows", middle, declaring_rows(last, 17),
       "JPEG strip 2's frame of 37x17 pixels, not the 37x8 the strip holds"},
      {"a last strip of 65,500 rows", middle, declaring_rows(last, 65500),
       "JPEG strip 2's frame of 37x65500 pixels, not the 37x8 the strip holds"},
      {"a grey frame", jpeg_of(picture(16, 37, CV_8UC1)), last, "JPEG strip 1's frame of 1 components for 3 samples"},
      {"luma sampled 1x1", with_component(middle, 0, 1, 0x11), last,
       "JPEG strip 1's component 0 sampled 1x1, not 2x2"},
      {"chroma sampled 2x1", with_component(middle, 2, 3, 0x21), last,
       "JPEG strip 1's component 2 sampled 2x1, not 1x1"},
      {"only the luma scanned", luma_scan_only(middle), last, "JPEG strip 1's component 1 in no scan"},
      {"two components of one id", with_component(middle, 2, 2, 0x11), last,
       "JPEG strip 1's component 2 shares its id with component 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = decoded(ycbcr_tiff_of_strips(37, 40, 16, {top, c.middle, c.last}));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.refused);
  }
}

// One strip, no RowsPerStrip (libtiff's default: all rows): the strip holds the image's rows, no more.
TEST(TiffJpegFrames, ASingleStripHoldsTheImage) {
  const cv::Mat image = picture(21, 37, CV_8UC3);
  const auto tiff_of = [](const Bytes& strip) {
    return image_test::tiff_directory(
        {{256, 37}, {257, 21}, {259, COMPRESSION_JPEG}, {262, PHOTOMETRIC_YCBCR}, {277, 3}}, {.data = strip});
  };
  const Bytes whole = jpeg_of(image);
  const auto read = decoded(tiff_of(whole));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(cv::norm(*read, cv::imdecode(whole, cv::IMREAD_COLOR), cv::NORM_INF), 0.0);
  const struct {
    const char* name;
    Bytes strip;
    std::string refused;
  } cases[] = {
      {"a frame of one pixel", jpeg_of(image(cv::Rect(0, 0, 1, 1))),
       "JPEG strip 0's frame of 1x1 pixels, not the 37x21 the strip holds"},
      {"a frame of 65,500 rows", declaring_rows(whole, 65500),
       "JPEG strip 0's frame of 37x65500 pixels, not the 37x21 the strip holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = decoded(tiff_of(c.strip));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.refused);
  }
}

// An image shorter than its RowsPerStrip: its only strip is also its last, whose frame may declare
// the strip's full rows as written (libtiff reads the image's rows from it), within the area a strip
// may take past the image's foot.
TEST(TiffJpegFrames, AnOnlyStripMayBePaddedToItsFullRows) {
  const cv::Mat padded = picture(16, 37, CV_8UC3);
  const Bytes strip = jpeg_of(padded);
  const auto read = decoded(ycbcr_tiff_of_strips(37, 10, 16, {strip}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(cv::norm(*read, cv::imdecode(strip, cv::IMREAD_COLOR).rowRange(0, 10), cv::NORM_INF), 0.0);

  const auto taller = decoded(ycbcr_tiff_of_strips(37, 10, 16, {declaring_rows(strip, 17)}));
  ASSERT_FALSE(taller);
  EXPECT_EQ(taller.error(), "JPEG strip 0's frame of 37x17 pixels, not the 37x10 the strip holds");
  // 2048 x 1 may decode to 2 x 2048 + 2048 x 2048 pixels: 2050 rows of its width.
  const Bytes wide = jpeg_of(picture(16, 2048, CV_8UC3));
  for (const std::uint16_t rows : {2050, 2051}) {
    SCOPED_TRACE(rows);
    const auto frame = decoded(ycbcr_tiff_of_strips(2048, 1, 65535, {declaring_rows(wide, rows)}));
    if (rows == 2050) {
      EXPECT_TRUE(frame) << frame.error();
    } else {
      ASSERT_FALSE(frame);
      EXPECT_EQ(frame.error(), "JPEG strip 0's frame of 2048x2051 pixels, not the 2048x1 the strip holds");
    }
  }
}

// A tile's frame is the whole tile, at the image's edge too, as libtiff writes it.
TEST(TiffJpegFrames, RefusesATileFrameSmallerThanItsTile) {
  const cv::Mat image = picture(16, 32, CV_8UC1);
  const Bytes left = jpeg_of(image.colRange(0, 16));
  const auto whole =
      decoded(image_test::tiff_raw_tiles(32, 16, 16, COMPRESSION_JPEG, {left, jpeg_of(image.colRange(16, 32))}));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(cv::norm(whole->colRange(0, 16), cv::imdecode(left, cv::IMREAD_GRAYSCALE), cv::NORM_INF), 0.0);
  const auto short_tile =
      decoded(image_test::tiff_raw_tiles(32, 16, 16, COMPRESSION_JPEG, {left, jpeg_of(image(cv::Rect(16, 0, 16, 8)))}));
  ASSERT_FALSE(short_tile);
  EXPECT_EQ(short_tile.error(), "JPEG tile 1's frame of 16x8 pixels, not the 16x16 the tile holds");
}

}  // namespace
