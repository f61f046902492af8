#ifndef VORANTEL_SHADERS_SHARED_COLOR_CHECKER_H
#define VORANTEL_SHADERS_SHARED_COLOR_CHECKER_H

// "kernel_color_checker": fills the destination with rows x cols patches of the L*a*b* triples in
// color_map (row-major, table row 0 at the top of the picture), converted to sRGB-encoded values
// in [0, 1] with alpha 1. Texture row 0 maps to table row `rows`, past the table: that single
// bottom line is opaque black. inTexture keeps the image-kernel argument layout; it is not read.

#include "vorantel/gpu/kernels/common.h"
#include "shared/ColorUtils.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_color_checker(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                      VRTL_GLOBAL const float* color_map, int rows, int cols)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float u = (float)tex.gid.x / (float)tex.size.x;
  float v = (float)tex.gid.y / (float)tex.size.y;
  int column = (int)floor(u * (float)cols);
  int row = (int)floor((1.0f - v) * (float)rows);
  int index = row * cols + column;
  float4 color = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
  if (index < rows * cols) {
    float3 lab = make_float3(color_map[index * 3], color_map[index * 3 + 1], color_map[index * 3 + 2]);
    color = to_float4(IMPlab2rgb(lab), 1.0f);
  }
  write_image(outTexture, color, tex.gid);
}

#endif

#endif
