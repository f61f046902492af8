#pragma once

// libtiff on bytes in memory, for the header and the pixel reader alike: the same open, so both read
// the same first image directory. Its messages are kept per call (open options, not the
// process-wide handlers another thread's decoder may set at the same time).

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <span>

namespace vorantel::image_header::detail {

// libtiff sizes the strip and tile tables from the header's numbers alone (rows, rows per strip,
// tile size), before it looks at the file: a few MiB for any image a decoder could hold.
constexpr tmsize_t table_allowance = tmsize_t{64} << 20;

struct TiffSource {
  std::span<const std::uint8_t> bytes;
  toff_t at = 0;
  // libtiff's first error in the call that failed (what follows it are its consequences). Errors it
  // stepped over while reading the directory are not that call's: open_tiff clears them once the
  // directory is read, and the pixel reader before each strip or tile.
  char reason[256] = {};
  // libjpeg's warning on a JPEG strip or tile: data it made up where the file gave none (a stream
  // cut short, coded data that runs out), which it decodes on as success.
  char jpeg_warning[256] = {};
};

struct CloseTiff {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

using TiffHandle = std::unique_ptr<TIFF, CloseTiff>;

// The header and first image directory of `source.bytes`, its strip and tile tables included, with
// no single allocation of libtiff's larger than `max_allocation`; empty with `source.reason` set
// (or empty for want of memory) when libtiff refuses them. The bytes are read, never mapped.
TiffHandle open_tiff(TiffSource& source, tmsize_t max_allocation);

}  // namespace vorantel::image_header::detail
