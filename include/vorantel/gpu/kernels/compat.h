#ifndef VORANTEL_GPU_KERNELS_COMPAT_H
#define VORANTEL_GPU_KERNELS_COMPAT_H

/*
 * One kernel text, three compilers.
 *
 * Kernel headers are compiled as OpenCL C (the embedded program), as CUDA C++ (nvcc, the module file)
 * and, for the records and pure maths they share with the host, as host C++. OpenCL C is the lingua
 * franca: kernels are written the OpenCL way, and this header gives CUDA and the host the same names.
 *
 * Kernel headers include vorantel/gpu/kernels/common.h (the base library) and are listed once, in
 * framework/shaders/opencl/VorantelKernel.cl; the CUDA module (cuda/VorantelKernels.cu) compiles the
 * same list with nvcc, warnings as errors, so every kernel must build in both languages.
 *
 * Language switches (exactly one is 1):
 *   VRTL_OPENCL  OpenCL C          VRTL_CUDA  CUDA C++ (both nvcc passes)          VRTL_HOST  host C++
 *   VRTL_DEVICE_CODE  1 for OpenCL and CUDA: image access, kernels and samplers exist only there.
 *
 * Writing a kernel:
 *   VRTL_KERNEL void kernel_name(texture2d_read_t source, texture2d_write_t destination,
 *                                VRTL_GLOBAL const float* weights, int mode, VRTL_Flag enabled)
 *   {
 *     Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
 *     if (!get_texel_boundary(tex)) return;            // the grid may be larger than the image
 *     write_image(destination, read_image(source, tex.gid), tex.gid);
 *   }
 *   - VRTL_KERNEL: `__kernel` / `extern "C" __global__`. Names and argument orders are the same in both.
 *   - Images: texture{1d,2d,3d}_{read,write}_t (OpenCL image with access qualifier / CUDA texture
 *     object record by value). Only read_image/write_image (base library) touch them, never
 *     read_imagef/tex2D directly. get_image_width/height/depth/dim and get_image_size1d/2d/3d work on both.
 *   - Buffers: VRTL_GLOBAL float* (`__global` in OpenCL, plain pointer in CUDA).
 *   - Flags: VRTL_Flag (uint in OpenCL, bool in CUDA; on the host it follows the build flavour),
 *     tested as `if (flag)`, never compared with 1. Enumerations arrive as `int`.
 *   - Helper functions: VRTL_FUNC float4 f(...). Overloading is allowed (OpenCL `overloadable`).
 *   - Constant data at file scope: VRTL_CONSTANT float3 kName = {1.0f, 2.0f, 3.0f};
 *   - Records: `typedef struct Name { ... } Name;`; enums: `typedef enum VRTL_ENUM_BASE(Name) {...} Name;`.
 *   - Work item ids: get_gid1d() (int), get_gid2d() (int2), get_gid3d() (int3); get_global_id(n) also works.
 *
 * Portable subset (what CUDA and the host get here, besides the scalar maths they already have):
 *   - vector types float2/3/4, int2/3/4, uint2/3/4; components .x .y .z .w only: no swizzles, no .s0,
 *     no .rgb, no vector literals `(float4)(...)`: use make_float4(x, y, z, w), to_float4(v3, w),
 *     to_float3(v4), to_float4(s) (splat) and the other to_* conversions of cmath.h.
 *   - + - * / (vector with vector, vector with scalar, scalar with vector), unary -, += -= *= /=.
 *     No vector comparisons, no ?: on vectors, no convert_ or as_ built-ins (use to_ and type_cast.h).
 *   - Component-wise: floor ceil fabs sqrt exp exp2 log log2 pow sin cos fmin fmax min max clamp mix
 *     step smoothstep sign round trunc; dot cross length distance normalize. Scalar mix, clamp, step,
 *     smoothstep, sign exist on every side. Avoid native_* and half_* functions and `half` arithmetic
 *     (the OpenCL device has no half maths; half images are read and written as float4).
 *   - float16 (a 4 x 4 matrix, 64 bytes): make_float16(16 floats), components .s0 .. .s9 .sa .. .sf
 *     (lower case), nothing else (no .lo/.hi, no arithmetic).
 *   - CUDA float3 is 12 bytes, OpenCL float3 is 16: records passed from the host avoid 3-vectors.
 *
 * Headers that only kernels include need nothing more. Code that the host compiles too (records, pure
 * maths) goes between VRTL_NAMESPACE_BEGIN and VRTL_NAMESPACE_END, which put it in
 * vorantel::kernels on the host (so it cannot collide with the host's own vector and matrix types)
 * and expand to nothing on the devices. VRTL_ records and enumerations stay global everywhere.
 */

#if defined(__OPENCL_C_VERSION__) || defined(__OPENCL_VERSION__)
#define VRTL_OPENCL 1
#define VRTL_CUDA 0
#define VRTL_HOST 0
#define VRTL_DEVICE_CODE 1
#elif defined(__CUDACC__)
#define VRTL_OPENCL 0
#define VRTL_CUDA 1
#define VRTL_HOST 0
#define VRTL_DEVICE_CODE 1
#else
#define VRTL_OPENCL 0
#define VRTL_CUDA 0
#define VRTL_HOST 1
#define VRTL_DEVICE_CODE 0
#endif

