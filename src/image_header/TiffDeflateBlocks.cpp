#include "TiffDeflateBlocks.h"

#include "DeflateBlocks.h"

namespace vorantel::image_header::detail {

std::string excess_deflate_blocks(TIFF* tiff, std::span<const std::uint8_t> file, std::uint32_t index, bool tiled,
                                  std::uint64_t rows, std::uint64_t bytes) {
  const std::uint64_t at = TIFFGetStrileOffset(tiff, index);
  const std::uint64_t size = TIFFGetStrileByteCount(tiff, index);
  // Bytes outside the file are libtiff's to refuse.
  if (at > file.size() || file.size() - at < size) return {};
  const std::uint64_t limit = deflate_block_limit(rows, bytes);
  if (deflate_blocks(file.subspan(at, size), bytes, limit) <= limit) return {};
  return std::string("Deflate ") + (tiled ? "tile " : "strip ") + std::to_string(index) +
         " takes more than " + std::to_string(limit) + " deflate blocks to give its pixels";
}

}  // namespace vorantel::image_header::detail
