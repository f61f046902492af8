#include "PixelReaders.h"

#include "vorantel/image_header/StoredOrder.h"

namespace vorantel::image_header::detail {

PixelResult read_tiff_pixels(std::span<const std::uint8_t> bytes, const Header& header) {
  PixelResult image = opencv_decode(bytes, "TIFF");
  if (image) to_stored_order(*image, header.orientation);
  return image;
}

}  // namespace vorantel::image_header::detail
