#pragma once

// Palette indices through the colour map, as libtiff's RGBA interface reads them: 8-bit colour from
// 2-, 4- and 8-bit indices (a map of 16-bit entries taken by their high bytes, one whose entries all
// fit in 8 bits as it is), 16-bit colour from 16-bit indices; an extra sample beside an index is its
// alpha, at the index's depth.

#include <tiffio.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "vorantel/image_header/ImageHeader.h"

namespace vorantel::image_header::detail {

struct TiffPalette {
  std::uint16_t bits = 8;    // of an index
  std::uint16_t samples = 1;  // an index, or an index and its alpha
  std::vector<cv::Vec3w> colours;  // blue, green, red at the output's depth, one an index
  int type() const;  // the output's: CV_8UC3 or CV_16UC3, or four channels with alpha
};

// The palette of `tiff`, whose directory the header gate accepted as one (a colour map present).
TiffPalette palette_of(TIFF* tiff, const Header& header);

// The bytes of a stored row of `columns` pixels.
std::size_t palette_row_bytes(const TiffPalette& palette, std::uint32_t columns);

// The pixels of `to` (of the palette's type) from the stored rows at `data`, `stride` bytes apart.
void place_palette_rows(const TiffPalette& palette, const std::uint8_t* data, std::size_t stride, cv::Mat& to);

}  // namespace vorantel::image_header::detail
