#ifndef VORANTEL_SHADERS_SHARED_FILM_SATURATION_H
#define VORANTEL_SHADERS_SHARED_FILM_SATURATION_H

// Film saturation: the frame laid over its own grey (Rec. 601 weights) in the Normal mode with the
// saturation as opacity. The saturation acts twice (overlay alpha and final mix), so 0.5 keeps a
// quarter of the colourfulness. The output alpha is the blend's, 1 for every input.

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/blend.h"

VRTL_NAMESPACE_BEGIN

VRTL_FUNC float4 film_saturation(float4 in, float level, float saturation)
{
  float grey = dot(to_float3(in), kVUD_Y_YCbCr_factor);
  float4 colour = to_float4(mix(to_float3(grey), to_float3(in), level), 1.0f);
  return blend(colour, in, VRTL_Normal, saturation);
}

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_film_saturation(texture2d_read_t source, texture2d_write_t destination, float level,
                                        float saturation)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  write_image(destination, film_saturation(sampled_color(source, tex.size, tex.gid), level, saturation), tex.gid);
}

#endif

#endif
