#pragma once

// Image files that are headers only: they declare a size and hold no pixel data (or none a decoder
// could use), so a decoder that got as far as one would fail on it. Each header is complete as its
// format's library reads it: a PNG up to its image data, a JPEG up to its first scan, a TIFF with
// the fields its first image directory needs. Also PNG chunks to add to an encoded PNG, such as
// compressed text that inflates a thousandfold.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeflateStreams.h"

namespace image_test {

using Bytes = std::vector<std::uint8_t>;

inline void put_big_endian(Bytes& bytes, std::uint64_t value, int size) {
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The CRC-32 of a PNG chunk: over its type and data.
inline std::uint32_t png_crc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The PNG `png` with a header that declares width x height, its checksum mended: only the size is
// wrong.
inline Bytes png_declaring(Bytes png, std::uint32_t width, std::uint32_t height) {
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  put(29, png_crc(png.data() + 12, 17));
  return png;
}

// A PNG chunk: its length, type, data and checksum.
inline Bytes png_chunk(std::string_view type, const Bytes& data) {
  Bytes chunk;
  put_big_endian(chunk, data.size(), 4);
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), data.begin(), data.end());
  put_big_endian(chunk, png_crc(chunk.data() + 4, chunk.size() - 4), 4);
  return chunk;
}

// A zlib stream of `count` letters, deflate's densest case (1 byte for about 1000): with a prefix
// ending in the compression method, the data of a zTXt, iCCP or compressed iTXt chunk.
inline Bytes deflated_letters(std::size_t count) {
  const std::string text(count, 'a');
  uLongf length = compressBound(count);
  Bytes stream(length);
  compress2(stream.data(), &length, reinterpret_cast<const Bytef*>(text.data()), count, Z_BEST_COMPRESSION);
  stream.resize(length);
  return stream;
}

enum class ChunkPlace { before_image_data, after_image_data, after_end };

// The PNG `png` (from an encoder: its first image data chunk follows the header and its palette,
// IEND closes it) with `count` copies of `chunk` inserted at `place`.
inline Bytes png_with_chunks(Bytes png, const Bytes& chunk, std::size_t count, ChunkPlace place) {
  static constexpr std::uint8_t idat[] = {'I', 'D', 'A', 'T'};
  const std::size_t at = place == ChunkPlace::before_image_data
                             ? static_cast<std::size_t>(std::search(png.begin(), png.end(), std::begin(idat),
                                                                    std::end(idat)) - png.begin()) - 4
                         : place == ChunkPlace::after_image_data ? png.size() - 12
                                                                 : png.size();
  Bytes chunks;
  for (std::size_t i = 0; i < count; ++i) chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunks.begin(), chunks.end());
  return png;
}

// The encoder's PNG `png` behind a text chunk that comes before its header chunk.
inline Bytes png_with_text_first(Bytes png) {
  const Bytes title = png_chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'L', 'U', 'T'});
  png.insert(png.begin() + 8, title.begin(), title.end());
  return png;
}

// The encoder's PNG `png` ending, after its image data, in a text chunk that declares 0x7f000009
// bytes and holds 9.
inline Bytes png_with_text_past_the_end(const Bytes& png) {
  Bytes bytes = png_with_chunks(png, png_chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'L', 'U', 'T'}), 1,
                                ChunkPlace::after_image_data);
  bytes.resize(bytes.size() - 12 - 4);  // IEND and the text's checksum
  bytes[bytes.size() - 17] = 0x7f;      // the text's length
  return bytes;
}

