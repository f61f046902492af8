#pragma once

// Flag width of records shared with the GPU kernels, and the kernel-side
// stream records the host stream space embeds.

#include <cstdint>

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

}  // namespace vorantel

#if __has_include("vorantel/gpu/kernels/types.h")
#include "vorantel/gpu/kernels/types.h"
#else
// Layouts as the kernels see them; a CUDA bool flag is followed by three padding bytes.
enum VRTL_StreamSpace_Type : std::int32_t { VRTL_Pass = -1, VRTL_ColorSpace = 0, VRTL_Camera = 30 };

struct VRTL_GammaParameters {
  vorantel::stream_flag_t enabled;
  float base;
  float lin_side_break;
  float lin_side_coeff;
  float lin_side_offset;
  float lin_side_slope;
  float gamma_side_break;
};

struct VRTL_LogParameters {
  vorantel::stream_flag_t enabled;
  float base;
  float log_side_slope;
  float log_side_offset;
  float lin_side_slope;
  float lin_side_offset;
  float lin_side_break;
  float log_side_break;
  float linear_slope;
  float linear_offset;
  float log2_base;
};
#endif

static_assert(sizeof(VRTL_GammaParameters) == 28);
static_assert(sizeof(VRTL_LogParameters) == 44);
static_assert(sizeof(VRTL_StreamSpace_Type) == 4);
