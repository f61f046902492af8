#pragma once

// One reader per format, each over its decoder's library; see ImageHeader.h for what they return.

#include "vorantel/image_header/ImageHeader.h"

namespace vorantel::image_header::detail {

using Result = std::expected<Header, std::string>;

Result read_png(std::span<const std::uint8_t> bytes);
Result read_jpeg(std::span<const std::uint8_t> bytes);
// A TIFF that declares sides beyond `limits` is returned before libtiff reads its directory.
Result read_tiff(std::span<const std::uint8_t> bytes, const Limits& limits);

// The header of a `width` x `height` image beyond `limits`: its size, refused by name.
Header beyond_limits(Format format, std::uint64_t width, std::uint64_t height, const Limits& limits);

// "damaged <format> header (<reason>)".
std::string damaged(const char* format, const char* reason);

}  // namespace vorantel::image_header::detail
