/*
 * Hands the bytes to the pixel reader of the header's format; TIFF, and any format value outside
 * the switch, goes to the TIFF reader.
 */
#include "vorantel/image_header/Pixels.h"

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

}  // namespace vorantel::image_header
