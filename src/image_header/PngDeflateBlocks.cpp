#include "PngDeflateBlocks.h"

#include "DeflateBlocks.h"
#include "PngInflation.h"

namespace vorantel::image_header::detail {

std::uint64_t png_block_limit(const PngImage& image) {
  const PngRows rows = png_filtered_rows(image);
  return deflate_block_limit(rows.count, rows.bytes);
}

std::uint64_t png_blocks(std::span<const std::uint8_t> png, std::uint64_t rows, std::uint64_t limit) {
  DeflateBlockCount count(rows, limit);
  walk_png_chunks(png, [&](std::span<const std::uint8_t> data) { return count.feed(data); });
  return count.blocks();
}

}  // namespace vorantel::image_header::detail
