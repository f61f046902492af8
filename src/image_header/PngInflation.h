#pragma once

// A walk over a PNG's chunks, from their lengths and types alone (and the few bytes before an
// iTXt's compression flag): it never inflates and costs a pass over the chunk headers, not the data.
// It refuses what the decoder would stumble on late or at a cost: a first chunk that is not IHDR
// (the decoders skip ancillary chunks, and with them libpng's check of their place) and a chunk
// whose declared length runs past the end of the file (libpng allocates the declared length of a
// chunk it keeps before it finds the file short). And it bounds what the compressed ancillary chunks
// may make a decoder that reads them inflate.
//
// That decoder is libpng at its default limits: before the image data (png_read_info) and after it
// (png_read_end) it inflates every zTXt, iCCP and compressed iTXt chunk, each to at most 8,000,000
// bytes (user_chunk_malloc_max), text chunks twice (once to size the buffer, once to fill it), and it
// keeps the text until the image is decoded. Nothing past IEND is read. This project's own readers
// skip these chunks; the bound holds for any other reader of the same bytes.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace vorantel::image_header::detail {

// The most the compressed chunks of one file may inflate to together, text counted twice: four text
// chunks at libpng's limit. At this bound (four zTXt chunks inflating to 8 MB each, twice, 31 KB of
// file) OpenCV's decode of a small PNG takes 0.09 s and 35 MB more than without them. A real file's
// profile (a few KB: a few MB counted) and compressed metadata stay well below it.
inline constexpr std::uint64_t png_inflation_limit = std::uint64_t{64} << 20;

// An upper bound of what a decoder that reads them inflates from the chunks of `png` (a whole file,
// signature included), never lower than what libpng really inflates: each zTXt, iCCP and iTXt whose
// compression flag is not clear counts as deflate's densest ratio times its chunk length, at most
// libpng's per-chunk limit, text twice. Or the reason the chunks are refused, in libpng's wording:
// "<chunk type>: <reason>".
std::expected<std::uint64_t, std::string> png_inflation_bound(std::span<const std::uint8_t> png);

}  // namespace vorantel::image_header::detail
