// A JPEG's pixels: read as OpenCV's decoder reads the same bytes, and never what libjpeg made up. It
// warns where the file does not give what it decodes (a stream cut short, stray bytes it skips, a
// broken progression) and decodes on; OpenCV takes that for success, and a stream without its end
// of image left every row as the allocator gave it.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecodedImages.h"
#include "ImageHeaders.h"
#include "JpegFiles.h"

namespace {

using image_test::Bytes;
using image_test::decoded;
using image_test::jpeg_segment;
using image_test::jpeg_written;
using image_test::picture;

Bytes encoded(const cv::Mat& image, const std::vector<int>& options = {}) {
  Bytes jpeg;
  EXPECT_TRUE(cv::imencode(".jpg", image, jpeg, options));
  return jpeg;
}

Bytes samples_of(const cv::Mat& image) { return Bytes(image.datastart, image.dataend); }

// `jpeg` without its Huffman table segments (DHT), as Motion JPEG frames are stored.
Bytes without_huffman_tables(const Bytes& jpeg) {
  Bytes bytes(jpeg.begin(), jpeg.begin() + 2);
  std::size_t at = 2;
  while (jpeg[at + 1] != 0xda) {
    const std::size_t end = at + 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    if (jpeg[at + 1] != 0xc4) bytes.insert(bytes.end(), jpeg.begin() + at, jpeg.begin() + end);
    at = end;
  }
  bytes.insert(bytes.end(), jpeg.begin() + at, jpeg.end());
  return bytes;
}

// `jpeg` with `stray` bytes just before the segment of `marker`.
Bytes with_stray_bytes(Bytes jpeg, std::uint8_t marker, std::size_t stray) {
  jpeg.insert(jpeg.begin() + jpeg_segment(jpeg, marker), stray, 0x41);
  return jpeg;
}

Bytes cut(Bytes jpeg, std::size_t size) {
  jpeg.resize(size);
  return jpeg;
}

// Every coding the header gate lets through reads as OpenCV reads the same bytes: grey from one
// component, BGR from three, CMYK and YCCK converted to BGR from four.
TEST(JpegPixels, ReadsAsOpenCvReadsTheSameBytes) {
  const cv::Mat colour = picture(21, 37, CV_8UC3);
  const cv::Mat cmyk = picture(21, 37, CV_8UC4);
  const struct {
    const char* name;
    Bytes jpeg;
  } cases[] = {
      {"grey", encoded(picture(21, 37, CV_8UC1))},
      {"colour, chroma subsampled 2x2", encoded(colour)},
      {"progressive", encoded(colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
      {"a restart every MCU", encoded(colour, {cv::IMWRITE_JPEG_RST_INTERVAL, 1})},
      {"no Huffman tables", without_huffman_tables(encoded(colour))},
      {"a scan a component", jpeg_written(samples_of(colour), 37, 21, 3, {.scans_apart = true})},
      {"CMYK", jpeg_written(samples_of(cmyk), 37, 21, 4)},
      {"YCCK", jpeg_written(samples_of(cmyk), 37, 21, 4, {.stored = JCS_YCCK})},
      {"one pixel", encoded(cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 100, 200)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = decoded(c.jpeg);
    ASSERT_TRUE(read) << read.error();
    const cv::Mat oracle = cv::imdecode(c.jpeg, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(read->type(), oracle.type());
    ASSERT_EQ(read->size(), oracle.size());
    EXPECT_EQ(cv::norm(*read, oracle, cv::NORM_INF), 0.0);
  }
}

// What libjpeg warns of is refused by its warning, as in a TIFF's JPEG strips, and nothing is
// printed.
TEST(JpegPixels, RefusesWhatLibjpegWarnsOf) {
  const Bytes colour = encoded(picture(5, 64, CV_8UC3));
  Bytes progressive;
  ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC1, cv::Scalar(128)), progressive,
                           {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  const struct {
    const char* name;
    Bytes jpeg;
    std::string refused;
  } cases[] = {
      {"stray bytes before its quantisation tables", with_stray_bytes(colour, 0xdb, 20),
       "Corrupt JPEG data: 20 extraneous bytes before marker 0xdb"},
      {"stray bytes before its scan", with_stray_bytes(colour, 0xda, 3),
       "Corrupt JPEG data: 3 extraneous bytes before marker 0xda"},
      {"without its end of image", cut(colour, colour.size() - 2), "Premature end of JPEG file"},
      {"cut in its coded data", cut(colour, colour.size() - 40), "Premature end of JPEG file"},
      {"a refinement scan repeated", image_test::jpeg_repeating_scan(progressive, 3, 1),
       "Inconsistent progression sequence for component 0 coefficient 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const auto read = decoded(c.jpeg);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "JPEG data cannot be decoded (" + c.refused + ")");
  }
}

}  // namespace
