#ifndef VORANTEL_SHADERS_SHARED_VIGNETTE_H
#define VORANTEL_SHADERS_SHARED_VIGNETTE_H

// Vignette: beyond a start distance from the centre the exposure moves, through a smooth step, to
// exposure stops at the end distance. Distances are measured in frame widths (a circle at ratio
// 0); a negative ratio stretches the shape vertically, a positive one horizontally. A start equal
// to the end (feather 0) is a plain step. The result is laid over the frame with the opacity.

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/blend.h"
#include "shared/EffectUtils.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_vignette(texture2d_read_t source, texture2d_write_t destination, float2 center_point,
                                 float start_point, float end_point, float exposure, float ratio, float opacity)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 in = sampled_color(source, tex.size, tex.gid);
  float w = (float)tex.size.x;
  float h = (float)tex.size.y;
  float scale = h / w;
  float2 coords = make_float2((float)tex.gid.x / w, (float)tex.gid.y / h);
  float2 rratio = make_float2(1.0f + ratio, scale);
  if (ratio < 0.0f) rratio = make_float2(1.0f, scale * (1.0f - ratio));
  float start = start_point * scale;
  float end = end_point * scale;
  coords = coords * rratio;
  float2 centre = center_point * rratio;
  float percent = safe_smoothstep(start, end, distance(coords, centre));
  float3 rgb = mix(to_float3(in), to_float3(in) * exp2(exposure), percent);
  write_image(destination, blend(in, to_float4(rgb, in.w), VRTL_Normal, opacity), tex.gid);
}

#endif

#endif
