#pragma once

// The TIFFs that are read, as an allow-list over the first image directory: what real 8-bit, 16-bit
// and float TIFF writers produce, and no layout that makes the decoder do more work than the image
// and the file hold.

#include <tiffio.h>

#include <string>

#include "TiffLayout.h"
#include "vorantel/image_header/ImageHeader.h"

namespace vorantel::image_header::detail {

// What `tiff`'s directory (read into `header`) shows that is not read, named for a person (see
// Header::unsupported); empty when it is read. Looks at the directory, walked as `layout`, and its
// strip tables only.
std::string unsupported_tiff_variant(TIFF* tiff, const Header& header, const TiffLayout& layout);

// Grey with or without alpha, or RGB with or without alpha: the photometric interpretations read.
constexpr std::uint16_t tiff_grey = PHOTOMETRIC_MINISBLACK;
constexpr std::uint16_t tiff_rgb = PHOTOMETRIC_RGB;

}  // namespace vorantel::image_header::detail
