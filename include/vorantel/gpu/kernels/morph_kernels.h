#ifndef VORANTEL_GPU_KERNELS_MORPH_KERNELS_H
#define VORANTEL_GPU_KERNELS_MORPH_KERNELS_H

// Grey-scale dilation and erosion along one line (step (1, 0) or (0, 1)) of 2 * size + 1 texels;
// a square neighbourhood is a horizontal pass followed by a vertical one. The start colours take
// part in the extremum: dilation never goes below 0, erosion never above 1.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

// The source texel under destination texel gid: gid / (dst - 1) * src, truncated (for equal sizes
// the texel itself, the last one mapping one past the edge, which the reflected read brings back).
// A destination axis of one texel reads the source's first texel.
VRTL_FUNC int2 morph_centre(int2 gid, int2 destination, int2 source)
{
  float fx = destination.x > 1 ? (float)gid.x / (float)(destination.x - 1) : 0.0f;
  float fy = destination.y > 1 ? (float)gid.y / (float)(destination.y - 1) : 0.0f;
  return make_int2((int)(fx * (float)source.x), (int)(fy * (float)source.y));
}

VRTL_KERNEL void kernel_dilate(texture2d_read_t source, texture2d_write_t destination, int size, int2 step)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  int2 centre = morph_centre(tex.gid, tex.size, get_image_size2d(source));
  float4 colour = to_float4(0.0f);
  for (int j = -size; j <= size; ++j)
    colour = fmax(colour, read_image(source, make_int2(centre.x + j * step.x, centre.y + j * step.y)));
  write_image(destination, colour, tex.gid);
}

VRTL_KERNEL void kernel_erode(texture2d_read_t source, texture2d_write_t destination, int size, int2 step)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  int2 centre = morph_centre(tex.gid, tex.size, get_image_size2d(source));
  float4 colour = to_float4(1.0f);
  for (int j = -size; j <= size; ++j)
    colour = fmin(colour, read_image(source, make_int2(centre.x + j * step.x, centre.y + j * step.y)));
  write_image(destination, colour, tex.gid);
}

#endif

#endif
