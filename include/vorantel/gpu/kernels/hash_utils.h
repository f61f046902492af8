#ifndef VORANTEL_GPU_KERNELS_HASH_UTILS_H
#define VORANTEL_GPU_KERNELS_HASH_UTILS_H

// Integer hash (one-at-a-time style mixing, 32-bit wrap-around) and the deterministic
// random value in [0, 1) that grain noise is built on. Both back ends agree bit for bit.

#include "vorantel/gpu/kernels/type_cast.h"

VRTL_NAMESPACE_BEGIN

VRTL_FUNC uint hash(uint x)
{
  x += (x << 10u);
  x ^= (x >> 6u);
  x += (x << 3u);
  x ^= (x >> 11u);
  x += (x << 15u);
  return x;
}

VRTL_FUNC uint hash(uint2 v) { return hash(v.x ^ hash(v.y)); }
VRTL_FUNC uint hash(uint3 v) { return hash(v.x ^ hash(v.y) ^ hash(v.z)); }
VRTL_FUNC uint hash(uint4 v) { return hash(v.x ^ hash(v.y) ^ hash(v.z) ^ hash(v.w)); }

VRTL_FUNC float random(float x) { return float_construct(hash(float_as_uint(x))); }
VRTL_FUNC float random(float2 v) { return float_construct(hash(float2_as_uint2(v))); }
VRTL_FUNC float random(float3 v) { return float_construct(hash(float3_as_uint3(v))); }
VRTL_FUNC float random(float4 v) { return float_construct(hash(float4_as_uint4(v))); }

VRTL_NAMESPACE_END

#endif
