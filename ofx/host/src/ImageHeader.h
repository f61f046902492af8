#pragma once
// The headers of the image files the host tool reads (PNG and TIFF), looked at before any
// decoding so that a file is refused for its format or its size without allocating the image.

#include <cstdint>
#include <span>
#include <string>

#include "vorantel/ofxhost/Host.h"

namespace vorantel::ofxhost::detail {

enum class ImageFormat { png, tiff };

struct ImageHeader {
  ImageFormat format = ImageFormat::png;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t tileWidth = 0;   // TIFF tiles, 0 when the file is in strips
  std::uint64_t tileHeight = 0;
};

// The format and size of the image in the bytes of a whole file; an error names why the file
// cannot be read (not PNG or TIFF, truncated or damaged header).
Result<ImageHeader> readImageHeader(std::span<const std::uint8_t> file);

const char* formatName(ImageFormat format);

}  // namespace vorantel::ofxhost::detail
