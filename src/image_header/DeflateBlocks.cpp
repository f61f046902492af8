#include "DeflateBlocks.h"

#include <algorithm>
#include <array>

namespace vorantel::image_header::detail {

namespace {

constexpr std::uint64_t blocks_a_row = 2;
constexpr std::uint64_t bytes_a_block = 1024;
constexpr std::uint64_t more_blocks = 16;

// inflate's data_type flag: it stopped at the end of a block (or of the zlib header).
constexpr int at_block_boundary = 128;

}  // namespace

std::uint64_t deflate_block_limit(std::uint64_t rows, std::uint64_t bytes) {
  // Rows fit 33 bits and bytes 56 in any image a decoder holds; the sum saturates beyond.
  constexpr std::uint64_t most = std::uint64_t{1} << 62;
  return std::min(rows, most) * blocks_a_row + std::min(bytes, most) / bytes_a_block + more_blocks;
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
    while (stream_.avail_in > 0) {
      stream_.next_out = scratch.data();
      stream_.avail_out = static_cast<uInt>(std::min<std::uint64_t>(scratch.size(), bytes_ - inflated_));
      const int status = inflate(&stream_, Z_BLOCK);
      inflated_ += static_cast<std::uint64_t>(stream_.next_out - scratch.data());
      const bool at_boundary = (stream_.data_type & at_block_boundary) != 0;
      if (at_boundary) ++boundaries_;
      ended_within_a_block_ = inflated_ == bytes_ && !at_boundary;
      if (status != Z_OK || inflated_ == bytes_ || blocks() > limit_) {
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