// A PNG signature, an 8-bit RGBA IHDR chunk declaring width x height and the start of an empty
// image data chunk.
inline Bytes png_header(std::uint32_t width, std::uint32_t height) {
  Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  put_big_endian(bytes, width, 4);
  put_big_endian(bytes, height, 4);
  bytes.insert(bytes.end(), {8, 6, 0, 0, 0});
  put_big_endian(bytes, png_crc(bytes.data() + 12, 17), 4);
  bytes.insert(bytes.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
  return bytes;
}

// The PNG layouts an encoder may write: every colour type and bit depth, with or without a
// transparency chunk, stored in rows or interlaced (Adam7).
struct PngLayout {
  std::uint32_t width = 13;
  std::uint32_t height = 11;
  int bit_depth = 8;
  int colour_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  bool transparency = false;
  bool interlaced = false;
  // Samples as noise, which deflate cannot shrink, rather than a regular pattern.
  bool noise = false;
};

// How png_encoded deflates the rows: zlib's settings, a flush after each row as some encoders do,
// and `trailing_zeros` zero bytes more after the last row.
struct PngDeflate {
  int level = Z_BEST_COMPRESSION;
  int mem_level = 8;
  int strategy = Z_DEFAULT_STRATEGY;
  bool flush_each_row = false;
  std::size_t trailing_zeros = 0;
};

// A PNG of `layout` whose samples follow a fixed pattern (or noise) over the whole range of the depth
// (a palette of 2^depth colours, transparency for some of them or for the colour of the pixel at
// (2, 1)), rows unfiltered, in one zlib stream.
inline Bytes png_encoded(const PngLayout& layout, const PngDeflate& deflation = {}) {
  static constexpr int channels_of[] = {1, 0, 3, 1, 2, 0, 4};
  const int channels = channels_of[layout.colour_type];
  const int depth = layout.bit_depth;
  const std::uint32_t top = depth == 16 ? 0xffff : (1u << depth) - 1;
  const auto sample = [&](std::uint32_t x, std::uint32_t y, int c) {
    std::uint32_t value = x * 37 + y * 101 + static_cast<std::uint32_t>(c) * 59 + x * y * 13;
    if (layout.noise) {
      value = (value ^ x * 0x9e3779b1u ^ y * 0x85ebca77u) * 0xc2b2ae3du;
      value ^= value >> 15;
      value *= 0x2c1b3c6du;
      value ^= value >> 13;
    }
    return value % (top + 1);
  };
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put_big_endian(ihdr, layout.width, 4);
  put_big_endian(ihdr, layout.height, 4);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(layout.colour_type), 0, 0,
                           static_cast<std::uint8_t>(layout.interlaced ? 1 : 0)});
  const auto add = [&](std::string_view type, const Bytes& data) {
    const Bytes chunk = png_chunk(type, data);
    png.insert(png.end(), chunk.begin(), chunk.end());
  };
  add("IHDR", ihdr);
  if (layout.colour_type == 3) {
    Bytes palette;
    for (std::uint32_t i = 0; i <= top; ++i) {
      palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                                     static_cast<std::uint8_t>(i * 71)});
    }
    add("PLTE", palette);
  }
  if (layout.transparency) {
    Bytes trns;
    if (layout.colour_type == 3) {
      for (std::uint32_t i = 0; i < (top + 1) / 2 + 1; ++i) trns.push_back(static_cast<std::uint8_t>(i * 45));
    } else {
      for (int c = 0; c < channels; ++c) put_big_endian(trns, sample(2, 1, c), 2);
    }
    add("tRNS", trns);
  }
  // Pass origins and steps of Adam7; one pass of the whole image otherwise.
  static constexpr std::uint32_t adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr std::uint32_t whole[1][4] = {{0, 0, 1, 1}};
  using Passes = std::span<const std::uint32_t[4]>;
  std::vector<Bytes> rows;
  for (const auto& [x0, y0, dx, dy] : layout.interlaced ? Passes(adam7) : Passes(whole)) {
    if (x0 >= layout.width) continue;  // an empty pass has no rows
    for (std::uint32_t y = y0; y < layout.height; y += dy) {
      Bytes& raw = rows.emplace_back();
      raw.push_back(0);  // filter: none
      std::uint32_t bits = 0;
      int filled = 0;
      for (std::uint32_t x = x0; x < layout.width; x += dx) {
        for (int c = 0; c < channels; ++c) {
          if (depth == 16) {
            put_big_endian(raw, sample(x, y, c), 2);
            continue;
          }
          bits = bits << depth | sample(x, y, c);
          filled += depth;
          if (filled == 8) {
            raw.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            filled = 0;
          }
        }
      }
      if (filled != 0) raw.push_back(static_cast<std::uint8_t>(bits << (8 - filled)));
    }
  }
  z_stream stream{};
  deflateInit2(&stream, deflation.level, Z_DEFLATED, 15, deflation.mem_level, deflation.strategy);
  Bytes idat;
  const Bytes zeros(1 << 20, 0);
  const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
    stream.next_in = const_cast<std::uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(size);
    std::uint8_t out[1 << 14];
    do {
      stream.next_out = out;
      stream.avail_out = sizeof out;
      deflate(&stream, flush);
      idat.insert(idat.end(), out, out + (sizeof out - stream.avail_out));
    } while (stream.avail_out == 0);
  };
  for (const Bytes& raw : rows) feed(raw.data(), raw.size(), deflation.flush_each_row ? Z_SYNC_FLUSH : Z_NO_FLUSH);
  for (std::size_t left = deflation.trailing_zeros; left > 0; left -= std::min(left, zeros.size())) {
    feed(zeros.data(), std::min(left, zeros.size()), Z_NO_FLUSH);
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  add("IDAT", idat);
  add("IEND", {});
  return png;
}

