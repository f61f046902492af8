#pragma once

// The blocks of dynamic codes a PNG's image data takes to give its rows, counted as DeflateBlocks.h
// counts them (0.12 s for a 3840x2160 16-bit image of flat rows, 0.5 s for one of detailed rows).

#include <cstdint>
#include <span>

#include "PngImageData.h"

namespace vorantel::image_header::detail {

// The most blocks of dynamic codes a legal encoder writes for `image`.
std::uint64_t png_block_limit(const PngImage& image);

// The blocks the image data chunks of `png` (a whole file whose chunks the header read accepted)
// take to inflate to `rows` bytes, counted up to `limit + 1` at most; fewer when the stream ends
// or is damaged first (the decoder then names the fault).
std::uint64_t png_blocks(std::span<const std::uint8_t> png, std::uint64_t rows, std::uint64_t limit);

}  // namespace vorantel::image_header::detail
