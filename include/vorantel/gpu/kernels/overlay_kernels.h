#ifndef VORANTEL_GPU_KERNELS_OVERLAY_KERNELS_H
#define VORANTEL_GPU_KERNELS_OVERLAY_KERNELS_H

// "kernel_overlay_image": composites a picture already resampled to its fitted size over the
// source. The picture's texel (0, 0) sits at the destination texel `offset` (truncated toward
// zero); outside the picture the overlay is transparent. A flip reads column (width - c.x) or row
// (height - c.y): a flipped coordinate equal to the size reflects onto the last column or row, so
// the picture's first column (row) is never shown. The picture is laid on the source by its own
// alpha, then blended over it in normal mode with the opacity (which clamps to [0, 1]).

#include "vorantel/gpu/kernels/blend.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_overlay_image(texture2d_read_t source, texture2d_write_t destination,
                                      texture2d_read_t overlay, float opacity, VRTL_Flag is_h_flipped,
                                      VRTL_Flag is_v_flipped, float2 offset)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 base = sampled_color(source, tex.size, tex.gid);
  int2 size = get_image_size2d(overlay);
  int2 c = make_int2(tex.gid.x - (int)offset.x, tex.gid.y - (int)offset.y);
  float4 over = to_float4(0.0f);
  if (c.x >= 0 && c.x < size.x && c.y >= 0 && c.y < size.y) {
    if (is_h_flipped) c.x = size.x - c.x;
    if (is_v_flipped) c.y = size.y - c.y;
    over = read_image(overlay, c);
  }
  float4 r = mix(base, over, over.w);
  write_image(destination, blend(base, r, VRTL_Normal, opacity), tex.gid);
}

#endif

#endif
