#ifndef VORANTEL_GPU_KERNELS_STD_KERNELS_H
#define VORANTEL_GPU_KERNELS_STD_KERNELS_H

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

// Copies the source into the destination; bilinear when the sizes differ. A half-float
// destination keeps finite values finite (the reductions into rgba16float intermediates).
VRTL_KERNEL void kernel_vorantel_pass(texture2d_read_t source, texture2d_write_t destination)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  write_image_saturated(destination, sampled_color(source, tex.size, tex.gid), tex.gid);
}

#endif

#endif
