#pragma once

// What a PNG's compressed ancillary chunks may make its decoder inflate, counted from their sizes
// alone: the walk reads chunk lengths and types (and the few bytes before an iTXt's compression
// flag), never inflates, and costs a pass over the chunk headers, not the data.
//
// The decoder is libpng at its default limits: before the image data (png_read_info) and after it
// (png_read_end) it inflates every zTXt, iCCP and compressed iTXt chunk, each to at most 8,000,000
// bytes (user_chunk_malloc_max), text chunks twice (once to size the buffer, once to fill it), and it
// keeps the text until the image is decoded. Nothing past IEND is read.

#include <cstdint>
#include <span>

namespace vorantel::image_header::detail {

// The most the compressed chunks of one file may inflate to together: four chunks at libpng's limit.
// At this bound (four zTXt chunks inflating to 8 MB each, 31 KB of file) OpenCV's decode of a small
// PNG takes 0.09 s and 35 MB more than without them. A real file's profile (a few KB: a few MB
// counted) and compressed metadata stay well below it.
inline constexpr std::uint64_t png_inflation_limit = std::uint64_t{32} << 20;

// An upper bound of what the decoder inflates from the chunks of `png` (a whole file, signature
// included), never lower than what it really inflates: each zTXt, iCCP and iTXt whose compression
// flag is not clear counts as deflate's densest ratio times its chunk length, at most libpng's
// per-chunk limit.
std::uint64_t png_inflation_bound(std::span<const std::uint8_t> png);

}  // namespace vorantel::image_header::detail
