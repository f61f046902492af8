#pragma once

// The blocks of dynamic codes a PNG's image data may take to give its rows (DeflateBlocks.h),
// counted by the pixel reader as it inflates them.

#include <cstdint>

#include "PngImageData.h"

namespace vorantel::image_header::detail {

// The most blocks of dynamic codes a legal encoder writes for `image`.
std::uint64_t png_block_limit(const PngImage& image);

}  // namespace vorantel::image_header::detail
