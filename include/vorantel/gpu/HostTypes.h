#pragma once

// Host-side vector and matrix values that kernel arguments are made of (CommandEncoder::set).
// Vectors are plain 32-bit lanes in order, so their bytes are what a kernel expects before a back
// end pads 3-component vectors. Boolean vectors keep 32-bit lanes where any non-zero lane means
// true; encoders normalise them to 0 or 1. Matrices are Armadillo fixed-size matrices (the type of
// the stream-space colour matrices), contiguous floats stored column after column.

#include <armadillo>
#include <cstdint>

namespace vorantel {

struct float2 { float x = 0.0f, y = 0.0f; };
struct float3 { float x = 0.0f, y = 0.0f, z = 0.0f; };
struct float4 { float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f; };

struct int2 { std::int32_t x = 0, y = 0; };
struct int3 { std::int32_t x = 0, y = 0, z = 0; };
struct int4 { std::int32_t x = 0, y = 0, z = 0, w = 0; };

struct uint2 { std::uint32_t x = 0, y = 0; };
struct uint3 { std::uint32_t x = 0, y = 0, z = 0; };
struct uint4 { std::uint32_t x = 0, y = 0, z = 0, w = 0; };

struct bool2 { std::uint32_t x = 0, y = 0; };
struct bool3 { std::uint32_t x = 0, y = 0, z = 0; };
struct bool4 { std::uint32_t x = 0, y = 0, z = 0, w = 0; };

using float2x2 = arma::fmat::fixed<2, 2>;
using float3x3 = arma::fmat::fixed<3, 3>;
using float4x4 = arma::fmat::fixed<4, 4>;

static_assert(sizeof(float3) == 12 && sizeof(int3) == 12 && sizeof(uint3) == 12 && sizeof(bool3) == 12);
static_assert(sizeof(float4) == 16 && sizeof(bool4) == 16);

}  // namespace vorantel
