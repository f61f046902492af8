#include "DeflateBlocks.h"

#include <algorithm>
#include <array>

namespace vorantel::image_header::detail {

namespace {

// Rows fit 33 bits and bytes 56 in any image a decoder holds: the sums below stay clear of overflow.
constexpr std::uint64_t most_bytes = std::uint64_t{1} << 56;
constexpr std::uint64_t most_rows = std::uint64_t{1} << 33;

constexpr std::uint64_t fixed_code_share = 8;
constexpr std::uint64_t row_flush = 10;
constexpr std::uint64_t stream_frame = 20;

constexpr std::uint64_t bytes_a_block = 127;
constexpr std::uint64_t blocks_a_row = 2;
constexpr std::uint64_t more_blocks = 16;

// inflate's data_type: the bits it holds unused, and flags for having stopped at the end of a block
// (or of the zlib header) and just after a block's header.
constexpr int held_bits = 63;
constexpr int at_block_boundary = 128;
constexpr int after_block_header = 256;
// A stored block's header, padding included, takes at most 42 bits (3, 7, 32); one of dynamic codes
// at least 44 (3, 14 for the table sizes, 3 for each of at least 5 code length codes, and the code
// lengths).
constexpr std::uint64_t longest_plain_header = 42;

}  // namespace

std::uint64_t deflate_size_limit(std::uint64_t bytes, std::uint64_t rows) {
  if (bytes > most_bytes || rows > most_rows) return ~std::uint64_t{0};
  return bytes + bytes / fixed_code_share + rows * row_flush + stream_frame;
}

std::uint64_t deflate_block_limit(std::uint64_t rows, std::uint64_t bytes) {
  return std::min(bytes, most_bytes) / bytes_a_block + std::min(rows, most_rows) * blocks_a_row + more_blocks;
}

DeflateBlockCount::DeflateBlockCount(std::uint64_t bytes, std::uint64_t limit) : bytes_(bytes), limit_(limit) {
  ready_ = inflateInit(&stream_) == Z_OK;
  // Nothing to give, or no zlib stream to give it with: the count stays at none.
  settled_ = !ready_ || bytes == 0;
}

DeflateBlockCount::~DeflateBlockCount() {
  if (ready_) inflateEnd(&stream_);
}

bool DeflateBlockCount::feed(std::span<const std::uint8_t> piece) {
  std::array<std::uint8_t, 1 << 15> scratch;
  // zlib takes at most 4 GiB a call.
  while (!settled_ && !piece.empty()) {
    const auto size = static_cast<uInt>(std::min<std::size_t>(piece.size(), std::uint32_t{1} << 31));
    stream_.next_in = const_cast<std::uint8_t*>(piece.data());
    stream_.avail_in = size;
    bool stalled = false;
    while (stream_.avail_in > 0) {
      stream_.next_out = scratch.data();
      stream_.avail_out = static_cast<uInt>(std::min<std::uint64_t>(scratch.size(), bytes_ - inflated_));
      const std::uint64_t taken_before = stream_.total_in;
      // Z_TREES stops at each block's end and again just after its header.
      const int status = inflate(&stream_, Z_TREES);
      const auto given = static_cast<std::uint64_t>(stream_.next_out - scratch.data());
      inflated_ += given;
      const std::uint64_t at = stream_.total_in * 8 - static_cast<std::uint64_t>(stream_.data_type & held_bits);
      if ((stream_.data_type & at_block_boundary) != 0) block_at_ = at;
      if ((stream_.data_type & after_block_header) != 0 && at != header_end_) {
        header_end_ = at;
        if (at - block_at_ > longest_plain_header) ++blocks_;
      }
      // A stop at a block's end that took and gave nothing is zlib's Z_BUF_ERROR: go on once.
      const bool progressed = given > 0 || stream_.total_in != taken_before;
      const bool stuck = status == Z_BUF_ERROR && !progressed && stalled;
      stalled = !progressed;
      if ((status != Z_OK && status != Z_BUF_ERROR) || stuck || inflated_ == bytes_ || blocks_ > limit_) {
        settled_ = true;
        return false;
      }
    }
    piece = piece.subspan(size);
  }
  return !settled_;
}

std::uint64_t deflate_blocks(std::span<const std::uint8_t> stream, std::uint64_t bytes, std::uint64_t limit) {
  DeflateBlockCount count(bytes, limit);
  count.feed(stream);
  return count.blocks();
}

}  // namespace vorantel::image_header::detail
