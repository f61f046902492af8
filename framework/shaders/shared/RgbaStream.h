#ifndef VORANTEL_SHADERS_SHARED_RGBA_STREAM_H
#define VORANTEL_SHADERS_SHARED_RGBA_STREAM_H

// Frames between packed float RGBA buffers (16 bytes a pixel, rows unpadded, no flip) and 2D
// textures of any pixel format; the write converts (saturating to the half range for half-float
// textures), the read is unfiltered.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_buffer_to_texture(VRTL_GLOBAL const float* p_Input, texture2d_write_t destination)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  int index = ((tex.gid.y * tex.size.x) + tex.gid.x) * 4;
  float4 colour = make_float4(p_Input[index], p_Input[index + 1], p_Input[index + 2], p_Input[index + 3]);
  write_image_saturated(destination, colour, tex.gid);
}

VRTL_KERNEL void kernel_texture_to_buffer(texture2d_read_t source, VRTL_GLOBAL float* p_Output)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(source));
  if (!get_texel_boundary(tex)) return;
  int index = ((tex.gid.y * tex.size.x) + tex.gid.x) * 4;
  float4 colour = read_image(source, tex.gid);
  p_Output[index] = colour.x;
  p_Output[index + 1] = colour.y;
  p_Output[index + 2] = colour.z;
  p_Output[index + 3] = colour.w;
}

#endif

#endif