// The data of the image data chunks of `png`, together.
inline Bytes png_image_data(const Bytes& png) {
  Bytes data;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4) == "IDAT") {
      data.insert(data.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  return data;
}

// The encoder's PNG `png` (one image data chunk, then IEND) with `data` as its image data.
inline Bytes png_with_image_data(const Bytes& png, const Bytes& data) {
  static constexpr std::uint8_t idat[] = {'I', 'D', 'A', 'T'};
  const auto start = std::search(png.begin(), png.end(), std::begin(idat), std::end(idat)) - 4;
  Bytes bytes(png.begin(), start);
  const Bytes chunk = png_chunk("IDAT", data);
  bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  bytes.insert(bytes.end(), png.end() - 12, png.end());
  return bytes;
}

// A zlib stream of `raw` (stored) behind `empty_blocks` empty blocks of `kind` (DeflateStreams.h), one
// after another; with `blocks_last`, the blocks follow `raw` instead and an empty stored block ends
// the stream.
inline Bytes zlib_behind_empty_blocks(const Bytes& raw, std::size_t empty_blocks,
                                      EmptyBlock kind = EmptyBlock::fixed_codes, bool blocks_last = false) {
  DeflateBits bits(zlib_header());
  if (blocks_last) put_stored(bits, raw, false);
  for (std::size_t i = 0; i < empty_blocks; ++i) put_empty_block(bits, kind);
  if (blocks_last) {
    put_empty_block(bits, EmptyBlock::stored, true);
  } else {
    put_stored(bits, raw, true);
  }
  return zlib_closed(bits, raw);
}

// A JPEG of its start, a JFIF segment, a baseline frame header of one component declaring
// width x height, and the header of a scan: no tables, no coded data.
inline Bytes jpeg_header(std::uint16_t width, std::uint16_t height) {
  Bytes bytes = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                 0xff, 0xc0, 0, 11, 8};
  put_big_endian(bytes, height, 2);
  put_big_endian(bytes, width, 2);
  bytes.insert(bytes.end(), {1, 1, 0x11, 0, 0xff, 0xda, 0, 8, 1, 1, 0x00, 0, 63, 0});
  return bytes;
}

// jpeg_header(width, height) behind a stuffed zero (FF 00) and a comment segment. Decoders skip the
// stuffed zero as stray bytes and then the comment whole; a walker that takes FF 00 for a segment
// with a length lands inside the comment, on a frame header declaring decoy_width x decoy_height.
inline Bytes jpeg_behind_stuffed_zero(std::uint16_t width, std::uint16_t height, std::uint16_t decoy_width,
                                      std::uint16_t decoy_height) {
  Bytes bytes = {0xff, 0xd8, 0xff, 0x00, 0x00, 0x06, 0xff, 0xfe, 0x00, 0x0f, 0xff, 0xc0, 0, 11, 8};
  put_big_endian(bytes, decoy_height, 2);
  put_big_endian(bytes, decoy_width, 2);
  bytes.insert(bytes.end(), {1, 1, 0x11, 0});
  const Bytes image = jpeg_header(width, height);
  bytes.insert(bytes.end(), image.begin() + 2, image.end());
  return bytes;
}

// Where the scans of an encoder's JPEG start (their FF DA markers), then where its end of image
// stands: an encoder stuffs every FF of coded data and writes no FF DA in its tables.
inline std::vector<std::size_t> jpeg_scan_starts(const Bytes& jpeg) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xff && (jpeg[at + 1] == 0xda || jpeg[at + 1] == 0xd9)) starts.push_back(at);
  }
  return starts;
}

