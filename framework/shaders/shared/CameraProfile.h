#ifndef VORANTEL_SHADERS_SHARED_CAMERA_PROFILE_H
#define VORANTEL_SHADERS_SHARED_CAMERA_PROFILE_H

// Camera profile: the frame mapped through the profile's 3D LUT, read at the colour itself
// (normalised coordinates, linear filter, clamped to the edge; the colour is not clamped first).
// Alpha is the source's.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_vorantel_camera_profile(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                                texture3d_read_t camera_lut)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(inTexture, tex.size, tex.gid);
  float4 lut = read_image(camera_lut, to_float3(c));
  write_image(outTexture, to_float4(to_float3(lut), c.w), tex.gid);
}

#endif

#endif
