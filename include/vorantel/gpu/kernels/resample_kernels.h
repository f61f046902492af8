#ifndef VORANTEL_GPU_KERNELS_RESAMPLE_KERNELS_H
#define VORANTEL_GPU_KERNELS_RESAMPLE_KERNELS_H

// Resample the source to the destination's size, corners on corners. These filter even when the
// sizes are equal (bicubic then smooths, box averages 3 x 3). A half-float destination keeps finite
// values finite: the reductions into rgba16float intermediates meet frames beyond the half range.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_bilinear(texture2d_read_t source, texture2d_write_t destination)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float2 c = resample_coords(tex.gid, tex.size, get_image_size2d(source));
  write_image_saturated(destination, tex2D_bilinear(source, c.x, c.y), tex.gid);
}

VRTL_KERNEL void kernel_bicubic(texture2d_read_t source, texture2d_write_t destination)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float2 c = resample_coords(tex.gid, tex.size, get_image_size2d(source));
  write_image_saturated(destination, tex2D_bicubic(source, c.x, c.y), tex.gid);
}

VRTL_KERNEL void kernel_box_average(texture2d_read_t source, texture2d_write_t destination)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float2 c = resample_coords(tex.gid, tex.size, get_image_size2d(source));
  write_image_saturated(destination, tex2D_box_average(source, c.x, c.y), tex.gid);
}

#endif

#endif
