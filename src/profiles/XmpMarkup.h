#pragma once

// Bounds on an XMP packet, checked before the decoder is given it. Exiv2 parses the packet with
// expat, which also reads UTF-16, and keeps every element, attribute and piece of text that expat
// hands on as a node of its own, about 200 bytes and 0.25 us each: a line break or an "&amp;"
// costs as much as a tag (16 MiB of line breaks took 3.3 GB). It copies the packet and holds its
// text several times over (about 6 bytes a byte, 9 for UTF-16 text, which grows in UTF-8), and
// its time grows with the number of properties times the length of their keys (24,000 short
// properties in 650 kB take 2.4-3.3 s); it runs under a process-wide lock. A key is the whole
// path of its property, held by the toolkit and again by Exiv2, so a name costs its length once
// for every property below it (2,000 properties under a 200 kB name: 400 MB of keys, 1.6 s and
// 800 MB), and the toolkit recurses once per level (985 levels needed 191 KiB of stack). So the
// packet is counted by expat as the decoder reads it.
//
// The largest real LUT file, three 16-bit PNG items of a 65-point LUT in base64 lines of 76
// characters, holds 25 elements and attributes nested 9 deep in 750 bytes of markup, 8 kB of
// paths and 6.7 MB of text in 174,000 pieces; Exiv2 0.27.6 decodes it in 0.1 s and 60 MB. The most
// costly packets within the bounds (all bounds at once, the text in UTF-16 or in 2- or 3-byte
// UTF-8) took 0.3-0.8 s as the machine was more or less busy, and at most 185 MB beside the packet
// and 12 KiB of stack (9 KiB when flat).

#include <cstddef>
#include <string>
#include <string_view>

namespace vorantel::lut_xmp {

inline constexpr std::size_t max_packet_size = std::size_t{64} << 20;
inline constexpr std::size_t max_packet_nodes = 2048;
inline constexpr std::size_t max_packet_markup = std::size_t{256} << 10;
inline constexpr std::size_t max_packet_text_pieces = std::size_t{1} << 19;
inline constexpr std::size_t max_packet_text = std::size_t{16} << 20;
// About 190 bytes of the decoder's stack a level.
inline constexpr std::size_t max_packet_depth = 32;
// Counted so as never to be fewer than the bytes of the decoder's keys; at the bound they cost it
// 0.1 s and 8 MB.
inline constexpr std::size_t max_packet_paths = std::size_t{4} << 20;
// What the counting parser may allocate: a packet within the bounds needs 1.4 MB at most, and a
// tag too large for the rest is refused before the parser has read all of it.
inline constexpr std::size_t parser_memory = std::size_t{4} << 20;

struct Markup {
  std::size_t nodes = 0;        // elements, attributes and namespace declarations
  std::size_t bytes = 0;        // bytes of the packet that are not character data
  std::size_t text_pieces = 0;  // character data as expat hands it on: runs, line breaks, references
  std::size_t text_bytes = 0;   // bytes of the packet that are character data
  std::size_t depth = 0;        // the deepest element
  std::size_t paths = 0;        // bytes of the path of every element and attribute, each name with its namespace
  std::string misread_encoding{};  // a declared encoding the toolkit misreads this packet in; empty when none
  const char* fault = nullptr;  // why expat refused the packet; null when it did not
  std::size_t fault_line = 0;
};

// Counts the packet as the decoder's XML parser meets it, and stops as soon as a count passes its
// bound or the packet declares an encoding the toolkit misreads it in: the counts are then partial.
// The toolkit reads any declared encoding but UTF-8 and UTF-16 byte by byte as cp1252, then the
// result again as declared, which leaves ASCII as it is and misreads every byte of 0x80 and above
// (an ISO-8859-1 0x80 grows to 6 bytes). So a packet that declares ISO-8859-1 or US-ASCII (the other
// encodings the parser knows by name) is counted as long as all its bytes are ASCII; any other
// declared encoding is refused by name, as is either of those two over a byte of 0x80 or above. A
// packet the parser refuses, or one with a DOCTYPE (the toolkit refuses those), gets a fault.
Markup measure_markup(std::string_view packet);

}  // namespace vorantel::lut_xmp
