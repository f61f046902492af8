#ifndef VORANTEL_SHADERS_SHARED_OUTPUT_BLEND_H
#define VORANTEL_SHADERS_SHARED_OUTPUT_BLEND_H

// "kernel_vorantel_output_blend": mixes the processed image (inTexture) back with the
// unprocessed one (source) by an unclamped opacity; the alpha is the unprocessed image's.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_vorantel_output_blend(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                              texture2d_read_t source, float opacity)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float4 in = sampled_color(inTexture, tex.size, tex.gid);
  float4 src = sampled_color(source, tex.size, tex.gid);
  // src + (in - src) * opacity, weighted so that opacity 1 and 0 return either image exactly.
  float3 rgb = to_float3(in) * opacity + to_float3(src) * (1.0f - opacity);
  write_image(outTexture, to_float4(rgb, src.w), tex.gid);
}

#endif

#endif
