#pragma once

// Bounds on an XMP packet, checked before the decoder is given it. Exiv2 parses the packet with
// expat, which reads UTF-8 and UTF-16, and keeps every element, attribute and piece of text that
// expat hands on as a node of its own, about 200 bytes and 0.25 us each: a line break or an
// "&amp;" costs as much as a tag (16 MiB of line breaks took 3.3 GB). It holds the text some six
// times over, and its time grows with the number of properties times the length of their keys
// (24,000 short properties in 600 kB take seconds); it runs under a process-wide lock. So the
// packet is counted by expat as the decoder reads it.
//
// A real LUT file holds a few dozen elements and attributes in under 1 kB of markup beside its
// base64 LUT items: three 16-bit PNG items of a 65-point LUT in lines of 76 characters make
// 6.7 MB of text in 174,000 pieces, which Exiv2 0.27.6 decodes in 0.09 s and 60 MB. At all the
// bounds at once (2,000 attributes in 256 kB of markup, 16 MiB of text in 512 Ki pieces) a decode
// takes 0.35 s and 171 MB beside the packet; at any one of them, at most 0.19 s and 110 MB.

#include <cstddef>
#include <string_view>

namespace vorantel::lut_xmp {

inline constexpr std::size_t max_packet_size = std::size_t{64} << 20;
inline constexpr std::size_t max_packet_nodes = 2048;
inline constexpr std::size_t max_packet_markup = std::size_t{256} << 10;
inline constexpr std::size_t max_packet_text_pieces = std::size_t{1} << 19;
inline constexpr std::size_t max_packet_text = std::size_t{16} << 20;
// What the counting parser may allocate: a packet within the bounds needs 1.4 MB at most, and a
// tag too large for the rest is refused before the parser has read all of it.
inline constexpr std::size_t parser_memory = std::size_t{4} << 20;

struct Markup {
  std::size_t nodes = 0;        // elements, attributes and namespace declarations
  std::size_t bytes = 0;        // bytes of the packet that are not character data
  std::size_t text_pieces = 0;  // character data as expat hands it on: runs, line breaks, references
  std::size_t text_bytes = 0;   // character data in UTF-8
  const char* fault = nullptr;  // why expat refused the packet; null when it did not
  std::size_t fault_line = 0;
};

// Counts the packet as the decoder's XML parser meets it, and stops as soon as a count passes its
// bound: the counts are then partial. A packet the parser refuses, or one with a DOCTYPE (the
// toolkit refuses those), gets a fault.
Markup measure_markup(std::string_view packet);

}  // namespace vorantel::lut_xmp
