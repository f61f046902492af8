#ifndef VORANTEL_SHADERS_SHARED_CA_REDUCTION_H
#define VORANTEL_SHADERS_SHARED_CA_REDUCTION_H

// Chromatic-aberration reduction kernels.

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/morph_kernels.h"
#include "shared/ColorUtils.h"

#if VRTL_DEVICE_CODE

// One line pass of the saturation average: a* and b* become their mean over the 2 * size + 1
// texels along step, the centre keeps its L* and alpha. Two passes cover the square.
VRTL_KERNEL void kernel_saturation_average(texture2d_read_t source, texture2d_write_t destination, int size,
                                           int2 step)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  int2 centre = morph_centre(tex.gid, tex.size, get_image_size2d(source));
  float4 c = read_image(source, centre);
  float sa = 0.0f;
  float sb = 0.0f;
  float count = 0.0f;
  for (int j = -size; j <= size; ++j) {
    float3 lab = IMPrgb2lab(to_float3(read_image(source, make_int2(centre.x + j * step.x, centre.y + j * step.y))));
    sa += lab.y;
    sb += lab.z;
    count += 1.0f;
  }
  float3 lab = IMPrgb2lab(to_float3(c));
  lab.y = sa / count;
  lab.z = sb / count;
  write_image(destination, to_float4(IMPlab2rgb(lab), c.w), tex.gid);
}

#endif

#endif
