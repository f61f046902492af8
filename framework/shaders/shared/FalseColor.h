#ifndef VORANTEL_SHADERS_SHARED_FALSE_COLOR_H
#define VORANTEL_SHADERS_SHARED_FALSE_COLOR_H

// False colours: every pixel replaced by the palette colour of its luminance band, levels bands
// from black to white; alpha kept. A luminance below 0 or not a number is band 0, one of 1 or
// more (infinity included) the last band.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_falseColor(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                   VRTL_GLOBAL const float* color_map, int levels)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(inTexture, tex.size, tex.gid);
  // Summed from blue: in float the three weights then add up to exactly 1, so white is the last band
  // (red first gives 0.99999994).
  float luminance = 0.2125f * c.x + (0.7154f * c.y + 0.0721f * c.z);
  float band = luminance * (float)(levels - 1);
  int index = 0;
  if (band >= (float)(levels - 1))
    index = levels - 1;
  else if (band >= 0.0f)
    index = (int)band;
  write_image(outTexture,
              make_float4(color_map[3 * index], color_map[3 * index + 1], color_map[3 * index + 2], c.w), tex.gid);
}

#endif

#endif
