#ifndef VORANTEL_SHADERS_SHARED_FILM_EXPAND_H
#define VORANTEL_SHADERS_SHARED_FILM_EXPAND_H

// Film expand: the levels stretched between a black and a white point (all four components,
// clamped to [0, 1]) and blended onto the frame in the given mode with the impact. Equal points
// (30 and 30 are both in range) make a step at the black point instead of dividing by zero.
// Alpha is the source's.

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/blend.h"

VRTL_NAMESPACE_BEGIN

VRTL_FUNC float film_expand_level(float v, float black_point, float white_point)
{
  if (white_point == black_point) return v < black_point ? 0.0f : 1.0f;
  return clamp((v - black_point) / (white_point - black_point), 0.0f, 1.0f);
}

VRTL_FUNC float4 film_expand(float4 in, float black_point, float white_point, float impact, int mode)
{
  float4 stretched = make_float4(film_expand_level(in.x, black_point, white_point),
                                 film_expand_level(in.y, black_point, white_point),
                                 film_expand_level(in.z, black_point, white_point),
                                 film_expand_level(in.w, black_point, white_point));
  float4 out = blend(in, stretched, mode, impact);
  return to_float4(to_float3(out), in.w);
}

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_film_expand(texture2d_read_t source, texture2d_write_t destination, float black_point,
                                    float white_point, float impact, int mode)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 in = sampled_color(source, tex.size, tex.gid);
  write_image(destination, film_expand(in, black_point, white_point, impact, mode), tex.gid);
}

#endif

#endif
