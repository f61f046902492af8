#pragma once

// The deflate blocks a zlib stream takes to give its bytes. A block costs zlib's inflate the same
// whether it gives anything or not: an empty one (10 bits to 5 bytes) costs up to 2 us, so a stream
// within its format's size bound but made of empty blocks ahead of bytes that deflate to nothing
// decodes 50 times slower than a clean one (85 s instead of 3 for a 16384x4096 PNG, 9.4 s instead of
// 0.18 for an 8192x8192 grey TIFF). Encoders end a block once it holds a few KB or more (zlib 2,047
// bytes or more from memory level 5 on, 16,383 at its default level 8), or at a flush, two blocks a
// row for those that flush after each. So rows of pixels may take at most two blocks a row, one for
// each 1,024 bytes of rows, and 16 more.
//
// They are counted by inflating the stream with zlib, block by block, into a small buffer that is
// overwritten: a pass over what the decoder then inflates again.

#include <zlib.h>

#include <cstdint>
#include <span>

namespace vorantel::image_header::detail {

// The most deflate blocks an encoder writes for `rows` rows of `bytes` decoded bytes in all.
std::uint64_t deflate_block_limit(std::uint64_t rows, std::uint64_t bytes);

// Counts the blocks a zlib stream, fed in pieces in its order, takes to inflate to `bytes` bytes, up
// to `limit + 1` at most; fewer when the stream ends or is damaged first (the decoder then names the
// fault). The block that gives the last of the bytes counts, whether or not its end is read.
class DeflateBlockCount {
 public:
  DeflateBlockCount(std::uint64_t bytes, std::uint64_t limit);
  DeflateBlockCount(const DeflateBlockCount&) = delete;
  DeflateBlockCount& operator=(const DeflateBlockCount&) = delete;
  ~DeflateBlockCount();

  // Inflates the stream's next piece; false once the count is settled, the rest of the stream unread.
  bool feed(std::span<const std::uint8_t> piece);
  std::uint64_t blocks() const { return (boundaries_ == 0 ? 0 : boundaries_ - 1) + (ended_within_a_block_ ? 1 : 0); }

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool settled_ = false;
  std::uint64_t bytes_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t inflated_ = 0;
  // Boundaries met: the end of the zlib header, then the end of each block.
  std::uint64_t boundaries_ = 0;
  // The bytes all given before the end of their last block: where zlib stops then depends on how the
  // stream is cut into pieces.
  bool ended_within_a_block_ = false;
};

// The blocks the zlib stream `stream` takes to give `bytes` bytes, as DeflateBlockCount counts them.
std::uint64_t deflate_blocks(std::span<const std::uint8_t> stream, std::uint64_t bytes, std::uint64_t limit);

}  // namespace vorantel::image_header::detail
