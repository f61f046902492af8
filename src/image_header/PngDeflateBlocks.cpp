#include "PngDeflateBlocks.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace vorantel::image_header::detail {

namespace {

constexpr std::uint64_t blocks_a_row = 2;
constexpr std::uint64_t bytes_a_block = 1024;
constexpr std::uint64_t more_blocks = 16;

// inflate's data_type flag: it stopped at the end of a block (or of the zlib header).
constexpr int at_block_boundary = 128;

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// zlib's stream, ended however the count ends.
struct Inflation {
  z_stream stream{};
  bool ready = inflateInit(&stream) == Z_OK;
  Inflation() = default;
  Inflation(const Inflation&) = delete;
  Inflation& operator=(const Inflation&) = delete;
  ~Inflation() {
    if (ready) inflateEnd(&stream);
  }
};

}  // namespace

std::uint64_t png_block_limit(const PngImage& image) {
  // A row count fits 33 bits, so the sum cannot overflow.
  const PngRows rows = png_filtered_rows(image);
  return rows.count * blocks_a_row + rows.bytes / bytes_a_block + more_blocks;
}

std::uint64_t png_blocks(std::span<const std::uint8_t> png, std::uint64_t rows, std::uint64_t limit) {
  Inflation inflation;
  if (!inflation.ready) return 0;
  z_stream& stream = inflation.stream;
  std::array<std::uint8_t, 1 << 15> scratch;
  std::uint64_t inflated = 0;
  // Boundaries met: the end of the zlib header, then the end of each block.
  std::uint64_t boundaries = 0;
  for (std::size_t at = 8; png.size() - at >= 12;) {
    const std::uint32_t length = big_endian_32(png.data() + at);
    if (png.size() - at - 12 < length) break;
    const auto type = png.subspan(at + 4, 4);
    if (std::ranges::equal(type, std::array<std::uint8_t, 4>{'I', 'E', 'N', 'D'})) break;
    if (std::ranges::equal(type, std::array<std::uint8_t, 4>{'I', 'D', 'A', 'T'})) {
      stream.next_in = const_cast<std::uint8_t*>(png.data() + at + 8);
      stream.avail_in = length;
      while (stream.avail_in > 0) {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(scratch.size(), rows - inflated));
        const int status = inflate(&stream, Z_BLOCK);
        inflated += static_cast<std::uint64_t>(stream.next_out - scratch.data());
        if ((stream.data_type & at_block_boundary) != 0) ++boundaries;
        const std::uint64_t blocks = boundaries == 0 ? 0 : boundaries - 1;
        if (status != Z_OK || inflated == rows || blocks > limit) return blocks;
      }
    }
    at += 12 + length;
  }
  return boundaries == 0 ? 0 : boundaries - 1;
}

}  // namespace vorantel::image_header::detail
