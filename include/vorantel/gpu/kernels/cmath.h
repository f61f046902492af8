/*
 * Gives every kernel build the same names for conversions and maths, whether it is compiled as
 * OpenCL C or as host code. The order of definitions matters. The splat and conversion functions
 * come first, because the curve macros call them through to_##T. The scalar C names come next,
 * because the vector macros call the scalar form on each component. The curves come last and pass
 * through the vector powf, lum and the ordinary vector arithmetic.
 */
#ifndef VORANTEL_GPU_KERNELS_CMATH_H
#define VORANTEL_GPU_KERNELS_CMATH_H

// Conversions and maths with the same names in every kernel build: the C names (powf, floorf,
// fminf...) extended to vectors, conversions to_*, matrices, luma and the log/pow transfer curves.

#include "vorantel/gpu/kernels/constants.h"

VRTL_NAMESPACE_BEGIN

/* Conversions: splats from scalars, component-wise from vectors of the same width. */
#define VRTL_TO_VEC(T, S)                                                                          \
  VRTL_FUNC T##2 to_##T##2(S s) { return make_##T##2((T)s, (T)s); }                                \
  VRTL_FUNC T##3 to_##T##3(S s) { return make_##T##3((T)s, (T)s, (T)s); }                          \
  VRTL_FUNC T##4 to_##T##4(S s) { return make_##T##4((T)s, (T)s, (T)s, (T)s); }                    \
  VRTL_FUNC T##2 to_##T##2(S##2 v) { return make_##T##2((T)v.x, (T)v.y); }                         \
  VRTL_FUNC T##3 to_##T##3(S##3 v) { return make_##T##3((T)v.x, (T)v.y, (T)v.z); }                 \
  VRTL_FUNC T##4 to_##T##4(S##4 v) { return make_##T##4((T)v.x, (T)v.y, (T)v.z, (T)v.w); }
#define VRTL_SPLAT_VEC(T)                                                                          \
  VRTL_FUNC T##2 to_##T##2(T s) { return make_##T##2(s, s); }                                      \
  VRTL_FUNC T##3 to_##T##3(T s) { return make_##T##3(s, s, s); }                                   \
  VRTL_FUNC T##4 to_##T##4(T s) { return make_##T##4(s, s, s, s); }
VRTL_SPLAT_VEC(float)
VRTL_TO_VEC(float, int)
VRTL_TO_VEC(float, uint)
VRTL_SPLAT_VEC(int)
VRTL_TO_VEC(int, uint)
VRTL_TO_VEC(int, float)
VRTL_SPLAT_VEC(uint)
VRTL_TO_VEC(uint, int)
VRTL_TO_VEC(uint, float)
#undef VRTL_SPLAT_VEC
#undef VRTL_TO_VEC

VRTL_FUNC float4 to_float4(float3 a, float w) { return make_float4(a.x, a.y, a.z, w); }
// Drops the alpha: the inverse of to_float4(a, w) for the rgb part.
VRTL_FUNC float3 to_float3(float4 a) { return make_float3(a.x, a.y, a.z); }

/* The C scalar names, which OpenCL C lacks, and their vector forms everywhere. */
#if VRTL_OPENCL
VRTL_FUNC float powf(float a, float b) { return pow(a, b); }
// OpenCL C already has these functions, so each wrapper only forwards to the unsuffixed built-in.
VRTL_FUNC float log2f(float a) { return log2(a); }
VRTL_FUNC float log10f(float a) { return log10(a); }
VRTL_FUNC float floorf(float a) { return floor(a); }
VRTL_FUNC float fminf(float a, float b) { return fmin(a, b); }
VRTL_FUNC float fmaxf(float a, float b) { return fmax(a, b); }
#endif

// Builds the vector forms by calling the scalar function once per component, so it needs a scalar
// overload of F in scope at each use below.
#define VRTL_VEC1(F)                                                                               \
  VRTL_FUNC float2 F(float2 a) { return make_float2(F(a.x), F(a.y)); }                             \
  VRTL_FUNC float3 F(float3 a) { return make_float3(F(a.x), F(a.y), F(a.z)); }                     \
  VRTL_FUNC float4 F(float4 a) { return make_float4(F(a.x), F(a.y), F(a.z), F(a.w)); }
