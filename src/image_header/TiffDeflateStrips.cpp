#include "TiffDeflateStrips.h"

#include <algorithm>
#include <limits>

#include "DeflateBlocks.h"

namespace vorantel::image_header::detail {

namespace {

constexpr std::uint64_t blocks_a_stream = 2;

// A stored block holds at most 65,535 bytes behind a header of 5 (its type and last flag in a byte,
// its length and the length's complement); a zlib stream opens with 2 bytes and ends with 4.
constexpr std::size_t stored_most = 65535;
constexpr std::size_t stored_header = 5;
constexpr std::size_t zlib_header = 2;
constexpr std::size_t zlib_checksum = 4;

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

std::size_t stored_blocks(std::size_t bytes) { return std::max<std::size_t>(1, (bytes + stored_most - 1) / stored_most); }

// Where stored block `block`'s data starts in a stream of stored blocks.
std::size_t stored_data_at(std::size_t block) { return zlib_header + block * (stored_header + stored_most) + stored_header; }

// The zlib header, the header of each stored block before its data (already in place) and the
// checksum `checksum` of `stored`, a stream of stored blocks of `bytes` bytes.
void frame_stored(std::span<std::uint8_t> stored, std::size_t bytes, std::uint32_t checksum) {
  stored[0] = 0x78;  // deflate, a 32 KiB window
  stored[1] = 0x01;  // no dictionary; the header's check
  const std::size_t blocks = stored_blocks(bytes);
  for (std::size_t block = 0; block < blocks; ++block) {
    const auto length = static_cast<std::uint16_t>(std::min(stored_most, bytes - block * stored_most));
    std::uint8_t* header = stored.data() + stored_data_at(block) - stored_header;
    header[0] = block + 1 == blocks ? 1 : 0;  // a stored block, the last or not
    header[1] = static_cast<std::uint8_t>(length);
    header[2] = static_cast<std::uint8_t>(length >> 8);
    header[3] = static_cast<std::uint8_t>(~length);
    header[4] = static_cast<std::uint8_t>(~length >> 8);
  }
  std::uint8_t* end = stored.data() + stored.size() - zlib_checksum;
  for (int shift = 24; shift >= 0; shift -= 8) *end++ = static_cast<std::uint8_t>(checksum >> shift);
}

}  // namespace

std::uint64_t deflate_image_cost_limit(std::uint64_t streams, std::uint64_t rows, std::uint64_t bytes) {
  return deflate_cost_limit(saturating_product(streams, rows), saturating_product(streams, bytes)) +
         saturating_product(std::min(streams, std::uint64_t{1} << 40), blocks_a_stream * dynamic_block_cost);
}

TiffDeflateStrips::TiffDeflateStrips(TIFF* tiff, const TiffStrips& strips)
    : tiff_(tiff),
      tiled_(strips.tiled),
      // Whole strips or tiles, the last strip's rows counted in full; each its own rows, as a stream is
      // cut (tiles side by side each flush their own rows).
      image_limit_(deflate_image_cost_limit(strips.count(), strips.rows, strips.whole_bytes)),
      left_(image_limit_) {
  std::uint16_t fill_order = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fill_order);
  bits_reversed_ = fill_order == FILLORDER_LSB2MSB;
}

std::string TiffDeflateStrips::name(std::uint32_t index) const {
  return std::string("Deflate ") + (tiled_ ? "tile " : "strip ") + std::to_string(index);
}

std::string TiffDeflateStrips::inflate_stored(std::span<const std::uint8_t> stream, std::uint32_t index,
                                              std::uint64_t rows, std::size_t bytes) {
  const std::uint64_t own_limit = deflate_cost_limit(rows, bytes);
  DeflateInflation inflation(bytes, std::min(own_limit, left_));
  const std::size_t blocks = stored_blocks(bytes);
  stored_.resize(zlib_header + blocks * stored_header + bytes + zlib_checksum);
  // Into each stored block's place in turn; the last call reads the stream on to its end.
  for (std::size_t block = 0; block < blocks; ++block) {
    const std::size_t length = std::min(stored_most, bytes - block * stored_most);
    const auto step = inflation.inflate(stream, std::span(stored_).subspan(stored_data_at(block), length));
    stream = stream.subspan(step.taken);
  }
  switch (inflation.state()) {
    case DeflateInflation::State::given:
    case DeflateInflation::State::ending:  // cut after its bytes, as libtiff reads it
    case DeflateInflation::State::more:    // libtiff reads a strip's bytes and no further
      break;
    case DeflateInflation::State::too_many_blocks: {
      if (inflation.cost() > own_limit) {
        return name(index) + " takes " + deflate_cost_words(own_limit) + " to give its pixels";
      }
      const std::string kind = tiled_ ? "tile" : "strip";
      return "Deflate " + kind + "s up to " + kind + " " + std::to_string(index) + " take " +
             deflate_cost_words(image_limit_) + " to give the image's pixels";
    }
    case DeflateInflation::State::damaged:
      return "TIFF data cannot be decoded (" + name(index) + ": " + inflation.damage() + ")";
    case DeflateInflation::State::going:
    case DeflateInflation::State::ended_short:
      return "TIFF data cannot be decoded (" + name(index) + " ends after " + std::to_string(inflation.given()) +
             " of its " + std::to_string(bytes) + " bytes)";
  }
  left_ -= inflation.cost();
  frame_stored(stored_, bytes, inflation.checksum());
  return {};
}

std::string TiffDeflateStrips::decode(TiffSource& source, std::uint32_t index, std::uint64_t rows,
                                      std::span<std::uint8_t> out) {
  const std::uint64_t at = TIFFGetStrileOffset(tiff_, index);
  const std::uint64_t size = TIFFGetStrileByteCount(tiff_, index);
  if (at > source.bytes.size() || source.bytes.size() - at < size) return name(index) + " runs past the end of the file";
  std::span<const std::uint8_t> stream = source.bytes.subspan(at, size);
  if (bits_reversed_) {
    reversed_.assign(stream.begin(), stream.end());
    TIFFReverseBits(reversed_.data(), static_cast<tmsize_t>(reversed_.size()));
    stream = reversed_;
  }
  std::string refused = inflate_stored(stream, index, rows, out.size());
  if (!refused.empty()) return refused;
  // libtiff reverses the bits of what it is handed, as of what it reads from the file.
  if (bits_reversed_) TIFFReverseBits(stored_.data(), static_cast<tmsize_t>(stored_.size()));
  if (TIFFReadFromUserBuffer(tiff_, index, stored_.data(), static_cast<tmsize_t>(stored_.size()), out.data(),
                             static_cast<tmsize_t>(out.size())) != 1) {
    return std::string("TIFF data cannot be decoded (") + (source.reason[0] != '\0' ? source.reason : "out of memory") +
           ")";
  }
  return {};
}

}  // namespace vorantel::image_header::detail
