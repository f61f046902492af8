#pragma once

// The two false-colour legend pictures embedded in the deliverable: 3840 x 2160 8-bit RGBA PNG
// images, transparent outside the drawn parts. The ramp is an opaque grey bar in columns 163 to
// 222, white (255) at row 151 from the top, 127 at row 1100, black at row 2008; the scale draws
// white ticks and the numbers 0, 50 and 109 left of it, inside columns 0 to 162, rows 105 to 2054.
// The bytes live for the whole process; each is followed, at the next 4-byte boundary, by its
// length as a 32-bit value (where `length` comes from).

#include <cstddef>
#include <cstdint>

namespace vorantel::overlay {

struct embedded_picture {
  const std::uint8_t* data;
  std::size_t length;
};

embedded_picture false_color_gradient_png();
embedded_picture false_color_scale_png();

}  // namespace vorantel::overlay
