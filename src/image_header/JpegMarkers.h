#pragma once

// The markers of a JPEG stream as libjpeg's marker reader finds them, read from the bytes without
// decoding: for JPEG files and for the JPEG strips and tiles of a TIFF alike.

#include <array>
#include <cstdint>
#include <span>

namespace vorantel::image_header::detail {

// The first frame header (libjpeg refuses a second): the size it declares, and for each component
// its id, its sampling factors and whether a scan names it. The first four components are kept, more
// than a TIFF pixel's samples.
struct JpegFrame {
  struct Component {
    std::uint8_t id = 0;
    std::uint8_t across = 0;  // sampling factors
    std::uint8_t down = 0;
    bool scanned = false;
  };
  bool found = false;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t components = 0;
  std::array<Component, 4> component{};
};

// What the marker walk finds: the scans the decoder will start, the frame kinds it declares, and
// the first marker of a coding that is not read, with the size its frame header declares when it
// is one.
struct Markers {
  std::uint64_t scans = 0;
  const char* not_read = nullptr;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool sequential = false;   // a baseline or extended Huffman frame (SOF0, SOF1)
  bool progressive = false;  // a progressive Huffman frame (SOF2)
  JpegFrame frame;
};

// The markers of `bytes` (a stream that starts with a start of image) up to the first end of image.
// Where libjpeg stops on an error earlier, this goes on counting: the scan count is never below the
// decoder's, and every frame, table and hierarchy marker it could meet is seen.
Markers walk_markers(std::span<const std::uint8_t> bytes);

}  // namespace vorantel::image_header::detail
