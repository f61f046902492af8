#pragma once

// The deflate blocks a PNG's image data takes to give its rows. A block costs zlib's inflate the
// same whether it gives anything or not: an empty one (1 to 12 bytes) costs up to 2 us, so image data
// within its size bound (PngImageData.h) but made of empty blocks ahead of rows that deflate to
// nothing takes 85 s for a 16384x4096 image instead of 3. Encoders end a block once it holds a few
// KB or more (zlib 2,047 bytes or more from memory level 5 on, 16,383 at its default level 8), or at
// a flush, two blocks a row for those that flush after each. So a PNG may take at most two blocks a
// row, one for each 1,024 bytes of rows, and 16 more.
//
// They are counted by inflating the image data with zlib, block by block, into a small buffer that
// is overwritten: a pass over what the decoder then inflates again (0.12 s for a 3840x2160 16-bit
// image of flat rows, 0.5 s for one of detailed rows).

#include <cstdint>
#include <span>

#include "PngImageData.h"

namespace vorantel::image_header::detail {

// The most deflate blocks an encoder writes for `image`.
std::uint64_t png_block_limit(const PngImage& image);

// The blocks the image data chunks of `png` (a whole file whose chunks the header read accepted)
// take to inflate to `rows` bytes, counted up to `limit + 1` at most; fewer when the stream ends
// or is damaged first (the decoder then names the fault).
std::uint64_t png_blocks(std::span<const std::uint8_t> png, std::uint64_t rows, std::uint64_t limit);

}  // namespace vorantel::image_header::detail
