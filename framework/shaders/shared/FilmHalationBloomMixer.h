#ifndef VORANTEL_SHADERS_SHARED_FILM_HALATION_BLOOM_MIXER_H
#define VORANTEL_SHADERS_SHARED_FILM_HALATION_BLOOM_MIXER_H

// Halation and bloom run side by side and combined: H is the frame with halation, B the bloom glow
// alone, in the source. Mask views show a contribution alone: halation's as H - in, bloom's as B.
// Nothing is clamped, so a halation mask view shows what the blue compensation took away as a
// negative blue. Alpha is the source's.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_halation_bloom_mixer(texture2d_read_t source, texture2d_write_t destination,
                                             texture2d_read_t bloom_source, texture2d_read_t halation_source,
                                             VRTL_Flag bloom_enabled, VRTL_Flag halation_enabled,
                                             VRTL_Flag bloom_mask_mode, VRTL_Flag halation_mask_mode)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 source_color = sampled_color(source, tex.size, tex.gid);
  float3 in = to_float3(source_color);
  float3 r = in;
  if (halation_enabled) {
    float3 h = to_float3(sampled_color(halation_source, tex.size, tex.gid));
    float3 halation = h;
    if (halation_mask_mode) halation = h - in;
    if (bloom_enabled) {
      float3 b = to_float3(sampled_color(bloom_source, tex.size, tex.gid));
      if (halation_mask_mode && bloom_mask_mode)
        r = fmax(halation, b);
      else if (bloom_mask_mode)
        r = b;
      else if (halation_mask_mode)
        r = halation;
      else
        r = halation + b;
    } else {
      r = halation;
    }
  } else if (bloom_enabled) {
    float3 b = to_float3(sampled_color(bloom_source, tex.size, tex.gid));
    r = in + b;
    if (bloom_mask_mode) r = b;
  }
  write_image(destination, to_float4(r, source_color.w), tex.gid);
}

#endif

#endif
