/*
 * Counts the deflate blocks of dynamic codes in each Deflate strip or tile against two limits: its
 * own, from its rows and bytes, and the image's, whose remainder `left_` starts full in the
 * constructor and shrinks with each accepted strip. Each call to excess draws on what earlier
 * calls left.
 */
#include "TiffDeflateBlocks.h"

#include <algorithm>

#include "DeflateBlocks.h"

namespace vorantel::image_header::detail {

namespace {

constexpr std::uint64_t blocks_a_stream = 2;

}  // namespace

// Capping `chunks` at 2^60 keeps its product with 2 from overflowing.
TiffDeflateBlocks::TiffDeflateBlocks(std::uint64_t rows, std::uint64_t bytes, std::uint64_t chunks)
    : image_limit_(deflate_block_limit(rows, bytes) + std::min(chunks, std::uint64_t{1} << 60) * blocks_a_stream),
      left_(image_limit_) {}

std::string TiffDeflateBlocks::excess(TIFF* tiff, std::span<const std::uint8_t> file, std::uint32_t index,
                                      bool tiled, std::uint64_t rows, std::uint64_t bytes) {
  const std::uint64_t at = TIFFGetStrileOffset(tiff, index);
  const std::uint64_t size = TIFFGetStrileByteCount(tiff, index);
  // Bytes outside the file are libtiff's to refuse.
  if (at > file.size() || file.size() - at < size) return {};
  const std::uint64_t own_limit = deflate_block_limit(rows, bytes);
  const std::uint64_t limit = std::min(own_limit, left_);
  const std::uint64_t blocks = deflate_blocks(file.subspan(at, size), bytes, limit);
  const std::string kind = tiled ? "tile" : "strip";
  // The strip's own limit is checked first, so a strip over its own share is named alone even when
  // the image's remainder is also short.
  if (blocks > own_limit) {
    return "Deflate " + kind + " " + std::to_string(index) + " takes more than " + std::to_string(own_limit) +
           " deflate blocks of dynamic codes to give its pixels";
  }
  if (blocks > limit) {
    return "Deflate " + kind + "s up to " + kind + " " + std::to_string(index) + " take more than " +
           std::to_string(image_limit_) + " deflate blocks of dynamic codes to give the image's pixels";
  }
  // Here blocks is at most limit, itself at most `left_`, so the remainder never wraps below zero.
  left_ -= blocks;
  return {};
}

}  // namespace vorantel::image_header::detail
