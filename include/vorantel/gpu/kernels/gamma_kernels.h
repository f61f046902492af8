#ifndef VORANTEL_GPU_KERNELS_GAMMA_KERNELS_H
#define VORANTEL_GPU_KERNELS_GAMMA_KERNELS_H

// kernel_gamma: the gamma stage alone, forward (direction 0) or inverse (1) on rgb, unchanged
// for any other direction, mixed with the input by impact; alpha kept. Nothing launches it.

#include "vorantel/gpu/kernels/stream_gamma.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_gamma(texture2d_read_t source, texture2d_write_t destination, VRTL_GammaParameters params,
                              int direction, float impact)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 in = sampled_color(source, tex.size, tex.gid);
  float3 rgb = to_float3(in);
  float3 result = rgb;
  if (direction == VRTL_Forward) result = apply_gamma_forward(rgb, params);
  if (direction == VRTL_Inverse) result = apply_gamma_inverse(rgb, params);
  rgb = rgb + (result - rgb) * impact;
  write_image(destination, to_float4(rgb, in.w), tex.gid);
}

#endif

#endif
