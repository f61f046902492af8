#pragma once

// A Deflate strip or tile is held in deflate blocks as a PNG's image data is (DeflateBlocks.h): its
// bytes bound (TiffChunks.h) still leaves room for a block every 10 bits, each costing inflate as
// much as a full one. Counted here, by the pixel reader just before libtiff decodes the strip, rather
// than by the header gate: the count inflates the strip, and the header gate runs on every read of
// a header, most of which never decode a pixel.

#include <tiffio.h>

#include <cstdint>
#include <span>
#include <string>

namespace vorantel::image_header::detail {

// Strip or tile `index` of `tiff` (opened on `file`, its strips standing in it as the header gate
// checked) refused by name when it takes more deflate blocks than an encoder writes for its `rows`
// rows of `bytes` decoded bytes; empty when it takes no more.
std::string excess_deflate_blocks(TIFF* tiff, std::span<const std::uint8_t> file, std::uint32_t index, bool tiled,
                                  std::uint64_t rows, std::uint64_t bytes);

}  // namespace vorantel::image_header::detail
