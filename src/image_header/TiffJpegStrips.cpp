#include "TiffJpegStrips.h"

#include <algorithm>

#include "JpegMarkers.h"

namespace vorantel::image_header::detail {

namespace {

// The bytes of `count` at `offset`, clipped to the file: what libtiff will hand libjpeg at most.
std::span<const std::uint8_t> clipped(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t count) {
  if (offset >= bytes.size()) return {};
  return bytes.subspan(offset, std::min<std::uint64_t>(count, bytes.size() - offset));
}

}  // namespace

std::string unsupported_jpeg_strips(TIFF* tiff, std::uint16_t samples, std::span<const std::uint8_t> bytes) {
  std::uint32_t table_size = 0;
  const std::uint8_t* tables = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_JPEGTABLES, &table_size, &tables) == 1 && tables != nullptr) {
    const Markers markers = walk_markers({tables, table_size});
    if (markers.not_read != nullptr) return std::string(markers.not_read) + " in the JPEG tables";
    if (markers.sequential || markers.progressive || markers.scans != 0) return "JPEG tables that hold an image";
  }
  const bool tiled = TIFFIsTiled(tiff) != 0;
  const char* chunk = tiled ? "a tile" : "a strip";
  const std::uint32_t chunks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  for (std::uint32_t i = 0; i < chunks; ++i) {
    const Markers markers = walk_markers(clipped(bytes, TIFFGetStrileOffset(tiff, i), TIFFGetStrileByteCount(tiff, i)));
    if (markers.not_read != nullptr) return std::string(markers.not_read) + " in " + chunk;
    if (markers.progressive) return std::string("progressive JPEG (SOF2) in ") + chunk;
    if (!markers.sequential) return std::string("JPEG without a sequential Huffman frame in ") + chunk;
    if (markers.scans > samples) {
      return "JPEG of " + std::to_string(markers.scans) + " scans for " + std::to_string(samples) + " samples in " +
             chunk;
    }
  }
  return {};
}

}  // namespace vorantel::image_header::detail
