/*
 * Bounds a PNG's deflate block cost from the count and bytes of its filtered rows.
 */
#include "PngDeflateBlocks.h"

#include "DeflateBlocks.h"

namespace vorantel::image_header::detail {

std::uint64_t png_block_limit(const PngImage& image) {
  const PngRows rows = png_filtered_rows(image);
  return deflate_cost_limit(rows.count, rows.bytes);
}

}  // namespace vorantel::image_header::detail
