#include "PngInflation.h"

#include <algorithm>
#include <array>

#include "BigEndian.h"

namespace vorantel::image_header::detail {

namespace {

using ChunkType = std::array<std::uint8_t, 4>;

constexpr ChunkType ihdr{'I', 'H', 'D', 'R'};
constexpr ChunkType ztxt{'z', 'T', 'X', 't'};
constexpr ChunkType itxt{'i', 'T', 'X', 't'};
constexpr ChunkType iccp{'i', 'C', 'C', 'P'};
constexpr ChunkType idat{'I', 'D', 'A', 'T'};
constexpr ChunkType iend{'I', 'E', 'N', 'D'};

// deflate's densest code gives 258 bytes for 2 bits: no zlib stream inflates to more than 1032
// times its size.
constexpr std::uint64_t deflate_max_ratio = 1032;
// libpng's default user_chunk_malloc_max: no chunk inflates to more.
constexpr std::uint64_t chunk_inflate_limit = 8'000'000;

constexpr std::size_t signature_size = 8;
constexpr std::size_t chunk_header_size = 8;  // length, type
constexpr std::size_t chunk_crc_size = 4;

// libpng reads an iTXt's keyword up to its first zero byte, refuses it beyond 79 bytes, and inflates
// the text when the byte after that zero is set. Data that ends before that byte counts as set.
bool itxt_may_be_compressed(std::span<const std::uint8_t> data) {
  const auto keyword = data.first(std::min<std::size_t>(data.size(), 80));
  const auto end = std::ranges::find(keyword, std::uint8_t{0});
  if (end == keyword.end()) return false;
  const auto flag = static_cast<std::size_t>(end - keyword.begin()) + 1;
  return flag >= data.size() || data[flag] != 0;
}

bool letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "<type>: <reason>", the type as libpng prints it: letters as they are, other bytes as [XX].
std::string chunk_error(const ChunkType& type, const char* reason) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t c : type) {
    if (letter(c)) {
      text += static_cast<char>(c);
    } else {
      text += {'[', digits[c >> 4], digits[c & 15], ']'};
    }
  }
  return text + ": " + reason;
}

}  // namespace

PngChunks walk_png_chunks(std::span<const std::uint8_t> png, const PngImageDataVisit& visit) {
  PngChunks chunks;
  std::size_t at = signature_size;
  while (at <= png.size() && png.size() - at >= chunk_header_size && chunks.count <= png_chunk_limit) {
    const std::uint32_t length = big_endian_32(png.data() + at);
    ChunkType type;
    std::copy_n(png.data() + at + 4, 4, type.begin());
    ++chunks.count;
    if (at == signature_size && type != ihdr && chunks.damage.empty()) {
      chunks.damage = chunk_error(type, "missing IHDR");
    }
    // libpng refuses a type of other than four letters.
    if (!std::ranges::all_of(type, letter) && chunks.damage.empty()) {
      chunks.damage = chunk_error(type, "invalid chunk type");
    }
    if (type == iend) break;
    const std::size_t data_at = at + chunk_header_size;
    if (png.size() - data_at < length) {
      if (chunks.damage.empty()) chunks.damage = chunk_error(type, "runs past the end of the file");
      break;
    }
    const auto data = png.subspan(data_at, length);
    if (type == idat) {
      chunks.image_data += length;
      if (visit && !visit(data)) break;
    }
    if (type == iccp) chunks.inflation += std::min(chunk_inflate_limit, deflate_max_ratio * length);
    if (type == ztxt || (type == itxt && itxt_may_be_compressed(data))) {
      chunks.inflation += 2 * std::min(chunk_inflate_limit, deflate_max_ratio * length);
    }
    if (png.size() - data_at - data.size() < chunk_crc_size) break;
    at = data_at + data.size() + chunk_crc_size;
  }
  return chunks;
}

}  // namespace vorantel::image_header::detail
