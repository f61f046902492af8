#pragma once

// The JPEG strips and tiles of a TIFF, checked from their markers as a JPEG file is: no writer stores
// any but sequential Huffman JPEG in a TIFF, whose decoder's work is one pass over the blocks of each
// component.

#include <tiffio.h>

#include <cstdint>
#include <span>
#include <string>

namespace vorantel::image_header::detail {

// What the JPEG tables and the strips or tiles of `tiff` (in `bytes`, the whole file) hold that is
// not read, named for a person; empty when each strip or tile is one sequential Huffman frame of
// at most `samples` scans (one a component, the most a sequential frame has).
std::string unsupported_jpeg_strips(TIFF* tiff, std::uint16_t samples, std::span<const std::uint8_t> bytes);

}  // namespace vorantel::image_header::detail
