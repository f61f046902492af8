#ifndef VORANTEL_SHADERS_SHARED_CAMERA_EXPOSURE_COMP_H
#define VORANTEL_SHADERS_SHARED_CAMERA_EXPOSURE_COMP_H

// Camera exposure compensation: the frame scaled by a power of two (the exposure in stops) and
// clamped to [0, 1]; alpha is the source's.

#include "vorantel/gpu/kernels/common.h"

VRTL_NAMESPACE_BEGIN

VRTL_FUNC float3 camera_exposure_comp(float3 rgb, float exposure)
{
  return clamp(rgb * exp2(exposure), 0.0f, 1.0f);
}

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_vorantel_camera_exposure_comp(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                                      float exposure)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(inTexture, tex.size, tex.gid);
  write_image(outTexture, to_float4(camera_exposure_comp(to_float3(c), exposure), c.w), tex.gid);
}

#endif

#endif
