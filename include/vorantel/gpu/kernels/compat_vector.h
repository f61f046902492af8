/*
 * Gives CUDA C++ and host C++ the OpenCL C vector vocabulary that kernels are written in. On the
 * host it declares plain component structs, make_* constructors and float wrappers for the C maths
 * names inside vorantel::kernels; under CUDA only the short unsigned names are added here. From
 * VRTL_NAMESPACE_BEGIN on, the code is shared: token-pasting macros stamp out the operators and
 * component-wise built-ins per type and width, each built on scalar overloads defined above it, so
 * definition order matters (vector clamp needs vector min and max, geometry needs the operators).
 * The CUDA tail maps work-item ids to block and thread indices and reads image extents from the
 * texture view's fields.
 */
#ifndef VORANTEL_GPU_KERNELS_COMPAT_VECTOR_H
#define VORANTEL_GPU_KERNELS_COMPAT_VECTOR_H

/*
 * The OpenCL vector vocabulary for CUDA C++ and host C++ (included by compat.h, never directly).
 * CUDA brings the vector structs, make_* and the scalar maths; the host gets its own structs in
 * vorantel::kernels. Both get the operators and the component-wise built-ins OpenCL C has natively.
 */

#if VRTL_HOST

namespace vorantel {
namespace kernels {

// The OpenCL scalar names, declared inside vorantel::kernels so host code outside the namespace
// only sees them qualified.
typedef unsigned int uint;
typedef unsigned short ushort;
typedef unsigned char uchar;

// Plain aggregates holding only their components, so brace initialisation works and a float3 holds
// just its three floats, like the CUDA struct and unlike the 16-byte OpenCL float3.
struct float2 { float x, y; };
struct float3 { float x, y, z; };
struct float4 { float x, y, z, w; };
struct int2 { int x, y; };
struct int3 { int x, y, z; };
struct int4 { int x, y, z, w; };
struct uint2 { uint x, y; };
struct uint3 { uint x, y, z; };
struct uint4 { uint x, y, z, w; };

// Pastes the lane type into the names: VRTL_HOST_MAKE(float, float) yields make_float2,
// make_float3 and make_float4 taking float components; constexpr lets them be used in constant
// expressions.
#define VRTL_HOST_MAKE(T, S)                                                              \
  constexpr T##2 make_##T##2(S x, S y) { return T##2{x, y}; }                             \
  constexpr T##3 make_##T##3(S x, S y, S z) { return T##3{x, y, z}; }                     \
  constexpr T##4 make_##T##4(S x, S y, S z, S w) { return T##4{x, y, z, w}; }
// The host gets float, int and uint constructors; the other vector types have no make_ form here.
VRTL_HOST_MAKE(float, float)
VRTL_HOST_MAKE(int, int)
VRTL_HOST_MAKE(uint, uint)
#undef VRTL_HOST_MAKE

/* The C scalar maths under the names kernels use (the device compilers provide them). */
inline float powf(float a, float b) { return std::pow(a, b); }
// The float overloads of the std functions return float, so the f-suffixed names kernels call stay
// in single precision.
inline float floorf(float a) { return std::floor(a); }
inline float log2f(float a) { return std::log2(a); }
inline float log10f(float a) { return std::log10(a); }
inline float fminf(float a, float b) { return std::fmin(a, b); }
inline float fmaxf(float a, float b) { return std::fmax(a, b); }
inline float sqrtf(float a) { return std::sqrt(a); }
inline float expf(float a) { return std::exp(a); }
inline float exp2f(float a) { return std::exp2(a); }
inline float logf(float a) { return std::log(a); }
inline float fabsf(float a) { return std::fabs(a); }
using std::ceil;
using std::cos;
using std::exp;
using std::exp2;
using std::fabs;
using std::floor;
using std::fmax;
using std::fmin;
using std::log;
using std::log2;
using std::pow;
using std::round;
using std::sin;
using std::sqrt;
using std::trunc;
// The integer and unsigned forms compare directly; mixed int and uint arguments must be cast to
// one type first.
inline int min(int a, int b) { return a < b ? a : b; }
inline int max(int a, int b) { return a > b ? a : b; }
inline uint min(uint a, uint b) { return a < b ? a : b; }
inline uint max(uint a, uint b) { return a > b ? a : b; }
// fmin and fmax return the other operand when one is NaN, so min(NaN, 2.0f) is 2.0f.
inline float min(float a, float b) { return std::fmin(a, b); }
inline float max(float a, float b) { return std::fmax(a, b); }
inline int abs(int a) { return a < 0 ? -a : a; }

}  // namespace kernels
}  // namespace vorantel

