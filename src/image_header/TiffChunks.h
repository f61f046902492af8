#pragma once

// The strips or tiles of a TIFF's first image directory, checked against the image it declares
// before any is decoded: the tables hold exactly the entries the image needs, each strip or tile
// stands in the file in bytes of its own, an uncompressed one holds all its pixels, and a compressed
// one is no larger than its coding can need for them.

#include <tiffio.h>

#include <cstdint>
#include <string>

#include "TiffLayout.h"
#include "TiffStrips.h"
#include "vorantel/image_header/ImageHeader.h"

namespace vorantel::image_header::detail {

// What of `tiff`'s strips or tiles (its directory read into `header`, walked as `layout`, cut as
// `strips`) is not read, named for a person; empty when they are read. Call once the allow-list has
// passed the directory's compression, samples and tiles.
std::string unsupported_chunks(TIFF* tiff, const Header& header, const TiffLayout& layout, const TiffStrips& strips);

// The most bytes a strip or tile of `raw` decoded bytes in `rows` rows of `width` pixels, `samples`
// samples each of `bits` bits, can take in `compression`; 0 for a coding without a bound here, the
// largest number for sizes no decoder could hold.
std::uint64_t compressed_bound(std::uint16_t compression, std::uint64_t raw, std::uint64_t width, std::uint64_t rows,
                               std::uint64_t samples, std::uint64_t bits);

}  // namespace vorantel::image_header::detail