// The encoder's JPEG `jpeg` with `copies` more copies of its scan number `scan` (from 0), each behind
// the bytes `before`, ahead of the scan itself.
inline Bytes jpeg_repeating_scan(const Bytes& jpeg, std::size_t scan, std::size_t copies, const Bytes& before = {}) {
  const std::vector<std::size_t> starts = jpeg_scan_starts(jpeg);
  const auto first = jpeg.begin() + static_cast<std::ptrdiff_t>(starts.at(scan));
  const auto last = jpeg.begin() + static_cast<std::ptrdiff_t>(starts.at(scan + 1));
  Bytes bytes(jpeg.begin(), first);
  for (std::size_t i = 0; i < copies; ++i) {
    bytes.insert(bytes.end(), before.begin(), before.end());
    bytes.insert(bytes.end(), first, last);
  }
  bytes.insert(bytes.end(), first, jpeg.end());
  return bytes;
}

struct TiffLayout {
  bool big_endian = false;
  bool bigtiff = false;
  Bytes data = {0x80};  // the one strip or tile
};

// A TIFF of one image directory (8-bit grey unless the entries say otherwise) with the given (tag,
// LONG value) entries, completed with the fields a reader requires (one strip, or one tile when a
// tile width is given, of the layout's data).
inline Bytes tiff_directory(std::vector<std::pair<std::uint16_t, std::uint32_t>> entries, TiffLayout layout = {}) {
  const auto has = [&](std::uint16_t tag) {
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == tag; });
  };
  const bool tiled = has(322);
  for (const auto& [tag, value] : {std::pair<std::uint16_t, std::uint32_t>{258, 8}, {259, 1}, {262, 1}, {277, 1}}) {
    if (!has(tag)) entries.emplace_back(tag, value);
  }
  const std::uint16_t offsets_tag = tiled ? 324 : 273;
  entries.emplace_back(offsets_tag, 0);  // set below, once the data's place is known
  entries.emplace_back(tiled ? 325 : 279, static_cast<std::uint32_t>(layout.data.size()));
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  const int word = layout.bigtiff ? 8 : 4;  // offsets and counts
  const int entry_count = layout.bigtiff ? 8 : 2;
  const std::uint64_t directory = layout.bigtiff ? 16 : 8;
  const std::uint64_t data = directory + entry_count + entries.size() * (layout.bigtiff ? 20 : 12) + word;
  Bytes bytes;
  const auto put = [&](std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (layout.big_endian ? size - 1 - i : i);
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  bytes = layout.big_endian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  put(layout.bigtiff ? 43 : 42, 2);
  if (layout.bigtiff) {
    put(8, 2);
    put(0, 2);
  }
  put(directory, word);
  put(entries.size(), entry_count);
  for (const auto& [tag, value] : entries) {
    put(tag, 2);
    put(4, 2);  // LONG
    put(1, word);
    put(tag == offsets_tag ? data : value, 4);
    put(0, word - 4);
  }
  put(0, word);  // no next directory
  bytes.insert(bytes.end(), layout.data.begin(), layout.data.end());
  return bytes;
}

// A classic little-endian TIFF of width x height 8-bit grey pixels (one strip, one byte of data)
// whose width is a LONG8: 8 bytes, too long for the entry, so they stand at offset `height` and the
// entry holds that offset. Its entry comes last, just before the zero offset of the next directory,
// so a reader that takes 8 bytes in place reads the offset: height x height.
inline Bytes tiff_with_width_out_of_line(std::uint64_t width, std::uint32_t height) {
  Bytes bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&](std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const std::uint16_t entries[][3] = {{257, 4, 0}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                      {273, 4, 0}, {277, 3, 1}, {279, 4, 1}};
  const std::uint32_t data = height + 8;
  put(std::size(entries) + 1, 2);
  for (const auto& [tag, type, value] : entries) {
    put(tag, 2);
    put(type, 2);
    put(1, 4);
    put(tag == 257 ? height : tag == 273 ? data : value, 4);
  }
  put(256, 2);
  put(16, 2);  // LONG8
  put(1, 4);
  put(height, 4);
  put(0, 4);  // no next directory
  bytes.resize(height, 0);
  put(width, 8);
  bytes.push_back(0x80);
  return bytes;
}

}  // namespace image_test
