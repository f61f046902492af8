#pragma once
// The headers of the image files the host tool reads (PNG and TIFF), looked at before any
// decoding so that a file is refused for its format or its size without allocating the image.

#include <cstdint>
#include <span>

#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/ofxhost/Host.h"

namespace vorantel::ofxhost::detail {

using ImageHeader = image_header::Header;

// The format and size (never empty) of the image in the bytes of a whole file; an error names why
// the file cannot be read (not PNG or TIFF, truncated or damaged header).
Result<ImageHeader> readImageHeader(std::span<const std::uint8_t> file);

const char* formatName(image_header::Format format);

}  // namespace vorantel::ofxhost::detail
