// IEEE 754 binary16 conversions for texels the host moves between half and float storage.
#pragma once

#include <cstdint>

namespace vorantel::cuda {

// Rounds to nearest, ties to even; overflow gives infinity, NaN stays NaN.
std::uint16_t float_to_half(float value) noexcept;
float half_to_float(std::uint16_t value) noexcept;

}  // namespace vorantel::cuda
