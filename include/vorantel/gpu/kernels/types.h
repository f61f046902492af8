#ifndef VORANTEL_GPU_KERNELS_TYPES_H
#define VORANTEL_GPU_KERNELS_TYPES_H

// Enumerations and parameter records shared by the kernels and the host, and the texel records of
// the kernel prologue. Enumerations are 32-bit ints; records reach kernels as raw bytes, so their
// layouts must not depend on the compiler: every flag is a VRTL_Flag followed only by 4-byte fields
// (a CUDA bool is padded to 4 bytes by the next float), which keeps the sizes equal everywhere.

#include "vorantel/gpu/kernels/compat.h"

typedef enum VRTL_ENUM_BASE(VRTL_EdgeMode) {
  VRTL_ADDRESS_CLAMP = 0,
  VRTL_ADDRESS_BORDER = 1,
  VRTL_ADDRESS_WRAP = 2
} VRTL_EdgeMode;

typedef enum VRTL_ENUM_BASE(VRTL_BlendingMode) {
  VRTL_Normal = 0,
  VRTL_Luminosity = 1,
  VRTL_Color = 2,
  VRTL_Mix = 3,
  VRTL_Overlay = 4,
  VRTL_Min = 5,
  VRTL_Max = 6,
  VRTL_Add = 7,
  VRTL_Subtract = 8
} VRTL_BlendingMode;

typedef enum VRTL_ENUM_BASE(VRTL_InterpolationMode) {
  VRTL_Bilinear = 0,
  VRTL_Bicubic = 1,
  VRTL_BoxAverage = 2
} VRTL_InterpolationMode;

typedef enum VRTL_ENUM_BASE(VRTL_TransformDirection) {
  VRTL_Forward = 0,
  VRTL_Inverse = 1,
  VRTL_None = 2
} VRTL_TransformDirection;

typedef enum VRTL_ENUM_BASE(VRTL_TransformType) {
  VRTL_log_linear = 0,
  VRTL_pow_linear = 1
} VRTL_TransformType;

typedef enum VRTL_ENUM_BASE(VRTL_StreamSpace_Type) {
  VRTL_Pass = -1,
  VRTL_ColorSpace = 0,
  VRTL_Camera = 30
} VRTL_StreamSpace_Type;

typedef struct VRTL_GammaParameters {
  VRTL_Flag enabled;
  float base;
  float lin_side_break;
  float lin_side_coeff;
  float lin_side_offset;
  float lin_side_slope;
  float gamma_side_break;
} VRTL_GammaParameters;

typedef struct VRTL_LogParameters {
  VRTL_Flag enabled;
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
} VRTL_LogParameters;

typedef struct VRTL_LutParameters {
  VRTL_Flag enabled;
  unsigned int size;
  unsigned int channels;
} VRTL_LutParameters;

/* The stream space as the host encoders lay it out (the CommandEncoder's stream-space overload):
 * 240 bytes in OpenCL (4-byte flags), 236 in CUDA (1-byte flags). The transfer-function record is
 * packed, so its matrices follow the flag directly: OpenCL offsets type 0, expandable 4,
 * transform_func 8 (matrices 12 and 76, gamma 140, log 168), transform_lut 212; CUDA offsets
 * type 0, expandable 4, transform_func 5 (matrices 6 and 70, gamma 134, log 162),
 * transform_lut 208. */
#define VRTL_PACKED __attribute__((packed))

#if VRTL_HOST
typedef vorantel::kernels::float16 VRTL_float16;
#else
typedef float16 VRTL_float16;
#endif

typedef struct VRTL_StreamSpace_Params {
  VRTL_GammaParameters gamma;
  VRTL_LogParameters log;
} VRTL_StreamSpace_Params;

typedef struct VRTL_PACKED VRTL_StreamSpace_TransformFunc {
  VRTL_Flag is_identity;
  VRTL_float16 cs_forward_matrix; /* row-major 4 x 4 */
  VRTL_float16 cs_inverse_matrix;
  VRTL_StreamSpace_Params cs_params;
} VRTL_StreamSpace_TransformFunc;

typedef struct VRTL_StreamSpace_TransformLut {
  VRTL_Flag is_identity;
  VRTL_LutParameters forward;
  VRTL_LutParameters inverse;
} VRTL_StreamSpace_TransformLut;

typedef struct VRTL_StreamSpace {
  VRTL_StreamSpace_Type type;
  VRTL_Flag expandable;
  VRTL_StreamSpace_TransformFunc transform_func;
  VRTL_StreamSpace_TransformLut transform_lut;
} VRTL_StreamSpace;

VRTL_NAMESPACE_BEGIN

// A work item's position and the extent it is checked against (the destination's size).
typedef struct Texel1d {
  int gid;
  int size;
} Texel1d;

typedef struct Texel2d {
  int2 gid;
  int2 size;
} Texel2d;

typedef struct Texel3d {
  int3 gid;
  int3 size;
} Texel3d;

// 3 x 3 matrix as three rows; built with make_float3x3 and applied with matrix_mul.
typedef struct float3x3 {
  float3 v[3];
} float3x3;

VRTL_FUNC Texel1d make_texel1d(int gid, int size)
{
  Texel1d t;
  t.gid = gid;
  t.size = size;
  return t;
}

VRTL_FUNC Texel2d make_texel2d(int2 gid, int2 size)
{
  Texel2d t;
  t.gid = gid;
  t.size = size;
  return t;
}

VRTL_FUNC Texel3d make_texel3d(int3 gid, int3 size)
{
  Texel3d t;
  t.gid = gid;
  t.size = size;
  return t;
}

VRTL_NAMESPACE_END

#endif
