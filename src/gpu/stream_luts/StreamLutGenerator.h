#pragma once

// The texels of the eight embedded stream LUTs, made from their shapes at build time (the generator
// tool writes them; the library embeds the files). Each table is 65^3 RGBA floats, entry
// (ri, gi, bi) at ri + 65 gi + 4225 bi converting the input (ri, gi, bi) / 64, alpha 1, preceded by
// a 16-byte header: u64 65, u64 4 (little-endian).
//
//   pair                 forward / inverse   shape
//   Cineon               T1 / T2             a neutral curve f per channel, and its inverse
//   DVR WG/Intermediate  T3 / T4             a neutral curve f per channel, and its inverse
//   DVR WG/Rec709        T5 / T6             a 3 x 3 gamut matrix M and M^-1 (neutral axis kept)
//   ACEScct (AP1)        T7 / T8             a neutral curve f per channel, and its inverse
//
// A curve f is the monotone cubic Hermite interpolant (Fritsch-Carlson) through knots chosen so
// that both tables of its pair meet their guide values; its inverse table holds, for y, the largest
// x in [0, 1] with f(x) <= y (0 when there is none), found in double precision.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorantel::stream_lut_generator {

inline constexpr std::size_t lut_size = 65;
inline constexpr std::size_t lut_channels = 4;
inline constexpr std::size_t header_bytes = 16;
inline constexpr std::size_t table_bytes = header_bytes + lut_size * lut_size * lut_size * lut_channels * sizeof(float);
inline constexpr int table_count = 8;

// File names in table order T1 .. T8.
extern const std::array<const char*, table_count> file_names;

// Table index 0 .. 7 (T1 .. T8): the whole file, header included.
std::vector<std::uint8_t> make_table(int index);

// The neutral curves, for whoever wants to look at them: f of pair 0 (Cineon), 1 (Intermediate)
// or 3 (ACEScct) at x.
double curve(int pair, double x);

}  // namespace vorantel::stream_lut_generator
