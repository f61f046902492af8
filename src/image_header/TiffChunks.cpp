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
// every 10,000 bytes).
std::uint64_t lzw_bound(std::uint64_t raw) { return ceil_div(12 * (raw + raw / 256 + 3), 8); }

// PackBits: a header byte for each run of up to 128 literal bytes, runs ending at each row.
std::uint64_t packbits_bound(std::uint64_t raw, std::uint64_t rows) { return raw + raw / 128 + rows + 1; }

// Baseline JPEG: each 8x8 block at most a 16-bit code and 11 (12-bit samples: 15) bits for its DC
// difference and 63 codes of 16 + 10 (14) bits for its AC ones, every byte possibly stuffed, a
// restart marker after it; blocks of MCUs up to 32 x 32 pixels, each sample a component; and the
// markers and tables of one stream.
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

// How the image cuts into strips or tiles, as the file's own fields say: the strip count comes from
// the RowsPerStrip the file holds, not from libtiff's reading of it (which cuts a single
// uncompressed strip into many).
struct Cutting {
  bool tiled = false;
  std::uint64_t width = 0;      // of a tile, or of the image
  std::uint64_t rows = 0;       // of a tile, or of a whole strip
  std::uint64_t per_plane = 0;  // strips or tiles
  std::uint64_t planes = 1;
};

std::string cut(TIFF* tiff, const Header& header, const TiffLayout& layout, Cutting& cutting) {
  cutting.tiled = TIFFIsTiled(tiff) != 0;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  cutting.planes = planar == PLANARCONFIG_SEPARATE ? std::max<std::uint64_t>(header.samples_per_pixel, 1) : 1;
  if (cutting.tiled) {
    cutting.width = header.tile_width;
    cutting.rows = header.tile_height;
    if (cutting.width == 0 || cutting.rows == 0) return "tiles of no pixels";
    cutting.per_plane = ceil_div(header.width, cutting.width) * ceil_div(header.height, cutting.rows);
    return {};
  }
  std::uint64_t rows_per_strip = std::numeric_limits<std::uint32_t>::max();  // libtiff's default: one strip
  if (const TiffEntry* entry = layout.find(TIFFTAG_ROWSPERSTRIP)) {
    rows_per_strip = layout.integer(*entry, 0).value_or(rows_per_strip);
  }
  if (rows_per_strip == 0) return "strips of no rows";
  cutting.width = header.width;
  cutting.rows = std::min<std::uint64_t>(rows_per_strip, header.height);
  cutting.per_plane = ceil_div(header.height, cutting.rows);
  return {};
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
      return packbits_bound(raw, rows);
    case COMPRESSION_JPEG:
      return jpeg_bound(width, rows, samples, bits);
    case COMPRESSION_ZSTD:
      return ZSTD_COMPRESSBOUND(raw);
    case COMPRESSION_LZMA:
      return lzma_stream_buffer_bound(raw);
    default:
      return 0;
  }
}

std::string unsupported_chunks(TIFF* tiff, const Header& header, const TiffLayout& layout) {
  Cutting cutting;
  if (auto refused = cut(tiff, header, layout, cutting); !refused.empty()) return refused;
  const std::string kind = cutting.tiled ? "tile" : "strip";
  const char* offsets_name = cutting.tiled ? "TileOffsets" : "StripOffsets";
  const char* counts_name = cutting.tiled ? "TileByteCounts" : "StripByteCounts";
  const TiffEntry* offsets_entry = layout.find(cutting.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS);
  const TiffEntry* counts_entry = layout.find(cutting.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS);
  if (offsets_entry == nullptr) return std::string("no ") + offsets_name;
  if (counts_entry == nullptr) return std::string("no ") + counts_name;
  // libtiff pads a short table with zeros: the missing strips would be read from the file's start.
  const std::uint64_t needed = cutting.per_plane > std::numeric_limits<std::uint64_t>::max() / cutting.planes
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : cutting.per_plane * cutting.planes;
  for (const TiffEntry* entry : {offsets_entry, counts_entry}) {
    if (entry->count == needed) continue;
    return std::string(entry == offsets_entry ? offsets_name : counts_name) + " of " + std::to_string(entry->count) +
           (entry->count == 1 ? " entry for " : " entries for ") + std::to_string(needed) + " " + kind +
           (needed == 1 ? "" : "s");
  }
  if (!layout.integer(*offsets_entry, 0) || !layout.integer(*counts_entry, 0)) {
    return std::string(offsets_name) + " or " + counts_name + " of a type not read";
  }

  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  const std::uint64_t chunk_samples = cutting.planes == 1 ? header.samples_per_pixel : 1;
  // A whole strip or tile as libtiff decodes it (a YCbCr one subsampled).
  const std::uint64_t whole =
      cutting.tiled ? TIFFTileSize64(tiff) : TIFFVStripSize64(tiff, static_cast<std::uint32_t>(cutting.rows));
  const std::uint64_t bound =
      compressed_bound(compression, whole, cutting.width, cutting.rows, chunk_samples, header.bits_per_sample);
  const std::uint64_t file_size = layout.bytes.size();
  std::vector<TakenBytes> taken = layout.taken;
  taken.reserve(taken.size() + needed);
  for (std::uint64_t i = 0; i < needed; ++i) {
    const std::uint64_t at = *layout.integer(*offsets_entry, i);
    const std::uint64_t size = *layout.integer(*counts_entry, i);
    const TakenBytes chunk{at, at + size, cutting.tiled ? TakenBytes::Owner::tile : TakenBytes::Owner::strip, i};
    if (at > file_size || file_size - at < size) return name_of(chunk) + " runs past the end of the file";
    if (compression == COMPRESSION_NONE) {
      // The last strip of a plane holds only the rows left.
      const std::uint64_t first_row = (i % cutting.per_plane) * cutting.rows;
      const std::uint64_t pixels =
          cutting.tiled
              ? whole
              : TIFFVStripSize64(tiff, static_cast<std::uint32_t>(std::min(cutting.rows, header.height - first_row)));
      if (size < pixels) {
        return "uncompressed " + name_of(chunk) + " of " + std::to_string(size) + " bytes, shorter than its " +
               std::to_string(pixels);
      }
    } else if (bound != 0 && size > bound) {
      return std::string(coding_name(compression)) + " " + name_of(chunk) + " of " + std::to_string(size) +
             " bytes, more than the " + std::to_string(bound) + " its pixels can need";
    }
    if (size != 0) taken.push_back(chunk);
  }
  // Strips in bytes of their own: no strip read twice, no tag data read as pixels.
  return first_overlap(taken);
}

}  // namespace vorantel::image_header::detail
