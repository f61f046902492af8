#pragma once

// One pixel reader per format; see Pixels.h for what they return.

#include "vorantel/image_header/Pixels.h"

namespace vorantel::image_header::detail {

using PixelResult = std::expected<cv::Mat, std::string>;

PixelResult read_png_pixels(std::span<const std::uint8_t> bytes, const Header& header);
PixelResult read_jpeg_pixels(std::span<const std::uint8_t> bytes, const Header& header);
PixelResult read_tiff_pixels(std::span<const std::uint8_t> bytes, const Header& header);

}  // namespace vorantel::image_header::detail
