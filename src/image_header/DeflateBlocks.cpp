#include "DeflateBlocks.h"

#include <libdeflate.h>

#include <algorithm>

#include "BigEndian.h"

namespace vorantel::image_header::detail {

namespace {

// Rows fit 33 bits and bytes 56 in any image a decoder holds: the sums below stay clear of overflow.
constexpr std::uint64_t most_bytes = std::uint64_t{1} << 56;
constexpr std::uint64_t most_rows = std::uint64_t{1} << 33;

// zlib's deflateBound for parameters it does not know: the larger of fixed-code blocks of 255
// literals of 9 bits each (memory level 2 and up, whose blocks may leave a small window and then
// cannot be stored) and stored blocks of 127 bytes (memory level 1), each with its constant.
std::uint64_t zlib_bound(std::uint64_t bytes) {
  const std::uint64_t fixed_codes = bytes + (bytes >> 3) + (bytes >> 8) + (bytes >> 9) + 4;
  const std::uint64_t stored = bytes + (bytes >> 5) + (bytes >> 7) + (bytes >> 11) + 7;
  return std::max(fixed_codes, stored);
}

// A flush after a row: the end of the block it closes, the header of the next, and an empty stored
// block (or one or two empty fixed-code blocks).
constexpr std::uint64_t row_flush = 10;
// The zlib header, a preset dictionary's id and the checksum (10), and the first block's header and
// a last empty block after the last flush (10).
constexpr std::uint64_t stream_frame = 20;

constexpr std::uint64_t bytes_a_block = 127;
constexpr std::uint64_t more_blocks = 16;
// A flush after a row: one more block of any kind, and one or two empty stored or fixed-code ones.
constexpr std::uint64_t flush_blocks = 2;

// inflate's data_type: the bits it holds unused, and flags for having stopped at the end of a block
// (or of the zlib header) and just after a block's header.
constexpr int held_bits = 63;
constexpr int at_block_boundary = 128;
constexpr int after_block_header = 256;
// A stored block's header, padding included, takes 35 to 42 bits (3, 0 to 7, 32), a fixed-code
// block's 3; one of dynamic codes at least 44 (3, 14 for the table sizes, 3 for each of at least 4
// code length codes, and the code lengths).
constexpr std::uint64_t longest_plain_header = 42;

}  // namespace

std::uint64_t deflate_size_limit(std::uint64_t bytes, std::uint64_t rows) {
  if (bytes > most_bytes || rows > most_rows) return ~std::uint64_t{0};
  return zlib_bound(bytes) + rows * row_flush + stream_frame;
}

std::uint64_t deflate_cost_limit(std::uint64_t rows, std::uint64_t bytes) {
  rows = std::min(rows, most_rows);
  return (std::min(bytes, most_bytes) / bytes_a_block + rows + more_blocks) * dynamic_block_cost +
         rows * flush_blocks * plain_block_cost;
}

std::string deflate_cost_words(std::uint64_t limit) {
  return "more than " + std::to_string(limit / dynamic_block_cost) +
         " deflate blocks of dynamic codes, or stored and fixed-code blocks costing as much (" +
         std::to_string(dynamic_block_cost / plain_block_cost) + " to one)";
}

DeflateInflation::DeflateInflation(std::uint64_t bytes, std::uint64_t limit) : bytes_(bytes), limit_(limit) {
  ready_ = inflateInit(&stream_) == Z_OK && inflateValidate(&stream_, 0) == Z_OK;
  if (!ready_) state_ = State::damaged;
  if (ready_ && bytes == 0) state_ = State::ending;
}

DeflateInflation::~DeflateInflation() {
  if (ready_) inflateEnd(&stream_);
}

std::string DeflateInflation::damage() const {
  if (!ready_) return "out of memory";
  if (checksum_differs_) return "checksum does not match its data";
  if (status_ == Z_NEED_DICT) return "needs a preset dictionary";
  if (stream_.msg == nullptr) return "invalid stream";
  return stream_.msg;
}

DeflateInflation::Step DeflateInflation::inflate(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  Step step;
  const auto open = [&] {
    if (state_ == State::going) return step.taken < in.size() && step.filled < out.size();
    return state_ == State::ending && step.taken < in.size();
  };
  while (open()) {
    // zlib takes at most 4 GiB a call.
    constexpr std::size_t most = std::uint32_t{1} << 31;
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - step.filled, bytes_ - given_));
    stream_.next_in = const_cast<std::uint8_t*>(in.data() + step.taken);
    stream_.avail_in = static_cast<uInt>(std::min(in.size() - step.taken, most));
    // zlib wants somewhere to write even when there is no room; nothing is written there.
    static std::uint8_t no_room;
    stream_.next_out = room == 0 ? &no_room : out.data() + step.filled;
    stream_.avail_out = static_cast<uInt>(std::min(room, most));
    const uInt offered_in = stream_.avail_in;
    const uInt offered_out = stream_.avail_out;
    // Z_TREES stops at each block's end and again just after its header.
    const int status = ::inflate(&stream_, Z_TREES);
    status_ = status;
    const std::size_t taken = offered_in - stream_.avail_in;
    const std::size_t filled = offered_out - stream_.avail_out;
    if (taken > 0) keep_last_taken(in.subspan(step.taken, taken));
    if (filled > 0) checksum_ = libdeflate_adler32(checksum_, out.data() + step.filled, filled);
    step.taken += taken;
    step.filled += filled;
    given_ += filled;
    const std::uint64_t at = stream_.total_in * 8 - static_cast<std::uint64_t>(stream_.data_type & held_bits);
    if ((stream_.data_type & at_block_boundary) != 0) block_at_ = at;
    if ((stream_.data_type & after_block_header) != 0 && at != header_end_) {
      header_end_ = at;
      cost_ += at - block_at_ > longest_plain_header ? dynamic_block_cost : plain_block_cost;
    }
    // Progress is bytes taken or given, or bits used of those zlib holds: a call may only pass from
    // one block to the next, reading bits it took before.
    const bool progressed = taken > 0 || filled > 0 || at != read_to_;
    read_to_ = at;
    if (cost_ > limit_) {
      state_ = State::too_many_blocks;
    } else if (status == Z_STREAM_END) {
      checksum_differs_ = big_endian_32(last_taken_.data()) != checksum_;
      state_ = checksum_differs_ ? State::damaged : given_ == bytes_ ? State::given : State::ended_short;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      state_ = State::damaged;
    } else if (!progressed && stalled_) {
      // With all the bytes given, a stream that cannot go on holds more than them.
      state_ = given_ == bytes_ ? State::more : State::damaged;
    } else if (given_ == bytes_) {
      state_ = State::ending;
    }
    stalled_ = !progressed;
  }
  return step;
}

void DeflateInflation::keep_last_taken(std::span<const std::uint8_t> taken) {
  if (taken.size() >= last_taken_.size()) {
    std::copy(taken.end() - last_taken_.size(), taken.end(), last_taken_.begin());
    return;
  }
  std::copy(last_taken_.begin() + taken.size(), last_taken_.end(), last_taken_.begin());
  std::copy(taken.begin(), taken.end(), last_taken_.end() - taken.size());
}

}  // namespace vorantel::image_header::detail
