#pragma once

// The bounds of a deflate stream that PNG image data and TIFF Deflate strips and tiles share, and the
// one inflate that holds a stream to them as it reads it. The figures behind the bounds are in the
// README (what the host reads); bench/image_decode.cpp decodes streams at them.
//
// Size: zlib's own worst case for any parameters, 10 bytes a row for an encoder that flushes after
// each row, and 20 for the stream's frame.
//
// Blocks: inflate spends on each block, besides the bytes it gives, a cost of its kind: a stored or
// fixed-code block two calls, one of dynamic codes the decoding and building of its code tables,
// counted at its costliest tables. Legal encoders end a block every 127 symbols at the least (zlib
// at memory level 1), so a stream may cost one block of dynamic codes for each 127 bytes it gives; a
// row one more, and the one or two empty stored or fixed-code blocks a flush after it writes; and 16
// blocks of dynamic codes more.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vorantel::image_header::detail {

// The most bytes a legal encoder writes for `rows` rows of `bytes` bytes in all; the largest value
// beyond any image a decoder holds.
std::uint64_t deflate_size_limit(std::uint64_t bytes, std::uint64_t rows);

// What a block costs inflate: a stored or fixed-code block 1, one of dynamic codes 115 (its costliest
// tables' time as a multiple of a fixed-code block's, as measured: bench/image_decode.cpp).
inline constexpr std::uint64_t plain_block_cost = 1;
inline constexpr std::uint64_t dynamic_block_cost = 115;

// The most a legal encoder's blocks cost for `rows` rows of `bytes` decoded bytes in all.
std::uint64_t deflate_cost_limit(std::uint64_t rows, std::uint64_t bytes);

// A cost limit in words, for a refusal: "more than <limit / 115> deflate blocks of dynamic codes, or
// stored and fixed-code blocks costing as much (115 to one)".
std::string deflate_cost_words(std::uint64_t limit);

// Inflates a zlib stream, fed in slices in its order, to `bytes` bytes at most, and adds up the cost
// of the blocks it takes, stopping once it passes `limit`. A block costs once its header is read.
// Once the bytes are given, what follows them is read as zlib reads it with no room left: the blocks'
// ends and the stream's checksum, which must match; or the stream holds more than the bytes, and zlib
// stops at the first byte there is no room for, its end and checksum unread.
class DeflateInflation {
 public:
  enum class State {
    going,            // more to give: feed more of the stream, or room for more
    ending,           // all the bytes given, the stream's end still to read: feed more of it
    given,            // all the bytes given, and the stream ended with its checksum
    more,             // all the bytes given, and the stream holds more: its end is not read
    ended_short,      // the stream ended before giving them all
    damaged,          // zlib refused the stream, or its checksum is not its data's (damage() says which)
    too_many_blocks,  // its blocks cost more than `limit`
  };

  DeflateInflation(std::uint64_t bytes, std::uint64_t limit);
  DeflateInflation(const DeflateInflation&) = delete;
  DeflateInflation& operator=(const DeflateInflation&) = delete;
  ~DeflateInflation();

  // Inflates from `in` into `out` until either is used up or the state is settled (once the bytes
  // are given, until `in` is used up); how much of `in` it took and of `out` it filled.
  struct Step {
    std::size_t taken = 0;
    std::size_t filled = 0;
  };
  Step inflate(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

  State state() const { return state_; }
  // What the blocks read so far cost.
  std::uint64_t cost() const { return cost_; }
  std::uint64_t given() const { return given_; }
  // The Adler-32 of the bytes given so far.
  std::uint32_t checksum() const { return checksum_; }
  // Why the stream is refused: "checksum does not match its data", "needs a preset dictionary", or
  // zlib's own reason ("invalid stream" when it gives none).
  std::string damage() const;

 private:
  // Keeps the last of `taken`, the bytes zlib took, in last_taken_.
  void keep_last_taken(std::span<const std::uint8_t> taken);

  z_stream stream_{};
  bool ready_ = false;
  State state_ = State::going;
  int status_ = Z_OK;
  std::uint64_t bytes_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t given_ = 0;
  std::uint64_t cost_ = 0;
  // zlib leaves the checksum to this: libdeflate's Adler-32 of the bytes given, and the last four
  // bytes of the stream zlib took, which end it with the stream's own.
  std::uint32_t checksum_ = 1;
  std::array<std::uint8_t, 4> last_taken_{};
  bool checksum_differs_ = false;
  // Bit positions in the stream: how far inflate has read, where the block being read began, and
  // where the last header read ended (inflate may stop there twice).
  std::uint64_t read_to_ = 0;
  std::uint64_t block_at_ = 0;
  std::uint64_t header_end_ = ~std::uint64_t{0};
  // The last call took, read and gave nothing: a call that only moves from a block's end to the next
  // block does so, and the next call goes on; a second one in a row is a stream that cannot go on.
  bool stalled_ = false;
};

}  // namespace vorantel::image_header::detail
