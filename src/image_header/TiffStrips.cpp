/*
 * Works out how the first directory is cut into strips or tiles, from the header and from
 * libtiff's view of the directory. strips_of fills in the planes, the width and rows of a chunk,
 * the counts across and down, and the decoded bytes of a whole chunk and of a plane's last strip.
 * stored_strips and read_strips differ only in where RowsPerStrip comes from: the file's own
 * entry, or libtiff's field. count and padded_area_limit give the largest uint64 instead of
 * overflowing.
 */
#include "TiffStrips.h"

#include <algorithm>
#include <limits>

namespace vorantel::image_header::detail {

namespace {

// Rounds up: 10 and 4 give 3. b must not be 0, which strips_of ensures by returning before it is
// called.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// The cut for strips of `rows_per_strip` rows (tiles as the header declares them).
TiffStrips strips_of(TIFF* tiff, const Header& header, std::uint64_t rows_per_strip) {
  TiffStrips strips{.tiled = TIFFIsTiled(tiff) != 0};
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  strips.planes_apart = planar == PLANARCONFIG_SEPARATE;
  // One plane per sample when stored apart, and at least 1 even when samples_per_pixel is 0.
  strips.planes = strips.planes_apart ? std::max<std::uint64_t>(header.samples_per_pixel, 1) : 1;
  strips.width = strips.tiled ? header.tile_width : header.width;
  strips.rows = strips.tiled ? header.tile_height : std::min(rows_per_strip, header.height);
  // Width or rows of 0 leaves across, down and every byte count at 0.
  if (strips.width == 0 || strips.rows == 0) return strips;
  strips.across = ceil_div(header.width, strips.width);
  strips.down = ceil_div(header.height, strips.rows);
  if (strips.tiled) {
    strips.whole_bytes = TIFFTileSize64(tiff);
    strips.last_rows = strips.rows;
    strips.last_bytes = strips.whole_bytes;
    return strips;
  }
  strips.whole_bytes = TIFFVStripSize64(tiff, static_cast<std::uint32_t>(strips.rows));
  // Height 100 with 30 rows gives down 4 and last_rows 100 - 90 = 10; an exact fit gives last_rows
  // equal to rows.
  strips.last_rows = header.height - (strips.down - 1) * strips.rows;
  strips.last_bytes = TIFFVStripSize64(tiff, static_cast<std::uint32_t>(strips.last_rows));
  return strips;
}

}  // namespace

std::uint64_t TiffStrips::count() const {
  if (planes != 0 && per_plane() > std::numeric_limits<std::uint64_t>::max() / planes) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return per_plane() * planes;
}

std::uint64_t padded_area_limit(std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t allowance = std::uint64_t{1} << 22;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Returns the largest number when 2 x width x height + 2^22 would overflow.
  if (width != 0 && height > (most - allowance) / 2 / width) return most;
  return 2 * width * height + allowance;
}

TiffStrips stored_strips(TIFF* tiff, const Header& header, const TiffLayout& layout) {
  // UINT32 max stands when the entry is absent or unreadable; strips_of caps it at the height,
  // giving one strip.
  std::uint64_t rows_per_strip = std::numeric_limits<std::uint32_t>::max();
  if (const TiffEntry* entry = layout.find(TIFFTAG_ROWSPERSTRIP)) {
    rows_per_strip = layout.integer(*entry, 0).value_or(rows_per_strip);
  }
  return strips_of(tiff, header, rows_per_strip);
}

TiffStrips read_strips(TIFF* tiff, const Header& header) {
  std::uint32_t rows_per_strip = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  return strips_of(tiff, header, rows_per_strip);
}

}  // namespace vorantel::image_header::detail
