#pragma once

// The eight embedded 3D LUTs behind the LUT-based stream spaces, in forward and inverse pairs.
// Each table is a 16-byte header (u64 entries per axis: 65, u64 channels: 4, little-endian) and
// 65^3 RGBA floats, texel (r, g, b) at r + 65 g + 4225 b, alpha 1. The forward table is sampled by a
// forward stream transform, the inverse table by an inverse one.
//
// Descriptors {enabled, size, channels, data} are built from the headers on first use, so they are
// valid from any static initialiser; they live until the library is unloaded.

#include "vorantel/StreamSpace.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorantel::stream_luts {

enum class Table : int {
  cineon_forward = 0,        // T1
  cineon_inverse = 1,        // T2
  intermediate_forward = 2,  // T3, DVR WG/Intermediate
  intermediate_inverse = 3,  // T4
  rec709_forward = 4,        // T5, DVR WG/Rec709
  rec709_inverse = 5,        // T6
  aces_cct_forward = 6,      // T7, ACEScct (AP1)
  aces_cct_inverse = 7,      // T8
};

inline constexpr int table_count = 8;
inline constexpr std::size_t header_bytes = 16;

// The whole embedded table, header included.
std::span<const std::uint8_t> bytes(Table table) noexcept;

const StreamSpace::LutDescriptor& descriptor(Table table) noexcept;

}  // namespace vorantel::stream_luts
