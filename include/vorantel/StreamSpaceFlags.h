#pragma once

// Flag width of records shared with the GPU kernels, and the kernel-side
// stream records the host stream space embeds.

#include "vorantel/gpu/kernels/types.h"

#include <cstdint>
#include <type_traits>

namespace vorantel {

#if defined(VORANTEL_OPENCL_BUILD) && defined(VORANTEL_CUDA_BUILD)
#error "VORANTEL_OPENCL_BUILD and VORANTEL_CUDA_BUILD are exclusive"
#elif defined(VORANTEL_OPENCL_BUILD)
// OpenCL kernels read flags as 32-bit uint holding 0 or 1.
using stream_flag_t = std::uint32_t;
#elif defined(VORANTEL_CUDA_BUILD)
// CUDA kernels read flags as one-byte bool.
using stream_flag_t = bool;
#else
#error "Define VORANTEL_OPENCL_BUILD or VORANTEL_CUDA_BUILD"
#endif

static_assert(std::is_same_v<VRTL_Flag, stream_flag_t>, "kernel records follow the build flavour");
static_assert(sizeof(VRTL_GammaParameters) == 28);
static_assert(sizeof(VRTL_LogParameters) == 44);
static_assert(sizeof(VRTL_StreamSpace_Type) == 4);

}  // namespace vorantel
