#pragma once

// A Deflate strip or tile is held in blocks of dynamic codes as a PNG's image data is
// (DeflateBlocks.h): its bytes bound (TiffChunks.h) still leaves room for such a block every few
// bytes, each costing inflate 1.2-1.6 us. Counted here, by the pixel reader just before libtiff
// decodes each strip, rather than by the header gate: the count inflates the strip, and the header
// gate runs on every read of a header, most of which never decode a pixel.
//
// Each strip or tile may take one for each 127 bytes, two a row and 16; and all of them together
// what the image's own rows may (tiles that share rows share their two a row), and two more each.
// Otherwise the 16 of each of an 8192x8192 image's 262,144 tiles of 16x16 would let 6 s of code
// tables through.

#include <tiffio.h>

#include <cstdint>
#include <span>
#include <string>

namespace vorantel::image_header::detail {

class TiffDeflateBlocks {
 public:
  // For `chunks` strips or tiles that cover `rows` rows of the image in all (each plane's counted)
  // and give `bytes` decoded bytes in all.
  TiffDeflateBlocks(std::uint64_t rows, std::uint64_t bytes, std::uint64_t chunks);

  // Strip or tile `index` of `tiff` (opened on `file`, its strips standing in it as the header gate
  // checked), of `rows` rows and `bytes` decoded bytes, counted: refused by name when it takes more
  // blocks than its rows may, or than are left of the image's; empty when it takes no more.
  std::string excess(TIFF* tiff, std::span<const std::uint8_t> file, std::uint32_t index, bool tiled,
                     std::uint64_t rows, std::uint64_t bytes);

 private:
  std::uint64_t image_limit_ = 0;
  std::uint64_t left_ = 0;
};

}  // namespace vorantel::image_header::detail
