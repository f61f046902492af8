#ifndef VORANTEL_GPU_KERNELS_BLEND_KERNELS_H
#define VORANTEL_GPU_KERNELS_BLEND_KERNELS_H

// "kernel_blend": blends an overlay over the source with an opacity, an optional mask and a
// blending mode; both inputs are resampled to the destination with the chosen interpolation.
// "kernel_grid": a 12 x 12 checkerboard test pattern (no host class launches it).

#include "vorantel/gpu/kernels/blend.h"

#if VRTL_DEVICE_CODE

// int_mode is a VRTL_InterpolationMode; an unknown value samples bilinearly.
VRTL_FUNC float4 blend_sampled_color(texture2d_read_t image, int2 size, int2 gid, int int_mode)
{
  if (int_mode == VRTL_Bicubic) return bicubic_sampled_color(image, size, gid);
  if (int_mode == VRTL_BoxAverage) return box_average_sampled_color(image, size, gid);
  return sampled_color(image, size, gid);
}

VRTL_KERNEL void kernel_blend(texture2d_read_t source, texture2d_write_t destination, texture2d_read_t overlay,
                              VRTL_Flag has_mask, float opacity, int mode, int int_mode, texture2d_read_t mask)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 base = blend_sampled_color(source, tex.size, tex.gid, int_mode);
  float4 over = blend_sampled_color(overlay, tex.size, tex.gid, int_mode);
  float4 m = to_float4(opacity);
  if (has_mask) m = bicubic_sampled_color(mask, tex.size, tex.gid) * opacity;
  over = mix(base, over, over.w);
  write_image(destination, blend(base, over, mode, m), tex.gid);
}

// Cell (i, j) = (floor(12 x / w), floor(12 y / h)) is opaque white when i + j is even, opaque black
// otherwise; `levels` holds the source place of the image-kernel layout and is not read.
VRTL_KERNEL void kernel_grid(texture2d_read_t levels, texture2d_write_t destination)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  int i = tex.gid.x * 12 / tex.size.x;
  int j = tex.gid.y * 12 / tex.size.y;
  float level = ((i + j) % 2 == 0) ? 1.0f : 0.0f;
  write_image(destination, make_float4(level, level, level, 1.0f), tex.gid);
}

#endif

#endif
