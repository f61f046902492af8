#ifndef VORANTEL_GPU_KERNELS_TYPE_CAST_H
#define VORANTEL_GPU_KERNELS_TYPE_CAST_H

// Bit reinterpretation between float and uint, and a float in [0, 1) built from 23 random bits.

#include "vorantel/gpu/kernels/types.h"

VRTL_NAMESPACE_BEGIN

VRTL_CONSTANT uint ieeeMantissa = 0x007FFFFFu;
VRTL_CONSTANT uint ieeeOne = 0x3F800000u;

#if VRTL_OPENCL
VRTL_FUNC float uint_as_float(uint m) { return as_float(m); }
VRTL_FUNC uint float_as_uint(float f) { return as_uint(f); }
#elif VRTL_CUDA
__device__ inline float uint_as_float(uint m) { return __uint_as_float(m); }
__device__ inline uint float_as_uint(float f) { return __float_as_uint(f); }
#else
inline float uint_as_float(uint m)
{
  float f;
  std::memcpy(&f, &m, sizeof f);
  return f;
}
inline uint float_as_uint(float f)
{
  uint m;
  std::memcpy(&m, &f, sizeof m);
  return m;
}
#endif

VRTL_FUNC uint2 float2_as_uint2(float2 v) { return make_uint2(float_as_uint(v.x), float_as_uint(v.y)); }
VRTL_FUNC uint3 float3_as_uint3(float3 v)
{
  return make_uint3(float_as_uint(v.x), float_as_uint(v.y), float_as_uint(v.z));
}
VRTL_FUNC uint4 float4_as_uint4(float4 v)
{
  return make_uint4(float_as_uint(v.x), float_as_uint(v.y), float_as_uint(v.z), float_as_uint(v.w));
}

// Keeps the low 23 bits as the mantissa of a float in [1, 2) and shifts it down to [0, 1).
VRTL_FUNC float float_construct(uint m)
{
  m &= ieeeMantissa;
  m |= ieeeOne;
  return uint_as_float(m) - 1.0f;
}

VRTL_NAMESPACE_END

#endif
