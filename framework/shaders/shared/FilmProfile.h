#ifndef VORANTEL_SHADERS_SHARED_FILM_PROFILE_H
#define VORANTEL_SHADERS_SHARED_FILM_PROFILE_H

// Film and print-media profiles: three 3D LUTs (under-, normal and over-exposure) read at the
// colour, the normal one blended towards the under or over one by the ISO index (mixing_opacity
// exp(-0.5 (2 iso)^2) comes from the host), optionally inside a tone compression (0.9/0.1 before,
// a cubic after) and followed by the paper compensation cubic, then mixed with the frame by the
// opacity. The cubics are plain products and keep the sign of negative values. Alpha is the frame's.

#include "vorantel/gpu/kernels/common.h"

VRTL_NAMESPACE_BEGIN

// The colour the LUTs are read at.
VRTL_FUNC float3 film_profile_precompress(float3 in, bool compression_enabled, float compression_impact)
{
  if (!compression_enabled) return in;
  return mix(in, 0.9f * in + 0.1f, compression_impact);
}

// The normal LUT's colour and the one of the side the ISO index points to (under at or below 0,
// else over) combined and finished into the output colour.
VRTL_FUNC float3 film_profile_finish(float3 in, float3 normal, float3 side, float opacity, float mixing_opacity,
                                     bool compression_enabled, float compression_impact, bool compensate_paper)
{
  float inverse = 1.0f - mixing_opacity;
  float3 result = mix(normal, side, inverse);
  if (compensate_paper)
    result = 1.004f * result * result * result - 1.52f * result * result + 1.506f * result - 0.0004737f;
  float3 color = mix(in, result, opacity);
  if (compensate_paper) color = clamp(color, 0.0f, 1.0f);
  if (compression_enabled) {
    float3 curve = -0.4416f * color * color * color + 0.9426f * color * color + 0.4978f * color - 0.0003523f;
    color = mix(color, curve, compression_impact);
  }
  return color;
}

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_vorantel_film_profile(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                              texture3d_read_t under, texture3d_read_t normal, texture3d_read_t over,
                                              float opacity, float iso_index, float mixing_opacity,
                                              VRTL_Flag compression_enabled, float compression_impact,
                                              VRTL_Flag compensate_paper)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(inTexture, tex.size, tex.gid);
  float3 in = to_float3(c);
  bool compression = compression_enabled ? true : false;
  float3 rgb = film_profile_precompress(in, compression, compression_impact);
  // Only the side the index points to is read: the other one has no weight.
  float4 side;
  if (iso_index <= 0.0f)
    side = read_image(under, rgb);
  else
    side = read_image(over, rgb);
  float3 color = film_profile_finish(in, to_float3(read_image(normal, rgb)), to_float3(side), opacity, mixing_opacity,
                                     compression, compression_impact, compensate_paper ? true : false);
  write_image(outTexture, to_float4(color, c.w), tex.gid);
}

#endif

#endif