/* ------------------------------------------------------------------------------------------------ */
#if VRTL_OPENCL

#define VRTL_KERNEL __kernel
#define VRTL_FUNC static inline __attribute__((overloadable))
#define VRTL_GLOBAL __global
#define VRTL_CONSTANT __constant
#define VRTL_ENUM_BASE(name) name
#define VRTL_NAMESPACE_BEGIN
#define VRTL_NAMESPACE_END

typedef uint VRTL_Flag;

#define texture1d_read_t __read_only image1d_t
#define texture2d_read_t __read_only image2d_t
#define texture3d_read_t __read_only image3d_t
#define texture1d_write_t __write_only image1d_t
#define texture2d_write_t __write_only image2d_t
#define texture3d_write_t __write_only image3d_t

#define make_float2(x, y) ((float2)((x), (y)))
#define make_float3(x, y, z) ((float3)((x), (y), (z)))
#define make_float4(x, y, z, w) ((float4)((x), (y), (z), (w)))
#define make_int2(x, y) ((int2)((x), (y)))
#define make_int3(x, y, z) ((int3)((x), (y), (z)))
#define make_int4(x, y, z, w) ((int4)((x), (y), (z), (w)))
#define make_uint2(x, y) ((uint2)((x), (y)))
#define make_uint3(x, y, z) ((uint3)((x), (y), (z)))
#define make_uint4(x, y, z, w) ((uint4)((x), (y), (z), (w)))
#define make_float16(s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, sa, sb, sc, sd, se, sf) \
  ((float16)((s0), (s1), (s2), (s3), (s4), (s5), (s6), (s7), (s8), (s9), (sa), (sb), (sc), (sd), (se), (sf)))

VRTL_FUNC int get_gid1d(void) { return (int)get_global_id(0); }
VRTL_FUNC int2 get_gid2d(void) { return (int2)((int)get_global_id(0), (int)get_global_id(1)); }
VRTL_FUNC int3 get_gid3d(void)
{
  return (int3)((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2));
}

VRTL_FUNC int get_image_size1d(texture1d_read_t image) { return get_image_width(image); }
VRTL_FUNC int get_image_size1d(texture1d_write_t image) { return get_image_width(image); }
VRTL_FUNC int2 get_image_size2d(texture2d_read_t image) { return get_image_dim(image); }
VRTL_FUNC int2 get_image_size2d(texture2d_write_t image) { return get_image_dim(image); }
VRTL_FUNC int3 get_image_size3d(texture3d_read_t image)
{
  return (int3)(get_image_width(image), get_image_height(image), get_image_depth(image));
}
VRTL_FUNC int3 get_image_size3d(texture3d_write_t image)
{
  return (int3)(get_image_width(image), get_image_height(image), get_image_depth(image));
}

/* ------------------------------------------------------------------------------------------------ */
#else /* CUDA C++ and host C++ */

#if VRTL_CUDA
#include <cuda_fp16.h>
#include <cuda_runtime.h>
#include "vorantel/gpu/kernels/cuda/texture_views.h"

#define VRTL_KERNEL extern "C" __global__
#define VRTL_FUNC __device__ inline
/* Plain inline helpers both nvcc passes may see (vector maths). */
#define VRTL_HD __host__ __device__ inline
#define VRTL_GLOBAL
#define VRTL_CONSTANT static __constant__ const
#define VRTL_NAMESPACE_BEGIN
#define VRTL_NAMESPACE_END

typedef bool VRTL_Flag;

typedef vorantel::nvcc::texture1d_view texture1d_read_t;
typedef vorantel::nvcc::texture2d_view texture2d_read_t;
typedef vorantel::nvcc::texture3d_view texture3d_read_t;
typedef vorantel::nvcc::texture1d_view texture1d_write_t;
typedef vorantel::nvcc::texture2d_view texture2d_write_t;
typedef vorantel::nvcc::texture3d_view texture3d_write_t;

#else /* host */

#include <cmath>
#include <cstdint>
#include <cstring>

#define VRTL_KERNEL static_assert(false, "kernels are device code")
#define VRTL_FUNC inline
#define VRTL_HD inline
#define VRTL_GLOBAL
#define VRTL_CONSTANT inline constexpr
#define VRTL_NAMESPACE_BEGIN \
  namespace vorantel {       \
  namespace kernels {
#define VRTL_NAMESPACE_END \
  }                        \
  }

#if defined(VORANTEL_OPENCL_BUILD) && defined(VORANTEL_CUDA_BUILD)
#error "VORANTEL_OPENCL_BUILD and VORANTEL_CUDA_BUILD are exclusive"
#elif defined(VORANTEL_CUDA_BUILD)
typedef bool VRTL_Flag;
#else
/* The OpenCL layout is also the neutral one for host code built without a flavour. */
typedef std::uint32_t VRTL_Flag;
#endif

#endif /* VRTL_CUDA / host */

#define VRTL_ENUM_BASE(name) name : int

#include "vorantel/gpu/kernels/compat_vector.h"

#endif /* VRTL_OPENCL */

#endif /* VORANTEL_GPU_KERNELS_COMPAT_H */
