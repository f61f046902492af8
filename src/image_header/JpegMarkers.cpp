// The JPEG marker walk, shared by the JPEG header and the JPEG strips and tiles of a TIFF.
#include "JpegMarkers.h"

#include <algorithm>
#include <cstddef>

#include "BigEndian.h"

namespace vorantel::image_header::detail {

namespace {

// Markers followed by a two-byte length that libjpeg's marker reader skips or reads by: frame headers
// (C0-CF, with the Huffman and arithmetic tables among them), scans, quantisation tables, DNL,
// restart intervals, application segments and comments. Every other marker stands alone to it: RSTn
// and TEM are passed over, the rest end the decode with an error, except that one below C0 met where
// a restart is due is dropped and the search goes on just after it.
bool has_length(std::uint8_t marker) {
  return (marker >= 0xc0 && marker <= 0xcf) || (marker >= 0xda && marker <= 0xdd) || (marker >= 0xe0 && marker <= 0xef) ||
         marker == 0xfe;
}

// The codings read here are libjpeg's Huffman ones: baseline, extended and progressive (SOF0-2).
// The others it would decode or refuse are named from the marker that declares them: arithmetic
// coding, 25 to 50 times the work of a Huffman scan (SOF9-11, and the conditioning tables of DAC),
// lossless (SOF3) and hierarchical coding (SOF5-7, SOF13-15, DHP, EXP), and the reserved JPG.
const char* coding_not_read(std::uint8_t marker) {
  switch (marker) {
    case 0xc3: return "lossless JPEG (SOF3)";
    case 0xc5: return "hierarchical JPEG (SOF5)";
    case 0xc6: return "hierarchical JPEG (SOF6)";
    case 0xc7: return "hierarchical JPEG (SOF7)";
    case 0xc8: return "JPEG extension (JPG)";
    case 0xc9: return "arithmetic-coded JPEG (SOF9)";
    case 0xca: return "arithmetic-coded JPEG (SOF10)";
    case 0xcb: return "arithmetic-coded JPEG (SOF11)";
    case 0xcc: return "arithmetic-coded JPEG (DAC)";
    case 0xcd: return "hierarchical JPEG (SOF13)";
    case 0xce: return "hierarchical JPEG (SOF14)";
    case 0xcf: return "hierarchical JPEG (SOF15)";
    case 0xde: return "hierarchical JPEG (DHP)";
    case 0xdf: return "hierarchical JPEG (EXP)";
    default: return nullptr;
  }
}

bool is_frame_header(std::uint8_t marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// The frame header whose segment (its length first) starts at `at`, when it stands whole.
JpegFrame frame_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  JpegFrame frame;
  if (bytes.size() - at < 8) return frame;
  const std::size_t components = bytes[at + 7];
  if (bytes.size() - at - 8 < 3 * components) return frame;
  frame.found = true;
  frame.height = big_endian_16(&bytes[at + 3]);
  frame.width = big_endian_16(&bytes[at + 5]);
  frame.components = components;
  for (std::size_t i = 0; i < std::min(components, frame.component.size()); ++i) {
    const std::uint8_t* c = &bytes[at + 8 + 3 * i];
    frame.component[i] = {.id = c[0], .across = static_cast<std::uint8_t>(c[1] >> 4),
                          .down = static_cast<std::uint8_t>(c[1] & 0x0f)};
  }
  return frame;
}

// Marks the frame's components that the scan header at `at` (its length first) names.
void mark_scanned(std::span<const std::uint8_t> bytes, std::size_t at, JpegFrame& frame) {
  if (bytes.size() - at < 3) return;
  const std::size_t count = bytes[at + 2];
  const std::size_t kept = std::min<std::size_t>(frame.components, frame.component.size());
  for (std::size_t i = 0; i < count && bytes.size() - at > 3 + 2 * i; ++i) {
    for (std::size_t k = 0; k < kept; ++k) {
      if (frame.component[k].id == bytes[at + 3 + 2 * i]) frame.component[k].scanned = true;
    }
  }
}

}  // namespace

// Found as libjpeg finds them: between segments and in coded data alike it reads on to an FF, passes
// fill FFs, and takes FF 00 for data; a segment with a length is skipped by it (one under 2 by the
// length field alone). libjpeg never reads back.
Markers walk_markers(std::span<const std::uint8_t> bytes) {
  Markers markers;
  std::size_t at = 2;  // after the start of image
  while (at < bytes.size()) {
    if (bytes[at++] != 0xff) continue;
    while (at < bytes.size() && bytes[at] == 0xff) ++at;
    if (at == bytes.size()) break;
    const std::uint8_t marker = bytes[at++];
    if (marker == 0xd9) break;  // end of image: the decoder reads no further
    if (markers.not_read == nullptr && coding_not_read(marker) != nullptr) {
      markers.not_read = coding_not_read(marker);
      // A frame header, or DHP, laid out as one: length, precision, height, width.
      if (marker != 0xc8 && marker != 0xcc && marker != 0xdf && bytes.size() - at >= 7) {
        markers.height = big_endian_16(&bytes[at + 3]);
        markers.width = big_endian_16(&bytes[at + 5]);
      }
    }
    if (marker == 0xc0 || marker == 0xc1) markers.sequential = true;
    if (marker == 0xc2) markers.progressive = true;
    if (!has_length(marker)) continue;
    if (marker == 0xda) ++markers.scans;
    if (is_frame_header(marker) && !markers.frame.found) markers.frame = frame_at(bytes, at);
    if (marker == 0xda && markers.frame.found) mark_scanned(bytes, at, markers.frame);
    if (bytes.size() - at < 2) break;
    const std::size_t length = big_endian_16(&bytes[at]);
    at += std::min(std::max<std::size_t>(length, 2), bytes.size() - at);
  }
  return markers;
}

}  // namespace vorantel::image_header::detail
