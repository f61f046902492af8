#pragma once

// What a PNG's image data may cost inflate in deflate blocks to give its rows (DeflateBlocks.h),
// added up by the pixel reader as it inflates them.

#include <cstdint>

#include "PngImageData.h"

namespace vorantel::image_header::detail {

// The most a legal encoder's blocks cost for `image`.
std::uint64_t png_block_limit(const PngImage& image);

}  // namespace vorantel::image_header::detail
