#pragma once

// The TIFFs that are read, as an allow-list over the first image directory: what real 8-bit, 16-bit
// and float TIFF writers produce, and no layout that makes the decoder do more work than the image
// and the file hold.

#include <tiffio.h>

#include <cstdint>
#include <string>

#include "TiffLayout.h"
#include "vorantel/image_header/ImageHeader.h"

namespace vorantel::image_header::detail {

// What `tiff`'s directory (read into `header`) shows that is not read, named for a person (see
// Header::unsupported); empty when it is read. Looks at the directory, walked as `layout`, its strip
// tables and the markers of JPEG strips and tiles.
std::string unsupported_tiff_variant(TIFF* tiff, const Header& header, const TiffLayout& layout);

// The photometric interpretations read: grey or RGB, each with or without alpha, palette indices
// (with or without alpha) and YCbCr.
constexpr std::uint16_t tiff_grey = PHOTOMETRIC_MINISBLACK;
constexpr std::uint16_t tiff_rgb = PHOTOMETRIC_RGB;
constexpr std::uint16_t tiff_palette = PHOTOMETRIC_PALETTE;
constexpr std::uint16_t tiff_ycbcr = PHOTOMETRIC_YCBCR;

}  // namespace vorantel::image_header::detail
