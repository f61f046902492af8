#include "TiffChunks.h"

#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "DeflateBlocks.h"

namespace vorantel::image_header::detail {

namespace {

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// LZW: at most 12 bits a code, each code but Clear and EndOfInformation at least one byte; an
// encoder clears its table when full (every 3,838 codes) or when its ratio falls (libtiff checks
// every 10,000 bytes), so a Clear every 256 bytes, one to start and EndOfInformation hold them all.
// (libtiff on noise writes 10.9 bits a byte.)
std::uint64_t lzw_bound(std::uint64_t raw) { return ceil_div(12 * (raw + raw / 256 + 3), 8); }

// PackBits: every byte a run of its own, a literal of one byte behind its header byte. A repeat
// gives at least 2 bytes for its 2, a literal of n bytes n for n + 1, so no legal coding of `raw`
// bytes takes more than 2 x raw (no-op header bytes code nothing, and no encoder writes them).
// libtiff's encoder, which most writers use, codes each row on its own and breaks a literal at
// every 2-byte repeat it cannot merge: noise upscaled 5:3 takes it to 1.2 bytes a byte. Decoding
// is linear in the bytes, so the format's own worst case costs little more.
std::uint64_t packbits_bound(std::uint64_t raw) { return 2 * raw; }

// Baseline JPEG: each 8x8 block at most a 16-bit code and 11 (12-bit samples: 15) bits for its DC
// difference and 63 codes of 16 + 10 (14) bits for its AC ones, every byte possibly stuffed, a
// restart marker after it; blocks of MCUs up to 32 x 32 pixels, each sample a component; and the
// markers and tables of one stream. (libjpeg at quality 100 on two-level noise writes 1.9 bytes a
// sample; this allows 6.6.)
std::uint64_t jpeg_bound(std::uint64_t width, std::uint64_t rows, std::uint64_t samples, std::uint64_t bits) {
  const std::uint64_t block_bits = bits <= 8 ? 16 + 11 + 63 * (16 + 10) : 16 + 15 + 63 * (16 + 14);
  const std::uint64_t block_bytes = 2 * ceil_div(block_bits, 8) + 2;
  const std::uint64_t mcus = ceil_div(width, 32) * ceil_div(rows, 32);  // below 2^54: sides below 2^32
  samples = std::max<std::uint64_t>(samples, 1);
  if (mcus > (std::numeric_limits<std::uint64_t>::max() - 4096) / (16 * samples * block_bytes)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return mcus * 16 * samples * block_bytes + 4096;
}

const char* coding_name(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_LZW:
      return "LZW";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return "Deflate";
    case COMPRESSION_PACKBITS:
      return "PackBits";
    case COMPRESSION_JPEG:
      return "JPEG";
    case COMPRESSION_ZSTD:
      return "Zstandard";
    case COMPRESSION_LZMA:
      return "LZMA";
    default:
      return "compressed";
  }
}

}  // namespace

std::uint64_t compressed_bound(std::uint16_t compression, std::uint64_t raw, std::uint64_t width, std::uint64_t rows,
                               std::uint64_t samples, std::uint64_t bits) {
  // No image a decoder could hold comes near: the formulas below stay clear of overflow.
  if (raw > std::uint64_t{1} << 56 || rows > std::uint64_t{1} << 32) return std::numeric_limits<std::uint64_t>::max();
  switch (compression) {
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return deflate_size_limit(raw, rows);
    case COMPRESSION_LZW:
      return lzw_bound(raw);
    case COMPRESSION_PACKBITS:
      return packbits_bound(raw);
    case COMPRESSION_JPEG:
      return jpeg_bound(width, rows, samples, bits);
    // The libraries' own bounds: incompressible input stored in raw blocks or chunks, each with
    // its header, and the frame or stream around them.
    case COMPRESSION_ZSTD:
      return ZSTD_COMPRESSBOUND(raw);
    case COMPRESSION_LZMA:
      return lzma_stream_buffer_bound(raw);
    default:
      return 0;
  }
}

std::string unsupported_chunks(TIFF* tiff, const Header& header, const TiffLayout& layout, const TiffStrips& strips) {
  if (strips.rows == 0) return strips.tiled ? "tiles of no pixels" : "strips of no rows";
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  const std::string kind = strips.tiled ? "tile" : "strip";
  const char* offsets_name = strips.tiled ? "TileOffsets" : "StripOffsets";
  const char* counts_name = strips.tiled ? "TileByteCounts" : "StripByteCounts";
  const TiffEntry* offsets_entry = layout.find(strips.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS);
  const TiffEntry* counts_entry = layout.find(strips.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS);
  const std::uint64_t needed = strips.count();
  // libtiff takes one uncompressed strip without a byte count for the bytes of its pixels.
  const bool counted_by_pixels =
      counts_entry == nullptr && !strips.tiled && compression == COMPRESSION_NONE && needed == 1;
  if (offsets_entry == nullptr) return std::string("no ") + offsets_name;
  if (counts_entry == nullptr && !counted_by_pixels) return std::string("no ") + counts_name;
  // libtiff pads a short table with zeros: the missing strips would be read from the file's start.
  for (const TiffEntry* entry : {offsets_entry, counts_entry}) {
    if (entry == nullptr || entry->count == needed) continue;
    return std::string(entry == offsets_entry ? offsets_name : counts_name) + " of " + std::to_string(entry->count) +
           (entry->count == 1 ? " entry for " : " entries for ") + std::to_string(needed) + " " + kind +
           (needed == 1 ? "" : "s");
  }
  if (!layout.integer(*offsets_entry, 0) || (counts_entry != nullptr && !layout.integer(*counts_entry, 0))) {
    return std::string(offsets_name) + " or " + counts_name + " of a type not read";
  }
  const auto chunk_at = [&](std::uint64_t i) {
    const std::uint64_t at = *layout.integer(*offsets_entry, i);
    const std::uint64_t size = counted_by_pixels ? strips.bytes_of(i) : *layout.integer(*counts_entry, i);
    return TakenBytes{at, at + size, strips.tiled ? TakenBytes::Owner::tile : TakenBytes::Owner::strip, i};
  };

  const std::uint64_t chunk_samples = strips.planes == 1 ? header.samples_per_pixel : 1;
  const std::uint64_t bound = compressed_bound(compression, strips.whole_bytes, strips.width, strips.rows,
                                               chunk_samples, header.bits_per_sample);
  const std::uint64_t file_size = layout.bytes.size();
  // While the strips lie in order, each is checked against the one before and the tag data around
  // it, in one pass with nothing kept a strip: a file of millions of strips costs no more than its
  // tables. The header, the directory and the tag data, merged where tags share bytes.
  std::vector<TakenBytes> fixed = layout.taken;
  std::sort(fixed.begin(), fixed.end(), [](const TakenBytes& a, const TakenBytes& b) { return a.begin < b.begin; });
  std::vector<TakenBytes> merged;  // in the file's order, apart
  for (const TakenBytes& stretch : fixed) {
    if (!merged.empty() && stretch.begin < merged.back().end) {
      merged.back().end = std::max(merged.back().end, stretch.end);
    } else {
      merged.push_back(stretch);
    }
  }
  std::size_t next_merged = 0;
  std::uint64_t end_so_far = 0;
  bool apart = true;
  for (std::uint64_t i = 0; i < needed; ++i) {
    const TakenBytes chunk = chunk_at(i);
    const std::uint64_t at = chunk.begin;
    const std::uint64_t size = chunk.end - chunk.begin;
    if (at > file_size || file_size - at < size) return name_of(chunk) + " runs past the end of the file";
    if (compression == COMPRESSION_NONE) {
      const std::uint64_t pixels = strips.bytes_of(i);
      if (size < pixels) {
        return "uncompressed " + name_of(chunk) + " of " + std::to_string(size) + " bytes, shorter than its " +
               std::to_string(pixels);
      }
    } else if (bound != 0 && size > bound) {
      return std::string(coding_name(compression)) + " " + name_of(chunk) + " of " + std::to_string(size) +
             " bytes, more than the " + std::to_string(bound) + " its pixels can need";
    }
    if (size == 0 || !apart) continue;
    while (next_merged < merged.size() && merged[next_merged].end <= at) ++next_merged;
    apart = at >= end_so_far && (next_merged == merged.size() || merged[next_merged].begin >= chunk.end);
    end_so_far = chunk.end;
  }
  if (apart) return {};
  // Out of order, or sharing bytes: all sorted, to name the first two that share.
  std::vector<TakenBytes> taken = layout.taken;
  taken.reserve(taken.size() + needed);
  for (std::uint64_t i = 0; i < needed; ++i) {
    if (const TakenBytes chunk = chunk_at(i); chunk.end != chunk.begin) taken.push_back(chunk);
  }
  // Strips in bytes of their own: no strip read twice, no tag data read as pixels.
  return first_overlap(taken);
}

}  // namespace vorantel::image_header::detail
