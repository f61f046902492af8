#pragma once

// Deflate strips and tiles: each inflated once here, the cost of its blocks added up and its checksum
// checked as it goes (DeflateBlocks.h), then handed to libtiff as stored deflate blocks
// (TIFFReadFromUserBuffer), which undoes the predictor, the byte order and the fill order as it does
// for any strip it reads: a strip comes out byte for byte as TIFFReadEncodedStrip gives it, whatever
// its layout. A stream stored least significant bit first is reversed before it is inflated, and its
// stored blocks reversed back for libtiff to reverse again.
//
// Each strip or tile may cost what its own rows may; all of them together what each one's rows may
// and two blocks of dynamic codes more each, not 16 each: otherwise the 16 of each of an 8192x8192
// image's 262,144 tiles of 16x16 would let seconds of code tables through.

#include <tiffio.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "TiffSource.h"
#include "TiffStrips.h"

namespace vorantel::image_header::detail {

// What `streams` strips or tiles of `rows` rows and `bytes` decoded bytes each may cost together: each
// its own rows' cost, and two blocks of dynamic codes more each.
std::uint64_t deflate_image_cost_limit(std::uint64_t streams, std::uint64_t rows, std::uint64_t bytes);

class TiffDeflateStrips {
 public:
  // For `tiff`, cut into `strips` as libtiff reads them.
  TiffDeflateStrips(TIFF* tiff, const TiffStrips& strips);

  // Strip or tile `index` of the file in `source` (its bytes standing in it as the header gate
  // checked), of `rows` rows, decoded into `out` (its decoded bytes, all of which the stream must
  // give) as libtiff decodes it: empty when decoded, the refusal by name otherwise.
  std::string decode(TiffSource& source, std::uint32_t index, std::uint64_t rows, std::span<std::uint8_t> out);

 private:
  std::string name(std::uint32_t index) const;
  // The stream `stream` inflated into stored_ as a zlib stream of stored blocks of `bytes` bytes:
  // empty when the stream gives them, the refusal otherwise.
  std::string inflate_stored(std::span<const std::uint8_t> stream, std::uint32_t index, std::uint64_t rows,
                             std::size_t bytes);

  TIFF* tiff_ = nullptr;
  bool tiled_ = false;
  bool bits_reversed_ = false;  // FillOrder 2
  std::uint64_t image_limit_ = 0;
  std::uint64_t left_ = 0;
  std::vector<std::uint8_t> reversed_;
  std::vector<std::uint8_t> stored_;
};

}  // namespace vorantel::image_header::detail