// The two-argument form pairs the components, so powf(a, b) raises each a component to the
// matching b component.
#define VRTL_VEC2(F)                                                                               \
  VRTL_FUNC float2 F(float2 a, float2 b) { return make_float2(F(a.x, b.x), F(a.y, b.y)); }         \
  VRTL_FUNC float3 F(float3 a, float3 b) { return make_float3(F(a.x, b.x), F(a.y, b.y), F(a.z, b.z)); } \
  VRTL_FUNC float4 F(float4 a, float4 b)                                                           \
  {                                                                                                \
    return make_float4(F(a.x, b.x), F(a.y, b.y), F(a.z, b.z), F(a.w, b.w));                        \
  }
// linear_pow reaches these vector forms through powf(in, to_T(slope)), with the exponent splatted
// to every component.
VRTL_VEC2(powf)
VRTL_VEC1(log2f)
VRTL_VEC1(log10f)
VRTL_VEC1(floorf)
VRTL_VEC2(fminf)
VRTL_VEC2(fmaxf)
#undef VRTL_VEC1
#undef VRTL_VEC2

VRTL_FUNC float fracf(float v) { return v - floorf(v); }
// Works per component, giving values in [0, 1) for finite input; for example -1.25 gives -1.25 -
// (-2) = 0.75, not 0.25.
VRTL_FUNC float2 fracf(float2 v) { return v - floorf(v); }
VRTL_FUNC float3 fracf(float3 v) { return v - floorf(v); }
VRTL_FUNC float4 fracf(float4 v) { return v - floorf(v); }
// fract is another name for fracf, defined here for float, float2 and float3.
VRTL_FUNC float fract(float v) { return fracf(v); }
VRTL_FUNC float2 fract(float2 v) { return fracf(v); }
VRTL_FUNC float3 fract(float3 v) { return fracf(v); }

// A component-wise absolute value built on the scalar fabs.
VRTL_FUNC float3 abs(float3 v) { return make_float3(fabs(v.x), fabs(v.y), fabs(v.z)); }

// Luma is the dot product with the Y weights of the YCbCr factor from constants.h; blend.h uses it
// in clipcolor and setlum.
VRTL_FUNC float lum(float3 c) { return dot(c, kVUD_Y_YCbCr_factor); }

// The three vectors are stored as rows of m.v.
VRTL_FUNC float3x3 make_float3x3(float3 r0, float3 r1, float3 r2)
{
  float3x3 m;
  m.v[0] = r0;
  m.v[1] = r1;
  m.v[2] = r2;
  return m;
}

// Treats m as row-major and v as a column, so each output component is one row dotted with v.
VRTL_FUNC float3 matrix_mul(float3x3 m, float3 v)
{
  return make_float3(dot(m.v[0], v), dot(m.v[1], v), dot(m.v[2], v));
}

/* Log-linear curve: forward 2^(in * slope - offset), inverse (log2(in) + offset) / slope.
 * Direction none and slope 0 leave the input unchanged. */
#define VRTL_LINEAR_LOG(T)                                                                         \
  VRTL_FUNC T linear_log(T in, float slope, float offset, int direction)                           \
  {                                                                                                \
    if (direction == VRTL_None || slope == 0.0f) return in;                                        \
    if (direction == VRTL_Forward) return exp2(in * slope - offset);                               \
    return (log2(in) + offset) / slope;                                                            \
  }                                                                                                \
  VRTL_FUNC T linear_pow(T in, float slope, float offset, int direction)                           \
  {                                                                                                \
    (void)offset;                                                                                  \
    if (direction == VRTL_None) return in;                                                         \
    if (direction == VRTL_Forward) return powf(in, to_##T(slope));                                 \
    return powf(in, to_##T(1.0f / slope));                                                         \
  }
// Makes to_##T(slope) expand to the slope itself for the scalar instance, since no to_float splat
// exists; it is undefined again right after.
#define to_float(s) (s)
// Worked example: with slope 1 and offset 0, forward turns 3 into 2^3 = 8, and inverse turns 8
// back into log2(8) = 3.
VRTL_LINEAR_LOG(float)
VRTL_LINEAR_LOG(float2)
VRTL_LINEAR_LOG(float3)
VRTL_LINEAR_LOG(float4)
#undef to_float
#undef VRTL_LINEAR_LOG

VRTL_FUNC float linear_log(float in, float slope, float offset, int direction, float opacity)
{
  // Mixes the input with the curve's result by smoothstep(0, 1, opacity). An opacity of 0 or below
  // keeps the input, 1 or above gives the full curve, and 0.5 gives an even half mix.
  return mix(in, linear_log(in, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}

VRTL_FUNC float linear_pow(float in, float slope, float offset, int direction, float opacity)
{
  // Uses the same opacity mix as linear_log, applied to the power curve.
  return mix(in, linear_pow(in, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}

VRTL_NAMESPACE_END

#endif
