#pragma once

// A walk over a PNG's chunks, from their lengths and types alone (and the few bytes before an
// iTXt's compression flag): it never inflates and costs a pass over the chunk headers, not the data.
// It counts the chunks, since libpng's readers spend time on each however small it is. It finds what
// the decoder would stumble on late, at a cost, or not at all: a first chunk that is not IHDR (the
// decoders skip ancillary chunks, and with them libpng's check of their place), a chunk type of
// other than four letters (libpng's progressive reader does not check the first chunk after the
// image data, as its sequential one does) and a chunk whose declared length runs past the end of
// the file (libpng allocates the declared length of a chunk it keeps before it finds the file
// short). And it bounds what the compressed ancillary chunks may make a decoder that reads them
// inflate, and adds up the image data chunks' lengths.
//
// That decoder is libpng at its default limits: before the image data (png_read_info) and after it
// (png_read_end) it inflates every zTXt, iCCP and compressed iTXt chunk, each to at most 8,000,000
// bytes (user_chunk_malloc_max), text chunks twice (once to size the buffer, once to fill it), and it
// keeps the text until the image is decoded. Nothing past IEND is read. This project's own readers
// skip these chunks; the bound holds for any other reader of the same bytes.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vorantel::image_header::detail {

// The most chunks a file may hold up to IEND. Encoders write image data in chunks of 8 KB or more,
// so a file of this many chunks holds gigabytes; what a file at the bound costs is in the README.
inline constexpr std::uint64_t png_chunk_limit = 1'000'000;

// The most the compressed chunks of one file may inflate to together, text counted twice: four text
// chunks at libpng's limit. A real file's profile (a few KB: a few MB counted) and compressed
// metadata stay well below it. The project's own pixel reader skips them all.
inline constexpr std::uint64_t png_inflation_limit = std::uint64_t{64} << 20;

struct PngChunks {
  // The chunks up to IEND; the walk stops once it has counted more than png_chunk_limit.
  std::uint64_t count = 0;
  // An upper bound of what a decoder that reads them inflates from the chunks, never lower than what
  // libpng really inflates: each zTXt, iCCP and iTXt whose compression flag is not clear counts as
  // deflate's densest ratio times its chunk length, at most libpng's per-chunk limit, text twice.
  std::uint64_t inflation = 0;
  // The bytes of the image data chunks, together.
  std::uint64_t image_data = 0;
  // Why the layout is refused, in libpng's wording ("<chunk type>: <reason>"); empty when it is not.
  std::string damage;
};

// Takes each image data chunk's data in turn; false to end the walk there.
using PngImageDataVisit = std::function<bool(std::span<const std::uint8_t> data)>;

// The chunks of `png`, a whole file, signature included; each image data chunk's data handed to
// `visit`, when given, as the walk reaches it.
PngChunks walk_png_chunks(std::span<const std::uint8_t> png, const PngImageDataVisit& visit = {});

}  // namespace vorantel::image_header::detail
