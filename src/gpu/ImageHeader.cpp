/*
 * Reads an image header under the given limits and turns a reader failure into an operation_failed
 * Error whose message carries the reader's text.
 */
#include "vorantel/gpu/ImageDecode.h"

namespace vorantel::image_decode {

expected<Header> read_header(const std::vector<std::uint8_t>& bytes, const image_header::Limits& limits) {
  const auto header = image_header::read(bytes, limits);
  if (!header) {
    return std::unexpected(Error(make_error_code(ErrorCode::operation_failed),
                                 format_error_message("Image could not be decoded: %s", header.error().c_str())));
  }
  return *header;
}

}  // namespace vorantel::image_decode
