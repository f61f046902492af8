#pragma once

// Deflate streams written bit by bit, for what no encoder writes: blocks that give nothing, of each
// kind and of the cheapest and costliest code tables, and bytes in blocks of fixed codes or stored.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace image_test {

// A deflate stream's bits, in deflate's order: values least significant bit first, Huffman codes
// most significant bit first.
class DeflateBits {
 public:
  explicit DeflateBits(std::vector<std::uint8_t> start = {}) : bytes_(std::move(start)) {}

  void put(std::uint32_t value, int count) {
    bits_ |= std::uint64_t{value} << filled_;
    for (filled_ += count; filled_ >= 8; filled_ -= 8, bits_ >>= 8) bytes_.push_back(static_cast<std::uint8_t>(bits_));
  }
  void put_code(std::uint32_t code, int length) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    put(reversed, length);
  }
  void align() {
    if (filled_ != 0) put(0, 8 - filled_);
  }
  std::size_t bit_count() const { return bytes_.size() * 8 + static_cast<std::size_t>(filled_); }
  // The bytes written, the last one padded with zeros.
  std::vector<std::uint8_t> bytes() {
    align();
    return bytes_;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t bits_ = 0;
  int filled_ = 0;
};

// The canonical Huffman codes of code lengths `lengths` (0: unused).
inline std::vector<std::uint32_t> canonical_codes(std::span<const int> lengths) {
  std::array<std::uint32_t, 17> count{};
  for (const int length : lengths) {
    if (length != 0) ++count[static_cast<std::size_t>(length)];
  }
  std::array<std::uint32_t, 17> next{};
  for (std::size_t bits = 1, code = 0; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = static_cast<std::uint32_t>(code);
  }
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 0) codes[i] = next[static_cast<std::size_t>(lengths[i])]++;
  }
  return codes;
}

// A block of dynamic codes that gives nothing: its header, each code length sent alone or, `in_runs`,
// repeats of the one before it in runs of up to 6 (code 16), and its end. `code_lengths` holds the
// code length code's 19 lengths, in symbol order.
inline void put_empty_dynamic_block(DeflateBits& bits, const std::vector<int>& literals, const std::vector<int>& distances,
                                    const std::vector<int>& code_lengths, bool last, bool in_runs = false) {
  static constexpr int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  bits.put(last ? 0b101 : 0b100, 3);
  bits.put(static_cast<std::uint32_t>(literals.size() - 257), 5);
  bits.put(static_cast<std::uint32_t>(distances.size() - 1), 5);
  bits.put(19 - 4, 4);
  for (const int symbol : order) bits.put(static_cast<std::uint32_t>(code_lengths[static_cast<std::size_t>(symbol)]), 3);
  const std::vector<std::uint32_t> length_codes = canonical_codes(code_lengths);
  const auto put_length = [&](int symbol) {
    bits.put_code(length_codes[static_cast<std::size_t>(symbol)], code_lengths[static_cast<std::size_t>(symbol)]);
  };
  std::vector<int> lengths = literals;
  lengths.insert(lengths.end(), distances.begin(), distances.end());
  for (std::size_t i = 0; i < lengths.size();) {
    put_length(lengths[i]);
    std::size_t repeats = 0;
    while (in_runs && i + 1 + repeats < lengths.size() && repeats < 6 && lengths[i + 1 + repeats] == lengths[i]) ++repeats;
    if (repeats < 3) {
      ++i;
      continue;
    }
    put_length(16);
    bits.put(static_cast<std::uint32_t>(repeats - 3), 2);
    i += 1 + repeats;
  }
  const std::vector<std::uint32_t> literal_codes = canonical_codes(literals);
  bits.put_code(literal_codes[256], literals[256]);
}

// Blocks that give nothing: stored (35 to 42 bits), of fixed codes (10 bits), or of dynamic codes
// whose tables inflate must decode and build: the cheapest (91 bits: one literal and end of block of
// 1 bit each, one distance code, the lengths in two runs of zeros) or the costliest (286
// literal/length and 30 distance codes of lengths 1 to 15, each length sent alone through all 19 code
// length codes: 1,638 bits, tables of 1,376 entries), or the same tables in the fewest bits (their
// lengths in runs: 664 bits).
enum class EmptyBlock { fixed_codes, dynamic_codes, costliest_dynamic_codes, costliest_tables_in_runs, stored };

