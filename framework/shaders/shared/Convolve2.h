#ifndef VORANTEL_SHADERS_SHARED_CONVOLVE2_H
#define VORANTEL_SHADERS_SHARED_CONVOLVE2_H

// One pass of the fast blur: each sample pair merges two neighbouring Gaussian taps into one
// bilinear read at +offset and one at -offset along the direction, around the texel index itself.
// The pass texture is rgba16float: sums beyond the half range are kept at its largest value.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

// The bilinear read at (x, y) when y is the whole row index y: the row below weighs 0.
VRTL_FUNC float4 row_linear(texture2d_read_t image, float x, int y)
{
  float u = floorf(x);
  int iu = (int)u;
  return mix(read_image(image, make_int2(iu, y)), read_image(image, make_int2(iu + 1, y)), x - u);
}

// The bilinear read at (x, y) when x is the whole column index x: the next column weighs 0.
VRTL_FUNC float4 column_linear(texture2d_read_t image, int x, float y)
{
  float v = floorf(y);
  int iv = (int)v;
  return mix(read_image(image, make_int2(x, iv)), read_image(image, make_int2(x, iv + 1)), y - v);
}

VRTL_KERNEL void kernel_convolve2_line(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                       VRTL_GLOBAL const float* weights, VRTL_GLOBAL const float* offsets, int samples,
                                       float2 direction)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float2 centre = to_float2(tex.gid);
  float4 result = to_float4(0.0f);
  if (direction.y == 0.0f) {
    // Along a row the reads stay on the texel's own row (a bilinear weight of 0 for the next row):
    // two texels per tap instead of four give the same sum.
    for (int i = 0; i < samples; ++i) {
      float d = direction.x * offsets[i];
      result += weights[i] * (row_linear(inTexture, centre.x + d, tex.gid.y) + row_linear(inTexture, centre.x - d, tex.gid.y));
    }
  } else if (direction.x == 0.0f) {
    for (int i = 0; i < samples; ++i) {
      float d = direction.y * offsets[i];
      result += weights[i] * (column_linear(inTexture, tex.gid.x, centre.y + d) + column_linear(inTexture, tex.gid.x, centre.y - d));
    }
  } else {
    for (int i = 0; i < samples; ++i) {
      float2 d = direction * offsets[i];
      float2 p = centre + d;
      float2 q = centre - d;
      result += weights[i] * (tex2D_bilinear(inTexture, p.x, p.y) + tex2D_bilinear(inTexture, q.x, q.y));
    }
  }
  write_image_saturated(outTexture, result, tex.gid);
}

#endif

#endif
