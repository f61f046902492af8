#pragma once

// Deflate strips and tiles, inflated here rather than by libtiff: in one pass that also counts the
// blocks of dynamic codes (DeflateBlocks.h) each stream takes, where libtiff's decode would need a
// counting pass ahead of it. The bytes come straight from the file, and the predictor and byte order
// are undone as libtiff undoes them, so that a strip comes out byte for byte as
// TIFFReadEncodedStrip gives it.
//
// Each strip or tile may take one such block for each 127 bytes, two a row and 16; and all of them
// together what the image's own rows may (tiles that share rows share their two a row), and two more
// each. Otherwise the 16 of each of an 8192x8192 image's 262,144 tiles of 16x16 would let 5 s of
// code tables through.
//
// A layout whose predictor this does not undo (the horizontal one on samples other than 8, 16 or 32
// bits, or on subsampled YCbCr; the floating-point one on other than 32 bits), or whose bytes are
// stored least significant bit first, is left to libtiff, its blocks counted by a pass ahead of it.

#include <tiffio.h>

#include <cstdint>
#include <span>
#include <string>

#include "TiffStrips.h"

namespace vorantel::image_header::detail {

class TiffDeflateStrips {
 public:
  // For `tiff`, cut into `strips` as libtiff reads them.
  TiffDeflateStrips(TIFF* tiff, const TiffStrips& strips);

  // Whether decode() undoes this image's predictor; otherwise libtiff decodes after count().
  bool decodes() const { return decodes_; }

  // Strip or tile `index` of the file (its bytes standing in it as the header gate checked), of
  // `rows` rows, inflated into `out` (its decoded bytes, all of which the stream must give) with its
  // predictor and byte order undone: empty when decoded, the refusal by name otherwise.
  std::string decode(std::span<const std::uint8_t> file, std::uint32_t index, std::uint64_t rows,
                     std::span<std::uint8_t> out);

  // Strip or tile `index` of `rows` rows and `bytes` decoded bytes, its blocks counted ahead of
  // libtiff's decode: refused by name when it takes more than its rows may, or than are left of the
  // image's; empty when it takes no more.
  std::string count(std::span<const std::uint8_t> file, std::uint32_t index, std::uint64_t rows,
                    std::uint64_t bytes);

 private:
  std::string name(std::uint32_t index) const;
  std::string blocks_refusal(std::uint32_t index, std::uint64_t own_limit, std::uint64_t blocks) const;
  void undo_predictor(std::span<std::uint8_t> out, std::uint64_t rows) const;

  TIFF* tiff_ = nullptr;
  bool tiled_ = false;
  bool decodes_ = false;
  bool swapped_ = false;
  std::uint16_t predictor_ = PREDICTOR_NONE;
  std::uint16_t bits_ = 8;
  // Samples a pixel within one strip or tile: 1 when planes are stored apart.
  std::uint16_t stride_ = 1;
  std::uint64_t image_limit_ = 0;
  std::uint64_t left_ = 0;
};

}  // namespace vorantel::image_header::detail
