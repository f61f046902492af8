#pragma once

// The JPEG strips and tiles of a TIFF, checked from their markers as a JPEG file is: no writer stores
// any but sequential Huffman JPEG in a TIFF, whose decoder's work is one pass over the blocks of each
// component. Each frame is then checked against the strip or tile it fills, just before libtiff
// decodes it: libtiff takes a frame of fewer rows or columns for success (its pixels left as the
// buffer held them), and libjpeg allocates for the frame it declares (its whole coefficients when the
// frame has several scans: 3.2 GB for 8192 x 65,500 from a file of a few hundred bytes).

#include <tiffio.h>

#include <cstdint>
#include <span>
#include <string>

namespace vorantel::image_header::detail {

// What the JPEG tables and the strips or tiles of `tiff` (in `bytes`, the whole file) hold that is
// not read, named for a person; empty when each strip or tile is one sequential Huffman frame of
// at most `samples` scans (one a component, the most a sequential frame has).
std::string unsupported_jpeg_strips(TIFF* tiff, std::uint16_t samples, std::span<const std::uint8_t> bytes);

// What each JPEG frame of a TIFF must declare to give the pixels libtiff takes from it.
class TiffJpegFrames {
 public:
  // For `tiff`'s strips or tiles of `width` pixels a row, `planes` 1 or the samples stored apart.
  TiffJpegFrames(TIFF* tiff, std::uint32_t width, std::uint16_t planes);

  // Strip or tile `index` of `tiff` (opened on `file`) checked: its frame is the strip's width, gives
  // its `rows` rows (a tile's own; a strip's, or the rows left for a plane's last or only strip) and
  // holds no more than a tile, or a strip's full rows as the file declares them (some writers still
  // pad a last or only strip to them), of the TIFF's components, sampled as its pixels are (luma by
  // YCbCrSubsampling, all else 1x1), every component in a scan. Refused by name otherwise; empty when
  // it fits.
  std::string mismatch(TIFF* tiff, std::span<const std::uint8_t> file, std::uint32_t index, bool tiled,
                       std::uint64_t rows) const;

 private:
  std::uint32_t width_ = 0;
  // The most rows a strip's frame may declare: RowsPerStrip (the image's rows where the file declares
  // none), within the padded area limit (TiffStrips.h).
  std::uint64_t strip_room_ = 0;
  std::uint16_t components_ = 1;
  std::uint16_t luma_across_ = 1;
  std::uint16_t luma_down_ = 1;
};

}  // namespace vorantel::image_header::detail