#else /* CUDA */

// No namespace here, because VRTL_NAMESPACE_BEGIN expands to nothing under CUDA and kernels use
// these names globally.
typedef unsigned int uint;
typedef unsigned short ushort;
typedef unsigned char uchar;

#endif

// On the host, all definitions up to VRTL_NAMESPACE_END land in vorantel::kernels; under CUDA they
// stay global.
VRTL_NAMESPACE_BEGIN

/* A 4 x 4 matrix as 16 floats (the OpenCL float16), components .s0 .. .s9, .sa .. .sf. */
struct float16 {
  // Members are declared in s0 to sf order, so the 16 floats lie in the order of make_float16's
  // parameters.
  float s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, sa, sb, sc, sd, se, sf;
};
VRTL_HD float16 make_float16(float s0, float s1, float s2, float s3, float s4, float s5, float s6, float s7,
                             float s8, float s9, float sa, float sb, float sc, float sd, float se, float sf)
{
  // Aggregate initialisation, so the struct needs no constructor and stays usable in both nvcc
  // passes.
  float16 m = {s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, sa, sb, sc, sd, se, sf};
  return m;
}

/* Scalar built-ins of OpenCL C that C++ lacks. */
VRTL_HD float clamp(float x, float lo, float hi) { return fminf(fmaxf(x, lo), hi); }
// max is applied before min, so when lo exceeds hi the result is hi: clamp(5, 8, 3) gives max(5,
// 8) = 8, then min(8, 3) = 3.
VRTL_HD int clamp(int x, int lo, int hi) { return min(max(x, lo), hi); }
VRTL_HD uint clamp(uint x, uint lo, uint hi) { return min(max(x, lo), hi); }
// t is not limited to 0..1, so values outside extrapolate: mix(2, 6, 1.5) is 2 + 4 * 1.5 = 8.
VRTL_HD float mix(float a, float b, float t) { return a + (b - a) * t; }
// x equal to edge counts as reached: step(0.5f, 0.5f) is 1.0f.
VRTL_HD float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
VRTL_HD float smoothstep(float e0, float e1, float x)
{
  // Example: e0 = 0, e1 = 2, x = 1 gives t = 0.5 and a result of 0.25 * 2 = 0.5; x at or beyond e1
  // gives 1.
  float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
// Both comparisons fail for 0.0f, -0.0f and NaN, so all three give 0.0f.
VRTL_HD float sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

/* Arithmetic operators, component-wise, with scalars on either side. */
#define VRTL_VEC_OP2(T, S, OP)                                                                     \
  VRTL_HD T operator OP(T a, T b) { return make_##T(a.x OP b.x, a.y OP b.y); }                    \
  VRTL_HD T operator OP(T a, S b) { return make_##T(a.x OP b, a.y OP b); }                        \
  VRTL_HD T operator OP(S a, T b) { return make_##T(a OP b.x, a OP b.y); }                        \
  VRTL_HD T& operator OP##=(T & a, T b) { a = a OP b; return a; }                                 \
  VRTL_HD T& operator OP##=(T & a, S b) { a = a OP b; return a; }
// Same five operators as the two-lane form, over three lanes.
#define VRTL_VEC_OP3(T, S, OP)                                                                     \
  VRTL_HD T operator OP(T a, T b) { return make_##T(a.x OP b.x, a.y OP b.y, a.z OP b.z); }        \
  VRTL_HD T operator OP(T a, S b) { return make_##T(a.x OP b, a.y OP b, a.z OP b); }              \
  VRTL_HD T operator OP(S a, T b) { return make_##T(a OP b.x, a OP b.y, a OP b.z); }              \
  VRTL_HD T& operator OP##=(T & a, T b) { a = a OP b; return a; }                                 \
  VRTL_HD T& operator OP##=(T & a, S b) { a = a OP b; return a; }
// Four-lane form; each lane applies OP independently, so int and uint vectors divide lane by lane
// with integer division.
#define VRTL_VEC_OP4(T, S, OP)                                                                     \
  VRTL_HD T operator OP(T a, T b) { return make_##T(a.x OP b.x, a.y OP b.y, a.z OP b.z, a.w OP b.w); } \
  VRTL_HD T operator OP(T a, S b) { return make_##T(a.x OP b, a.y OP b, a.z OP b, a.w OP b); }    \
  VRTL_HD T operator OP(S a, T b) { return make_##T(a OP b.x, a OP b.y, a OP b.z, a OP b.w); }    \
  VRTL_HD T& operator OP##=(T & a, T b) { a = a OP b; return a; }                                 \
  VRTL_HD T& operator OP##=(T & a, S b) { a = a OP b; return a; }
// VRTL_VEC_OPS(2, float, float) expands to VRTL_VEC_OP2(float2, float, +) and likewise for -, *
// and /, giving vector-vector, vector-scalar and scalar-vector forms plus compound assignment with
// a vector or a scalar on the right.
#define VRTL_VEC_OPS(N, T, S)   \
  VRTL_VEC_OP##N(T##N, S, +)    \
  VRTL_VEC_OP##N(T##N, S, -)    \
  VRTL_VEC_OP##N(T##N, S, *)    \
  VRTL_VEC_OP##N(T##N, S, /)
// Nine instantiations, for the 2-, 3- and 4-lane float, int and uint types; the scalar type always
// matches the lane type.
VRTL_VEC_OPS(2, float, float)
VRTL_VEC_OPS(3, float, float)
VRTL_VEC_OPS(4, float, float)
VRTL_VEC_OPS(2, int, int)
VRTL_VEC_OPS(3, int, int)
VRTL_VEC_OPS(4, int, int)
VRTL_VEC_OPS(2, uint, uint)
VRTL_VEC_OPS(3, uint, uint)
VRTL_VEC_OPS(4, uint, uint)
#undef VRTL_VEC_OPS
#undef VRTL_VEC_OP2
#undef VRTL_VEC_OP3
#undef VRTL_VEC_OP4

VRTL_HD float2 operator-(float2 a) { return make_float2(-a.x, -a.y); }
// Unary minus exists only for float and int vectors; uint vectors have none.
VRTL_HD float3 operator-(float3 a) { return make_float3(-a.x, -a.y, -a.z); }
VRTL_HD float4 operator-(float4 a) { return make_float4(-a.x, -a.y, -a.z, -a.w); }
VRTL_HD int2 operator-(int2 a) { return make_int2(-a.x, -a.y); }
VRTL_HD int3 operator-(int3 a) { return make_int3(-a.x, -a.y, -a.z); }
VRTL_HD int4 operator-(int4 a) { return make_int4(-a.x, -a.y, -a.z, -a.w); }

/* Component-wise functions: F applied to every lane (vector arguments only). */
#define VRTL_MAP1(T, F) VRTL_MAP1_##T(F)
// Dispatch goes through the pasted type name because each width needs its own make_ call and lane
// list; F(a.x) resolves to the scalar overload in scope.
#define VRTL_MAP1_float2(F) VRTL_HD float2 F(float2 a) { return make_float2(F(a.x), F(a.y)); }
#define VRTL_MAP1_float3(F) VRTL_HD float3 F(float3 a) { return make_float3(F(a.x), F(a.y), F(a.z)); }
#define VRTL_MAP1_float4(F) \
  VRTL_HD float4 F(float4 a) { return make_float4(F(a.x), F(a.y), F(a.z), F(a.w)); }
// Two-argument functions get only vector-vector forms at each width; a vector paired with a scalar
// is not covered, so fmin(float4, float) has no overload.
#define VRTL_MAP2_VEC(T, F)                                                                        \
  VRTL_HD T##2 F(T##2 a, T##2 b) { return make_##T##2(F(a.x, b.x), F(a.y, b.y)); }                \
  VRTL_HD T##3 F(T##3 a, T##3 b) { return make_##T##3(F(a.x, b.x), F(a.y, b.y), F(a.z, b.z)); }   \
  VRTL_HD T##4 F(T##4 a, T##4 b)                                                                   \
  {                                                                                                \
    return make_##T##4(F(a.x, b.x), F(a.y, b.y), F(a.z, b.z), F(a.w, b.w));                        \
  }
// Only float vectors get the one-argument functions; int and uint vectors get no floor, fabs or
// similar.
#define VRTL_MAP1_ALL(F) VRTL_MAP1(float2, F) VRTL_MAP1(float3, F) VRTL_MAP1(float4, F)
// sign can be mapped here because its scalar form is defined above.
VRTL_MAP1_ALL(floor)
VRTL_MAP1_ALL(ceil)
VRTL_MAP1_ALL(fabs)
VRTL_MAP1_ALL(sqrt)
VRTL_MAP1_ALL(exp)
VRTL_MAP1_ALL(exp2)
VRTL_MAP1_ALL(log)
VRTL_MAP1_ALL(log2)
VRTL_MAP1_ALL(sin)
VRTL_MAP1_ALL(cos)
VRTL_MAP1_ALL(round)
VRTL_MAP1_ALL(trunc)
VRTL_MAP1_ALL(sign)
VRTL_MAP2_VEC(float, pow)
VRTL_MAP2_VEC(float, fmin)
VRTL_MAP2_VEC(float, fmax)
VRTL_MAP2_VEC(float, min)
VRTL_MAP2_VEC(float, max)
VRTL_MAP2_VEC(int, min)
VRTL_MAP2_VEC(int, max)
VRTL_MAP2_VEC(uint, min)
VRTL_MAP2_VEC(uint, max)
#undef VRTL_MAP1_ALL
#undef VRTL_MAP2_VEC
#undef VRTL_MAP1_float4
#undef VRTL_MAP1_float3
#undef VRTL_MAP1_float2
#undef VRTL_MAP1

/* clamp, mix, step and smoothstep with vector or scalar parameters, as OpenCL overloads them. */
#define VRTL_SPLAT_float2(s) make_float2(s, s)
#define VRTL_SPLAT_float3(s) make_float3(s, s, s)
#define VRTL_SPLAT_float4(s) make_float4(s, s, s, s)
#define VRTL_SPLAT_int2(s) make_int2(s, s)
#define VRTL_SPLAT_int3(s) make_int3(s, s, s)
#define VRTL_SPLAT_int4(s) make_int4(s, s, s, s)
#define VRTL_CLAMP(T, S)                                                                           \
  VRTL_HD T clamp(T x, T lo, T hi) { return min(max(x, lo), hi); }                                \
  VRTL_HD T clamp(T x, S lo, S hi) { return min(max(x, VRTL_SPLAT_##T(lo)), VRTL_SPLAT_##T(hi)); }
VRTL_CLAMP(float2, float)
VRTL_CLAMP(float3, float)
VRTL_CLAMP(float4, float)
VRTL_CLAMP(int2, int)
VRTL_CLAMP(int3, int)
VRTL_CLAMP(int4, int)
#undef VRTL_CLAMP
#define VRTL_BLEND_FUNCS(T)                                                                        \
  VRTL_HD T mix(T a, T b, T t) { return a + (b - a) * t; }                                         \
  VRTL_HD T mix(T a, T b, float t) { return a + (b - a) * t; }                                     \
  VRTL_HD T step(T edge, T x) { return VRTL_STEP_##T(edge, x); }                                   \
  VRTL_HD T step(float edge, T x) { return step(VRTL_SPLAT_##T(edge), x); }                        \
  VRTL_HD T smoothstep(T e0, T e1, T x)                                                            \
  {                                                                                                \
    T t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);                                                 \
    return t * t * (3.0f - 2.0f * t);                                                              \
  }                                                                                                \
  VRTL_HD T smoothstep(float e0, float e1, T x)                                                    \
  {                                                                                                \
    return smoothstep(VRTL_SPLAT_##T(e0), VRTL_SPLAT_##T(e1), x);                                  \
  }
#define VRTL_STEP_float2(e, x) make_float2(step(e.x, x.x), step(e.y, x.y))
#define VRTL_STEP_float3(e, x) make_float3(step(e.x, x.x), step(e.y, x.y), step(e.z, x.z))
#define VRTL_STEP_float4(e, x) make_float4(step(e.x, x.x), step(e.y, x.y), step(e.z, x.z), step(e.w, x.w))
VRTL_BLEND_FUNCS(float2)
VRTL_BLEND_FUNCS(float3)
VRTL_BLEND_FUNCS(float4)
#undef VRTL_BLEND_FUNCS
#undef VRTL_STEP_float2
#undef VRTL_STEP_float3
#undef VRTL_STEP_float4
#undef VRTL_SPLAT_float2
#undef VRTL_SPLAT_float3
#undef VRTL_SPLAT_float4
#undef VRTL_SPLAT_int2
#undef VRTL_SPLAT_int3
#undef VRTL_SPLAT_int4

/* Geometry. */
VRTL_HD float dot(float2 a, float2 b) { return a.x * b.x + a.y * b.y; }
// Lanes are multiplied and summed in x, y, z order.
VRTL_HD float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VRTL_HD float dot(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
VRTL_HD float3 cross(float3 a, float3 b)
{
  return make_float3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Uses only x, y and z of both inputs and sets w to 0.
VRTL_HD float4 cross(float4 a, float4 b)
{
  return make_float4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}
// Example: length of (3, 4) is sqrtf(9 + 16) = 5.
VRTL_HD float length(float2 a) { return sqrtf(dot(a, a)); }
VRTL_HD float length(float3 a) { return sqrtf(dot(a, a)); }
VRTL_HD float length(float4 a) { return sqrtf(dot(a, a)); }
// The difference vector comes from the operator- overloads stamped out above.
VRTL_HD float distance(float2 a, float2 b) { return length(a - b); }
VRTL_HD float distance(float3 a, float3 b) { return length(a - b); }
VRTL_HD float distance(float4 a, float4 b) { return length(a - b); }
// Divides every lane by the length: (3, 4) becomes (0.6, 0.8).
VRTL_HD float2 normalize(float2 a) { return a / length(a); }
VRTL_HD float3 normalize(float3 a) { return a / length(a); }
VRTL_HD float4 normalize(float4 a) { return a / length(a); }

// What follows is CUDA-only and stays global.
VRTL_NAMESPACE_END

#if VRTL_CUDA

/* Work item ids and image extents, as OpenCL names them. */
__device__ inline size_t get_global_id(unsigned int dim)
{
  // Block index times block size plus thread index, computed in size_t: blockIdx.x = 2, blockDim.x
  // = 16, threadIdx.x = 5 gives 37. Any dim other than 0 or 1 uses z.
  return dim == 0   ? (size_t)blockIdx.x * blockDim.x + threadIdx.x
         : dim == 1 ? (size_t)blockIdx.y * blockDim.y + threadIdx.y
                    : (size_t)blockIdx.z * blockDim.z + threadIdx.z;
}
// Counts every launched thread, which can exceed the image size when the grid is rounded up to
// whole blocks.
__device__ inline size_t get_global_size(unsigned int dim)
{
  return dim == 0   ? (size_t)gridDim.x * blockDim.x
         : dim == 1 ? (size_t)gridDim.y * blockDim.y
                    : (size_t)gridDim.z * blockDim.z;
}
// The ids are narrowed to int to match the OpenCL forms in compat.h.
__device__ inline int get_gid1d() { return (int)get_global_id(0); }
__device__ inline int2 get_gid2d() { return make_int2((int)get_global_id(0), (int)get_global_id(1)); }
__device__ inline int3 get_gid3d()
{
  return make_int3((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2));
}

// Only read_t overloads are declared: under CUDA the write_t names are typedefs of the same view
// types, so one overload serves both and a second would be a redefinition.
__device__ inline int get_image_width(texture1d_read_t t) { return (int)t.data.width_; }
__device__ inline int get_image_width(texture2d_read_t t) { return (int)t.data.width_; }
__device__ inline int get_image_width(texture3d_read_t t) { return (int)t.data.width_; }
__device__ inline int get_image_height(texture2d_read_t t) { return (int)t.data.height_; }
__device__ inline int get_image_height(texture3d_read_t t) { return (int)t.data.height_; }
__device__ inline int get_image_depth(texture3d_read_t t) { return (int)t.data.depth_; }
__device__ inline int2 get_image_dim(texture2d_read_t t) { return make_int2(get_image_width(t), get_image_height(t)); }
// Returns an int4 with w set to 0, the shape OpenCL's get_image_dim has for 3D images.
__device__ inline int4 get_image_dim(texture3d_read_t t)
{
  return make_int4(get_image_width(t), get_image_height(t), get_image_depth(t), 0);
}
__device__ inline int get_image_size1d(texture1d_read_t t) { return get_image_width(t); }
// Same width and height as get_image_dim, under the portable name kernels use for 2D images.
__device__ inline int2 get_image_size2d(texture2d_read_t t)
{
  return make_int2(get_image_width(t), get_image_height(t));
}
// Drops the fourth lane that get_image_dim carries, giving an int3 like the OpenCL form.
__device__ inline int3 get_image_size3d(texture3d_read_t t)
{
  return make_int3(get_image_width(t), get_image_height(t), get_image_depth(t));
}

#endif /* VRTL_CUDA */

#endif /* VORANTEL_GPU_KERNELS_COMPAT_VECTOR_H */
