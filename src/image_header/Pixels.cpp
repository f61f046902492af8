#include "vorantel/image_header/Pixels.h"

#include <opencv2/imgcodecs.hpp>

#include "PixelReaders.h"

namespace vorantel::image_header {

std::expected<cv::Mat, std::string> read_pixels(std::span<const std::uint8_t> bytes, const Header& header) {
  switch (header.format) {
    case Format::png:
      return detail::read_png_pixels(bytes, header);
    case Format::jpeg:
      return detail::read_jpeg_pixels(bytes, header);
    case Format::tiff:
      break;
  }
  return detail::read_tiff_pixels(bytes, header);
}

namespace detail {

PixelResult opencv_decode(std::span<const std::uint8_t> bytes, const char* format) {
  cv::Mat image;
  try {
    const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8U, const_cast<std::uint8_t*>(bytes.data()));
    image = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (image.empty()) return std::unexpected(std::string(format) + " data cannot be decoded");
  return image;
}

// libjpeg through OpenCV: the header gate has counted the scans.
PixelResult read_jpeg_pixels(std::span<const std::uint8_t> bytes, const Header&) { return opencv_decode(bytes, "JPEG"); }

}  // namespace detail

}  // namespace vorantel::image_header
