#pragma once

// How the first image directory of a TIFF cuts its image into strips or tiles: how many, the rows of
// each (a plane's last strip holds only the rows left), the bytes each decodes to, and the planes.
// One description for the structure gate, the allow-list and the pixel reader, so that they cannot
// disagree on where a strip ends.

#include <tiffio.h>

#include <cstdint>

#include "TiffLayout.h"
#include "vorantel/image_header/ImageHeader.h"

namespace vorantel::image_header::detail {

struct TiffStrips {
  bool tiled = false;
  bool planes_apart = false;  // PlanarConfig 2
  std::uint64_t planes = 1;   // 1, or the samples a pixel for planes stored apart
  std::uint64_t width = 0;    // of a tile, or of the image
  std::uint64_t rows = 0;     // of a tile, or of a whole strip; 0 for tiles or strips of no pixels
  std::uint64_t across = 0;   // strips or tiles across a plane (1 for strips)
  std::uint64_t down = 0;     // strips or tiles down a plane
  // Bytes as libtiff decodes them (a YCbCr one subsampled): a whole strip or tile, and a plane's last
  // strip (a tile is always whole).
  std::uint64_t whole_bytes = 0;
  std::uint64_t last_rows = 0;
  std::uint64_t last_bytes = 0;

  std::uint64_t per_plane() const { return across * down; }
  // All planes' strips or tiles; the largest number when they cannot be counted.
  std::uint64_t count() const;
  // Of strip or tile `index` (counted through the planes, as the tables are).
  bool last_of_plane(std::uint64_t index) const {
    return !tiled && per_plane() != 0 && index % per_plane() == per_plane() - 1;
  }
  std::uint64_t rows_of(std::uint64_t index) const { return last_of_plane(index) ? last_rows : rows; }
  std::uint64_t bytes_of(std::uint64_t index) const { return last_of_plane(index) ? last_bytes : whole_bytes; }
};

// The most pixels the strips or tiles of a `width` x `height` image may decode to, past its edge
// included: twice the image's and 2048 x 2048, what real writers' tiles (up to 2048 x 2048 on a small
// image, edge tiles on a large one) and strips padded past the image's foot need; not a tile or strip
// as large as an image past a small one. The largest number for sides no decoder could hold.
std::uint64_t padded_area_limit(std::uint64_t width, std::uint64_t height);

// The strips as the file stores them: its own RowsPerStrip (libtiff's default, one strip, when
// absent), which the tables must match. The gate and the allow-list check these.
TiffStrips stored_strips(TIFF* tiff, const Header& header, const TiffLayout& layout);

// The strips as libtiff reads them: the same, except that libtiff reads one large uncompressed strip
// in pieces of a few KiB (its RowsPerStrip changed to theirs). The pixel reader decodes these.
TiffStrips read_strips(TIFF* tiff, const Header& header);

}  // namespace vorantel::image_header::detail
