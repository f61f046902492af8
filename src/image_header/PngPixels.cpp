#include "PixelReaders.h"

namespace vorantel::image_header::detail {

PixelResult read_png_pixels(std::span<const std::uint8_t> bytes, const Header&) { return opencv_decode(bytes, "PNG"); }

}  // namespace vorantel::image_header::detail
