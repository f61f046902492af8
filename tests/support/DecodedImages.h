#pragma once

// An image file read as the plug-in and the host read it: its header, then its pixels.

#include <opencv2/core.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "vorantel/image_header/ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace image_test {

// The header and pixels as the plug-in and the host read them; the refusal's text otherwise.
inline std::expected<cv::Mat, std::string> decoded(std::span<const std::uint8_t> bytes) {
  const auto header = vorantel::image_header::read(bytes);
  if (!header) return std::unexpected(header.error());
  if (!header->unsupported.empty()) return std::unexpected("not read: " + header->unsupported);
  return vorantel::image_header::read_pixels(bytes, *header);
}

}  // namespace image_test
