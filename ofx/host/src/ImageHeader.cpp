#include "ImageHeader.h"

#include <utility>

#include "vorantel/ofxhost/ImageIO.h"

namespace vorantel::ofxhost::detail {

const char* formatName(image_header::Format format) { return format == image_header::Format::png ? "PNG" : "TIFF"; }

Result<ImageHeader> readImageHeader(std::span<const std::uint8_t> file) {
  const auto format = image_header::format_of(file);
  if (!format || *format == image_header::Format::jpeg) {
    return std::unexpected(
        HostError{"not a PNG or TIFF file (the host reads PNG 8/16-bit and float TIFF)", kOfxStatErrFormat});
  }
  // The tool's own limits: a larger TIFF is refused before its strip tables are read.
  auto header = image_header::read(file, {.side = kMaxImageSide, .pixels = kMaxImagePixels});
  if (!header) return std::unexpected(HostError{std::move(header.error()), kOfxStatErrFormat});
  return *header;
}

}  // namespace vorantel::ofxhost::detail
