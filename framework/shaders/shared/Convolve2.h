#ifndef VORANTEL_SHADERS_SHARED_CONVOLVE2_H
#define VORANTEL_SHADERS_SHARED_CONVOLVE2_H

// One pass of the fast blur: each sample pair merges two neighbouring Gaussian taps into one
// bilinear read at +offset and one at -offset along the direction, around the texel index itself.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_convolve2_line(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                       VRTL_GLOBAL const float* weights, VRTL_GLOBAL const float* offsets, int samples,
                                       float2 direction)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float2 centre = to_float2(tex.gid);
  float4 result = to_float4(0.0f);
  for (int i = 0; i < samples; ++i) {
    float2 d = direction * offsets[i];
    float2 p = centre + d;
    float2 q = centre - d;
    result += weights[i] * (tex2D_bilinear(inTexture, p.x, p.y) + tex2D_bilinear(inTexture, q.x, q.y));
  }
  write_image(outTexture, result, tex.gid);
}

#endif

#endif
