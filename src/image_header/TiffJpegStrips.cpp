/*
 * Checks the JPEG inside a TIFF from its markers alone, before libtiff decodes any of it.
 * unsupported_jpeg_strips walks the shared JPEG tables and then each strip or tile once, stopping
 * at the first thing not read. TiffJpegFrames reads the width, samples, planar layout,
 * RowsPerStrip and subsampling once when built, and mismatch then compares one strip or tile's
 * frame header against them, so it is called once a chunk with that chunk's own row count.
 */
#include "TiffJpegStrips.h"

#include <algorithm>

#include "JpegMarkers.h"
#include "TiffStrips.h"

namespace vorantel::image_header::detail {

namespace {

// The bytes of `count` at `offset`, clipped to the file: what libtiff will hand libjpeg at most.
std::span<const std::uint8_t> clipped(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t count) {
  // An offset at or past the end gives no bytes, and a count reaching past the end is cut to what
  // the file holds, so the marker walk never reads beyond `bytes`.
  if (offset >= bytes.size()) return {};
  return bytes.subspan(offset, std::min<std::uint64_t>(count, bytes.size() - offset));
}

}  // namespace

std::string unsupported_jpeg_strips(TIFF* tiff, std::uint16_t samples, std::span<const std::uint8_t> bytes) {
  std::uint32_t table_size = 0;
  const std::uint8_t* tables = nullptr;
  // The tables must hold tables only: a frame or a scan among them is refused, as is any marker
  // the walk does not read.
  if (TIFFGetField(tiff, TIFFTAG_JPEGTABLES, &table_size, &tables) == 1 && tables != nullptr) {
    const Markers markers = walk_markers({tables, table_size});
    if (markers.not_read != nullptr) return std::string(markers.not_read) + " in the JPEG tables";
    if (markers.sequential || markers.progressive || markers.scans != 0) return "JPEG tables that hold an image";
  }
  const bool tiled = TIFFIsTiled(tiff) != 0;
  const char* chunk = tiled ? "a tile" : "a strip";
  const std::uint32_t chunks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  // Chunks are checked in order and the first refusal ends the walk, so the message names only
  // that chunk.
  for (std::uint32_t i = 0; i < chunks; ++i) {
    const Markers markers = walk_markers(clipped(bytes, TIFFGetStrileOffset(tiff, i), TIFFGetStrileByteCount(tiff, i)));
    if (markers.not_read != nullptr) return std::string(markers.not_read) + " in " + chunk;
    if (markers.progressive) return std::string("progressive JPEG (SOF2) in ") + chunk;
    if (!markers.sequential) return std::string("JPEG without a sequential Huffman frame in ") + chunk;
    // A sequential frame has at most one scan a component: with 3 samples, a fourth scan is
    // refused.
    if (markers.scans > samples) {
      return "JPEG of " + std::to_string(markers.scans) + " scans for " + std::to_string(samples) + " samples in " +
             chunk;
    }
  }
  return {};
}

TiffJpegFrames::TiffJpegFrames(TIFF* tiff, std::uint32_t width, std::uint16_t planes) : width_(width) {
  std::uint16_t samples = 1;
  std::uint16_t photometric = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  // Samples stored together share one frame of all their components; with planes stored apart,
  // each frame holds a single component.
  components_ = planes == 1 ? samples : 1;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  std::uint32_t rows_per_strip = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image_width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image_height);
  if (TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) != 1) rows_per_strip = image_height;
  // A strip's frame may declare no more rows than RowsPerStrip, and no more than the padded area
  // limit allows at this width; with no RowsPerStrip the image's height stands in.
  const std::uint64_t padded_rows = padded_area_limit(image_width, image_height) / std::max<std::uint32_t>(width, 1);
  strip_room_ = std::min<std::uint64_t>(rows_per_strip, padded_rows);
  // libjpeg upsamples the chroma of YCbCr stored together; every other sample is whole.
  if (photometric == PHOTOMETRIC_YCBCR && planes == 1) {
    // Only component 0, the luma, carries these factors; when the tag is absent libtiff's default
    // is taken.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &luma_across_, &luma_down_);
  }
}

std::string TiffJpegFrames::mismatch(TIFF* tiff, std::span<const std::uint8_t> file, std::uint32_t index, bool tiled,
                                     std::uint64_t rows) const {
  // A tile's frame must declare exactly its rows; a strip's may declare from its own rows up to
  // strip_room_, so RowsPerStrip 16 on a 40-row image lets the last strip's 8 rows come in a frame
  // of 8 to 16.
  const std::uint64_t room = tiled ? rows : strip_room_;
  const JpegFrame frame =
      walk_markers(clipped(file, TIFFGetStrileOffset(tiff, index), TIFFGetStrileByteCount(tiff, index))).frame;
  const std::string chunk = std::string(tiled ? "JPEG tile " : "JPEG strip ") + std::to_string(index);
  if (!frame.found) return chunk + " without a whole frame header";
  const auto size = [](std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
  };
  if (frame.width != width_ || frame.height < rows || frame.height > room) {
    return chunk + "'s frame of " + size(frame.width, frame.height) + " pixels, not the " + size(width_, rows) +
           " the " + (tiled ? "tile" : "strip") + " holds";
  }
  // The second test keeps the loop below within the frame's component array.
  if (frame.components != components_ || frame.components > frame.component.size()) {
    return chunk + "'s frame of " + std::to_string(frame.components) + " components for " +
           std::to_string(components_) + " samples";
  }
  for (std::uint64_t i = 0; i < frame.components; ++i) {
    const JpegFrame::Component& component = frame.component[i];
    const std::uint16_t across = i == 0 ? luma_across_ : 1;
    const std::uint16_t down = i == 0 ? luma_down_ : 1;
    const std::string named = chunk + "'s component " + std::to_string(i);
    if (component.across != across || component.down != down) {
      return named + " sampled " + size(component.across, component.down) + ", not " + size(across, down);
    }
    // Each component's id is compared with every earlier one, and the first repeat is refused.
    for (std::uint64_t k = 0; k < i; ++k) {
      if (frame.component[k].id == component.id) return named + " shares its id with component " + std::to_string(k);
    }
    if (!component.scanned) return named + " in no scan";
  }
  return {};
}

}  // namespace vorantel::image_header::detail
