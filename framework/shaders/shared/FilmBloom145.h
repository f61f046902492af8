#ifndef VORANTEL_SHADERS_SHARED_FILM_BLOOM_145_H
#define VORANTEL_SHADERS_SHARED_FILM_BLOOM_145_H

// Bloom: the emitter passes at the working resolution (threshold, inverse mask, brightness, the
// inverse-mask weighting), the edge-mask weighting and the full-resolution glow blender. The
// kernel names are bound as they stand, "kernel_glowReveresedEdges" included.

#include "vorantel/gpu/kernels/common.h"
#include "shared/EffectUtils.h"

#if VRTL_DEVICE_CODE

// Texels at or above the luma threshold keep their value; the others lose falloff of it.
VRTL_KERNEL void kernel_glowUpperThreshold(texture2d_read_t source, texture2d_write_t destination, float upper,
                                           float falloff)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(source, tex.size, tex.gid);
  float s = lum(to_float3(c)) >= upper ? 1.0f : 0.0f;
  float factor = mix(clamp(4.0f * s, 0.0f, 1.0f), 1.0f, 1.0f - falloff);
  write_image(destination, to_float4(to_float3(c) * factor, c.w), tex.gid);
}

// The colour inverted (or passed through), alpha kept.
VRTL_KERNEL void kernel_glowReveresedEdges(texture2d_read_t source, texture2d_write_t destination,
                                           VRTL_Flag is_inverse)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(source, tex.size, tex.gid);
  if (is_inverse) c = to_float4(to_float3(1.0f) - to_float3(c), c.w);
  write_image(destination, c, tex.gid);
}

// The colour times 2^level.
VRTL_KERNEL void kernel_glowBrightness(texture2d_read_t blured, texture2d_write_t destination, float level)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(blured, tex.size, tex.gid);
  write_image(destination, to_float4(to_float3(c) * exp2(level), c.w), tex.gid);
}

// The glow weighted by the luma of the inverted, widely blurred glow.
VRTL_KERNEL void kernel_glowBlendInverseMask(texture2d_read_t blured, texture2d_write_t destination,
                                             texture2d_read_t inverse)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 b = sampled_color(blured, tex.size, tex.gid);
  float4 i = sampled_color(inverse, tex.size, tex.gid);
  float opacity = lum(clamp(to_float3(i), 0.0f, 1.0f));
  write_image(destination, to_float4(to_float3(b) * opacity, b.w), tex.gid);
}

// The glow weighted by the edge mask (the larger of its two gradient energies, unclamped).
VRTL_KERNEL void kernel_glowMaskBlender(texture2d_read_t blured, texture2d_write_t destination, texture2d_read_t mask)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 b = sampled_color(blured, tex.size, tex.gid);
  float4 m = sampled_color(mask, tex.size, tex.gid);
  write_image(destination, to_float4(to_float3(b) * fmax(m.x, m.y), b.w), tex.gid);
}

// The blurred glow added onto the full-resolution frame, kept off its lightest parts by
// lights_mask_level. The added light is clamped to 0..1 and desaturated by saturation; mask view
// writes it alone. The fourth root of a negative luminance is taken as 0.
VRTL_KERNEL void kernel_glowBlender(texture2d_read_t blured, texture2d_write_t destination, texture2d_read_t source,
                                    texture2d_read_t mask, VRTL_Flag mode, float lights_mask_level, float impact,
                                    float saturation)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 source_color = sampled_color(source, tex.size, tex.gid);
  float3 in = to_float3(source_color);
  float3 b = to_float3(sampled_color(blured, tex.size, tex.gid));
  float4 m = sampled_color(mask, tex.size, tex.gid);
  float luma = lum(in);

  float mask_opacity = clamp(fmax(m.x, m.y), 0.0f, 1.0f);
  float luma_mask = clamp(1.0f - mix(0.0f, safe_powf(luma, 0.25f), lights_mask_level), 0.0f, 1.0f);
  float3 glow = fmax(b * mask_opacity * luma_mask, b);

  float3 r = in + glow;
  r = mix(in, fmax(in, r), luma_mask);
  r = mix(in, r, impact);

  r = clamp(r - in, 0.0f, 1.0f);
  float grey = dot(r, make_float3(0.299f, 0.587f, 0.114f));
  r = mix(to_float3(grey), r, saturation);
  if (!mode) r = r + in;
  write_image(destination, to_float4(r, source_color.w), tex.gid);
}

#endif

#endif
