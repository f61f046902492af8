#ifndef VORANTEL_SHADERS_SHARED_COLOR_HEAD_H
#define VORANTEL_SHADERS_SHARED_COLOR_HEAD_H

// Colour head: the printer's cyan, magenta and yellow filters. Each filter shifts the colour by its
// tint (one minus the filter colour, scaled by the slider); the lightness of the unfiltered colour
// is kept by preserve_exposure through L*a*b* (the way back clamps to [0, 1]); the result is blended
// onto the frame in the given mode. Alpha is the source's.

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/blend.h"
#include "shared/EffectUtils.h"

VRTL_NAMESPACE_BEGIN

// L* of ZVKrgb2lab(rgb) alone, by the same operations (the a* and b* powers are not needed).
VRTL_FUNC float color_head_lightness(float3 rgb)
{
  float r = imp_srgb_to_linear(rgb.x);
  float g = imp_srgb_to_linear(rgb.y);
  float b = imp_srgb_to_linear(rgb.z);
  float y = (21.26f * r + 71.52f * g + 7.22f * b) / kVUD_Cielab_Y;
  return 116.0f * imp_lab_f(y) - 16.0f;
}

VRTL_FUNC float3 color_head(float3 rgb, float yellow, float magenta, float cyan, float compensation,
                            float preserve_exposure, float opacity, int blending)
{
  float3 cyan_c = (1.0f - make_float3(29.0f, 203.0f, 234.0f) / 255.0f) * cyan;
  float3 magenta_c = (1.0f - make_float3(227.0f, 24.0f, 227.0f) / 255.0f) * magenta;
  float3 yellow_c = (1.0f - make_float3(249.0f, 227.0f, 28.0f) / 255.0f) * yellow;
  float3 result = 1.0f - ((1.0f - rgb) - (cyan_c + magenta_c + yellow_c) / 3.0f);
  float3 lab = ZVKrgb2lab(result);
  lab.x = mix(lab.x, color_head_lightness(rgb), preserve_exposure);
  result = mix(result, ZVKlab2rgb(lab), compensation);
  return blend(rgb, result, blending, opacity);
}

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_color_head(texture2d_read_t inTexture, texture2d_write_t outTexture, float yellow,
                                   float magenta, float cyan, float compensation, float preserve_exposure,
                                   float opacity, int blending)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(inTexture, tex.size, tex.gid);
  float3 rgb = color_head(to_float3(c), yellow, magenta, cyan, compensation, preserve_exposure, opacity, blending);
  write_image(outTexture, to_float4(rgb, c.w), tex.gid);
}

#endif

#endif
