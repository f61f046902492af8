#pragma once

// What a deflate stream may cost, as PNG image data and TIFF Deflate strips and tiles share it.
//
// Size: the worst case of legal encoders. A block of deflate's fixed codes takes 9 bits for each
// byte from 144 up (zlib-ng's quickest level writes only such blocks, camera-like 16-bit rows 3-9%
// over their bytes); a block that codes worse is stored instead (5 bytes a block of 127 or more). So
// 1/8 of the bytes, and for an encoder that flushes after each row 10 bytes a row (the flush's empty
// stored block and the header of the block the next row opens), and 20: the zlib header, a preset
// dictionary's id, the checksum (10), the first block's header and a last empty block (10).
//
// Blocks: what costs inflate is a block of dynamic codes, whose code tables it decodes and builds
// (1.0-1.6 us each, whether it gives 0 bytes or 127: zlib 1.2.13); a stored or fixed-code block
// costs 5-8 ns, which the size bound holds to 1-7 ns a byte. Legal encoders end a block every 127
// symbols at the least (zlib and zlib-ng at memory level 1; with Z_HUFFMAN_ONLY each symbol a byte,
// on any data), so a stream may take one dynamic block for each 127 bytes it gives, two a row for
// flushes, and 16 more. Such legal streams cost that already: zlib at memory level 1 with
// Z_HUFFMAN_ONLY inflates 64 MiB of flat bytes in 0.87 s and of two-level noise in 1.0 s, 13-15 ns
// a byte, 7 times its default's 1.9.
//
// Measured at the bound (the pixel readers, camera-like grain, the rows deflated at level 6 behind
// as many empty dynamic blocks as both bounds admit, on a loaded machine):
//   PNG 16-bit RGBA 16384x4096 (a quarter of the host's largest image, the cost linear in rows):
//   clean 3.7 s; 4,215,136 blocks of 91 bits 7.9 s, of 18 bytes 9.6 s (2.2-2.6 times). At 16384 a
//   side about 15 s clean and 31-38 s at the bound, against 30 s for twice clean and 1 s. A legal
//   stream costs as much: the same rows from zlib at memory level 1 with Z_HUFFMAN_ONLY (1,264,428
//   dynamic blocks for 16384x2048) read in 2.4 times clean, where the bound's 91-bit blocks take 2.1.
//   PNG 16-bit RGB 1331x1331 (a LUT item): clean 0.07 s; at the bound 0.15-0.22 s. 8-bit: 0.034 s,
//   0.07-0.08 s.
//   TIFF 8-bit grey 16384x16384 in strips of 16 rows: clean 1.35 s, at the bound 3.2 s; 1331x1331:
//   0.009 s, 0.024 s.

// The blocks are counted as the decoder inflates (DeflateInflation), or by a pass that inflates
// into a small buffer that is overwritten, ahead of a decoder that inflates again (DeflateBlockCount).

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>

namespace vorantel::image_header::detail {

// The most bytes a legal encoder writes for `rows` rows of `bytes` bytes in all; the largest value
// beyond any image a decoder holds.
std::uint64_t deflate_size_limit(std::uint64_t bytes, std::uint64_t rows);

// The most blocks of dynamic codes a stream may take for `rows` rows of `bytes` decoded bytes in all.
std::uint64_t deflate_block_limit(std::uint64_t rows, std::uint64_t bytes);

// Inflates a zlib stream, fed in slices in its order, to `bytes` bytes at most, and counts the blocks
// of dynamic codes it takes, stopping once more than `limit` are read. A block counts once its code
// tables are read. Once the bytes are given, what follows them is read as zlib reads it with no room
// left: the blocks' ends and the stream's checksum, which must match; the stream may also hold more
// than the bytes (zlib then stops, as do libtiff and libpng, at the first byte there is no room for).
class DeflateInflation {
 public:
  enum class State {
    going,            // more to give: feed more of the stream, or room for more
    ending,           // all the bytes given, the stream's end still to read: feed more of it
    given,            // all the bytes given, and the stream ended with its checksum or holds more
    ended_short,      // the stream ended before giving them all
    damaged,          // zlib refused the stream (damage() says why)
    too_many_blocks,  // more than `limit` blocks of dynamic codes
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
  std::uint64_t blocks() const { return blocks_; }
  std::uint64_t given() const { return given_; }
  // Why the stream is refused: "checksum does not match its data", "needs a preset dictionary", or
  // zlib's own reason ("invalid stream" when it gives none).
  std::string damage() const;

 private:
  z_stream stream_{};
  bool ready_ = false;
  State state_ = State::going;
  int status_ = Z_OK;
  std::uint64_t bytes_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t given_ = 0;
  std::uint64_t blocks_ = 0;
  // Bit positions in the stream: where the block being read began, and where the last header read
  // ended (inflate may stop there twice).
  std::uint64_t block_at_ = 0;
  std::uint64_t header_end_ = ~std::uint64_t{0};
  // The last call took and gave nothing: zlib's Z_BUF_ERROR at a block's end, which the next call
  // passes; a second one in a row is a stream that cannot go on.
  bool stalled_ = false;
};

// Counts the blocks of dynamic codes a zlib stream, fed in slices in its order, takes to inflate to
// `bytes` bytes, up to `limit + 1` at most; fewer when the stream ends or is damaged first (the
// decoder then names the fault): a DeflateInflation whose bytes are thrown away.
class DeflateBlockCount {
 public:
  DeflateBlockCount(std::uint64_t bytes, std::uint64_t limit) : inflation_(bytes, limit) {}

  // Inflates the stream's next slice; false once the count is settled, the rest of the stream unread.
  bool feed(std::span<const std::uint8_t> slice);
  std::uint64_t blocks() const { return inflation_.blocks(); }

 private:
  DeflateInflation inflation_;
};

// The blocks of dynamic codes the zlib stream `stream` takes to give `bytes` bytes, as
// DeflateBlockCount counts them.
std::uint64_t deflate_blocks(std::span<const std::uint8_t> stream, std::uint64_t bytes, std::uint64_t limit);

}  // namespace vorantel::image_header::detail
