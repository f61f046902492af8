#pragma once

// The pixels of an image whose header `read` (ImageHeader.h) accepted, decoded from the same bytes
// through the same libraries: what both the plug-in and the host hand on. Each format has its own
// reader, so that what the decoder does is bounded by what the header gate checked.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <opencv2/core/mat.hpp>

#include "vorantel/image_header/ImageHeader.h"

namespace vorantel::image_header {

// The image in stored order (top row first, as the file stores it, whatever a TIFF's Orientation
// tag says) at the header's size, with 8- or 16-bit unsigned or 32-bit float samples in one, three
// or four channels, colour in OpenCV's order (BGR, BGRA). The error names why the data cannot be
// read: damaged or cut short, a coding or layout that is not read, or a PNG's image data or a TIFF's
// Deflate strip or tile in more deflate blocks than an encoder writes for its pixels (DeflateBlocks.h).
std::expected<cv::Mat, std::string> read_pixels(std::span<const std::uint8_t> bytes, const Header& header);

}  // namespace vorantel::image_header
