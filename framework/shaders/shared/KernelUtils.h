#ifndef VORANTEL_SHADERS_SHARED_KERNEL_UTILS_H
#define VORANTEL_SHADERS_SHARED_KERNEL_UTILS_H

// 3 x 3 neighbourhoods read with normalised linear filtering around a normalised position.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

// One row of a neighbourhood: the colours left, at and right of the centre, and their lumas.
typedef struct VRTL_LineColors {
  float3 left;
  float3 center;
  float3 right;
  float left_intensity;
  float center_intensity;
  float right_intensity;
} VRTL_LineColors;

typedef struct VRTL_Kernel3x3Colors {
  VRTL_LineColors top;
  VRTL_LineColors mid;
  VRTL_LineColors bottom;
} VRTL_Kernel3x3Colors;

VRTL_FUNC VRTL_LineColors read_line_colors(texture2d_read_t image, float2 coords, float dx)
{
  VRTL_LineColors line;
  line.left = to_float3(read_image(image, make_float2(coords.x - dx, coords.y)));
  line.center = to_float3(read_image(image, coords));
  line.right = to_float3(read_image(image, make_float2(coords.x + dx, coords.y)));
  line.left_intensity = lum(line.left);
  line.center_intensity = lum(line.center);
  line.right_intensity = lum(line.right);
  return line;
}

// delta is the normalised distance between neighbours along x and y; top is -delta.y.
VRTL_FUNC VRTL_Kernel3x3Colors read_kernel3x3_colors(texture2d_read_t image, float2 coords, float2 delta)
{
  VRTL_Kernel3x3Colors k;
  k.top = read_line_colors(image, make_float2(coords.x, coords.y - delta.y), delta.x);
  k.mid = read_line_colors(image, coords, delta.x);
  k.bottom = read_line_colors(image, make_float2(coords.x, coords.y + delta.y), delta.x);
  return k;
}

#endif

#endif
