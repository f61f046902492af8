#pragma once

// Bounds on an XMP packet, checked before the decoder is given it. The decoder's time grows with
// the number of properties times the length of their keys (each new key is compared with every
// key before it): 24,000 short properties in 600 kB take seconds, and it runs under a
// process-wide lock. A real LUT file holds a few dozen elements and attributes in a few kB of
// markup beside its base64 LUT items, a few MB at most; the bounds are far above that, and at
// them a decode takes some tens of milliseconds.

#include <cstddef>
#include <string_view>

namespace vorantel::lut_xmp {

inline constexpr std::size_t max_packet_size = std::size_t{64} << 20;
inline constexpr std::size_t max_packet_nodes = 2048;
inline constexpr std::size_t max_packet_markup = std::size_t{256} << 10;

struct Markup {
  std::size_t nodes = 0;  // element start tags and attributes
  std::size_t bytes = 0;  // bytes of tags, comments and processing instructions: all but character data
};

// Never less than what the XML parser meets before it stops: a tag ends at the first ">" outside
// a quoted value (a value may not hold "<"), a comment, processing instruction or CDATA section at
// its own terminator. The toolkit refuses a DOCTYPE, so no entity adds markup.
Markup measure_markup(std::string_view packet);

}  // namespace vorantel::lut_xmp
