#ifndef VORANTEL_SHADERS_SHARED_CA_REDUCTION_H
#define VORANTEL_SHADERS_SHARED_CA_REDUCTION_H

// Chromatic-aberration reduction kernels.

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/morph_kernels.h"
#include "shared/ColorUtils.h"

#if VRTL_DEVICE_CODE

// One line pass of the saturation average: a* and b* become their mean over the 2 * size + 1
// texels along step, the centre keeps its L* and alpha. Two passes cover the square.
VRTL_KERNEL void kernel_saturation_average(texture2d_read_t source, texture2d_write_t destination, int size,
                                           int2 step)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  int2 centre = morph_centre(tex.gid, tex.size, get_image_size2d(source));
  float4 c = read_image(source, centre);
  // The centre's own conversion serves as the line's middle tap too.
  float3 lab = IMPrgb2lab(to_float3(c));
  float sa = 0.0f;
  float sb = 0.0f;
  float count = 0.0f;
  for (int j = -size; j <= size; ++j) {
    float3 tap = j == 0 ? lab
                        : IMPrgb2lab(to_float3(read_image(source, make_int2(centre.x + j * step.x, centre.y + j * step.y))));
    sa += tap.y;
    sb += tap.z;
    count += 1.0f;
  }
  lab.y = sa / count;
  lab.z = sb / count;
  write_image(destination, to_float4(IMPlab2rgb(lab), c.w), tex.gid);
}

#endif

#endif

#ifndef VORANTEL_SHADERS_SHARED_CA_REDUCTION_EFFECT_H
#define VORANTEL_SHADERS_SHARED_CA_REDUCTION_EFFECT_H

// The fringe mask and the final chroma pull of the chromatic-aberration reduction.

#include "shared/EffectUtils.h"

#if VRTL_DEVICE_CODE

// Red keeps its saturation and value; the weight towards grey grows as 4 x hue, so from a quarter
// turn on (green, blue, purple) the colour is grey.
VRTL_FUNC float4 ca_reduction_color(float4 c, int mask_only)
{
  float4 base = mask_only ? make_float4(0.0f, 0.0f, 0.0f, 1.0f) : c;
  float3 hsv = ZVKrgb2hsv(to_float3(base));
  float lx = clamp(4.0f * hsv.x, 0.0f, 1.0f);
  hsv.x = 0.0f;
  float grey = dot(to_float3(base), make_float3(0.299f, 0.587f, 0.114f));
  float3 rgb = mix(ZVKhsv2rgb(hsv), to_float3(grey), lx);
  return to_float4(rgb, c.w);
}

VRTL_FUNC float ca_reduction_impact(float4 c, float4 path, float amount)
{
  float h = ZVKrgb2hsv(to_float3(c)).x;
  float w = clamp(2.0f * amount * clamp(1.0f - 0.7f * h * h * h, 0.0f, 1.0f), 0.0f, 1.0f);
  return mix(0.0f, fmax(fmax(path.x, path.y), path.z), w);
}

VRTL_KERNEL void kernel_ca_reduction_overlay(texture2d_read_t source, texture2d_write_t destination,
                                             texture2d_read_t ca_path, texture2d_read_t ca_highlights,
                                             float ca_reduction, float ca_details)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 src = sampled_color(source, tex.size, tex.gid);
  float4 path = sampled_color(ca_path, tex.size, tex.gid);
  float4 hl = sampled_color(ca_highlights, tex.size, tex.gid);

  // Edges count only next to highlights.
  float luminance = lum(to_float3(hl));
  float luminance_path = path.x + path.y + path.z;
  float threshold = smoothstep(0.5f, 1.0f, luminance);
  float threshold_invert = mix(0.0f, 1.0f - (threshold - smoothstep(0.0f, 0.2f, 1.0f - luminance)), threshold);
  float p = mix(0.0f, smoothstep(0.2f, 1.0f, luminance_path), threshold_invert);
  path = make_float4(p, p, p, path.w);

  float4 col = ca_reduction_color(src, 0);
  float impact = ca_reduction_impact(src, path, ca_reduction);
  col = mix(src, col, impact);
  float3 rgb = smoothstep(0.0f, 1.0f, (to_float3(src) - to_float3(col)) * (ca_details * 8.0f));
  write_image(destination, to_float4(rgb, src.w), tex.gid);
}

// Pulls Lab a* and b* of masked texels towards the local average; the lightness stays.
VRTL_KERNEL void kernel_ca_reduction(texture2d_read_t source, texture2d_write_t destination, texture2d_read_t ca_path,
                                     texture2d_read_t average_text)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 path = filtered_sampled_color(ca_path, tex.size, tex.gid);
  float4 src = filtered_sampled_color(source, tex.size, tex.gid);
  float m = smoothstep(0.5f, 1.0f, dot(to_float3(path), make_float3(1.1f, 0.8f, 1.1f)));
  float3 lab = ZVKrgb2lab(to_float3(src));
  // Outside the fringe mask (most of a frame) the average weighs 0: its read and conversion are
  // skipped, which leaves a* and b* as they are.
  if (m != 0.0f) {
    float4 avg = filtered_sampled_color(average_text, tex.size, tex.gid);
    float3 lab_avg = ZVKrgb2lab(to_float3(avg));
    lab.y = mix(lab.y, lab_avg.y, m);
    lab.z = mix(lab.z, lab_avg.z, m);
  }
  write_image(destination, to_float4(ZVKlab2rgb(lab), src.w), tex.gid);
}

#endif

#endif
