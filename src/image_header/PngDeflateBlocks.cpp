#include "PngDeflateBlocks.h"

#include <algorithm>
#include <array>

#include "DeflateBlocks.h"

namespace vorantel::image_header::detail {

namespace {

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

std::uint64_t png_block_limit(const PngImage& image) {
  const PngRows rows = png_filtered_rows(image);
  return deflate_block_limit(rows.count, rows.bytes);
}

std::uint64_t png_blocks(std::span<const std::uint8_t> png, std::uint64_t rows, std::uint64_t limit) {
  DeflateBlockCount count(rows, limit);
  for (std::size_t at = 8; png.size() - at >= 12;) {
    const std::uint32_t length = big_endian_32(png.data() + at);
    if (png.size() - at - 12 < length) break;
    const auto type = png.subspan(at + 4, 4);
    if (std::ranges::equal(type, std::array<std::uint8_t, 4>{'I', 'E', 'N', 'D'})) break;
    if (std::ranges::equal(type, std::array<std::uint8_t, 4>{'I', 'D', 'A', 'T'}) &&
        !count.feed(png.subspan(at + 8, length))) {
      break;
    }
    at += 12 + length;
  }
  return count.blocks();
}

}  // namespace vorantel::image_header::detail
