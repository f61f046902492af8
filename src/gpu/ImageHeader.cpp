#include "vorantel/gpu/ImageDecode.h"

#include "vorantel/image_header/ImageHeader.h"

namespace vorantel::image_decode {

expected<Header> read_header(const std::vector<std::uint8_t>& bytes) {
  const auto header = image_header::read(bytes);
  if (!header) {
    return std::unexpected(Error(make_error_code(ErrorCode::operation_failed),
                                 format_error_message("Image could not be decoded: %s", header.error().c_str())));
  }
  return Header{header->width,       header->height, header->tile_width,
                header->tile_height, header->scans,  header->orientation,
                image_header::has_unconverted_samples(*header)};
}

}  // namespace vorantel::image_decode