inline void put_empty_block(DeflateBits& bits, EmptyBlock kind, bool last = false) {
  switch (kind) {
    case EmptyBlock::stored:
      bits.put(last ? 1 : 0, 3);
      bits.align();
      bits.put(0, 16);
      bits.put(0xffff, 16);
      return;
    case EmptyBlock::fixed_codes:
      bits.put(last ? 0b011 : 0b010, 3);
      bits.put(0, 7);  // end of block
      return;
    case EmptyBlock::dynamic_codes:
      bits.put(last ? 0b101 : 0b100, 3);
      bits.put(0, 5);   // 257 literal/length codes
      bits.put(0, 5);   // 1 distance code
      bits.put(14, 4);  // 18 code length codes, in their order 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12,
                        // 3, 13, 2, 14, 1: the run of zeros (18) and length 1 in use, 1 bit each (codes 1, 0)
      for (int j = 0; j < 18; ++j) bits.put(j == 2 || j == 17 ? 1 : 0, 3);
      // Huffman codes of 1 bit read the same either way round.
      bits.put(0, 1);  // literal 0: 1 bit
      bits.put(1, 1);  // literals 1-138 unused
      bits.put(138 - 11, 7);
      bits.put(1, 1);  // literals 139-255 unused
      bits.put(117 - 11, 7);
      bits.put(0, 1);  // end of block: 1 bit
      bits.put(0, 1);  // the distance code: 1 bit
      bits.put(1, 1);  // end of block (code 1)
      return;
    case EmptyBlock::costliest_dynamic_codes:
    case EmptyBlock::costliest_tables_in_runs: {
      // Complete codes: 1 to 6 bits one each and 232 of 14 and 48 of 15; 1 to 10 bits one each and 12
      // of 14 and 8 of 15; 13 code length codes of 4 bits and 6 of 5.
      std::vector<int> literals = {1, 2, 3, 4, 5, 6};
      literals.resize(6 + 232, 14);
      literals.resize(286, 15);
      std::vector<int> distances = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
      distances.resize(10 + 12, 14);
      distances.resize(30, 15);
      std::vector<int> code_lengths(13, 4);
      code_lengths.resize(19, 5);
      put_empty_dynamic_block(bits, literals, distances, code_lengths, last,
                              kind == EmptyBlock::costliest_tables_in_runs);
      return;
    }
  }
}

// `bytes` in stored blocks of at most 65,535 bytes, the last one `last`.
inline void put_stored(DeflateBits& bits, std::span<const std::uint8_t> bytes, bool last) {
  do {
    const std::size_t size = std::min<std::size_t>(bytes.size(), 65'535);
    bits.put(last && size == bytes.size() ? 1 : 0, 3);
    bits.align();
    bits.put(static_cast<std::uint32_t>(size), 16);
    bits.put(static_cast<std::uint32_t>(~size & 0xffff), 16);
    for (const std::uint8_t byte : bytes.first(size)) bits.put(byte, 8);
    bytes = bytes.subspan(size);
  } while (!bytes.empty());
}

// `bytes` as literals in one block of fixed codes, `last` or not.
inline void put_fixed_literals(DeflateBits& bits, std::span<const std::uint8_t> bytes, bool last) {
  bits.put(last ? 0b011 : 0b010, 3);
  for (const std::uint8_t byte : bytes) {
    if (byte < 144) {
      bits.put_code(0x30u + byte, 8);
    } else {
      bits.put_code(0x190u + byte - 144u, 9);
    }
  }
  bits.put(0, 7);  // end of block
}

// The Adler-32 of `raw`, appended to `stream` as a zlib stream ends.
inline void put_checksum(std::vector<std::uint8_t>& stream, std::span<const std::uint8_t> raw) {
  const uLong checksum = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()));
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(checksum >> shift));
}

// The zlib stream of `bits` (a deflate stream begun on a zlib header, see zlib_header()) giving
// `raw`: its bytes and the checksum of `raw`.
inline std::vector<std::uint8_t> zlib_closed(DeflateBits& bits, std::span<const std::uint8_t> raw) {
  std::vector<std::uint8_t> stream = bits.bytes();
  put_checksum(stream, raw);
  return stream;
}

// A zlib header: deflate, a 32 KiB window, no dictionary.
inline std::vector<std::uint8_t> zlib_header() { return {0x78, 0x01}; }

// A zlib stream of `raw` deflated by zlib at `level`, behind `blocks` empty blocks of `kind` and an
// empty stored block that brings it to a byte.
inline std::vector<std::uint8_t> zlib_deflated_behind(std::span<const std::uint8_t> raw, std::size_t blocks,
                                                      EmptyBlock kind, int level = 6) {
  DeflateBits bits(zlib_header());
  for (std::size_t i = 0; i < blocks; ++i) put_empty_block(bits, kind);
  put_empty_block(bits, EmptyBlock::stored);
  std::vector<std::uint8_t> stream = bits.bytes();
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);  // deflate alone, no zlib frame
  const std::size_t at = stream.size();
  stream.resize(at + deflateBound(&z, raw.size()));
  z.next_in = const_cast<std::uint8_t*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = stream.data() + at;
  z.avail_out = static_cast<uInt>(stream.size() - at);
  deflate(&z, Z_FINISH);
  stream.resize(at + z.total_out);
  deflateEnd(&z);
  put_checksum(stream, raw);
  return stream;
}

}  // namespace image_test
