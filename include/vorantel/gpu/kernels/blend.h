#ifndef VORANTEL_GPU_KERNELS_BLEND_H
#define VORANTEL_GPU_KERNELS_BLEND_H

// The blending modes (VRTL_BlendingMode) and the functions they are made of. Colours are
// unclamped float4 (rgb and alpha); an opacity weights rgb per component, clamped to [0, 1],
// while the alpha is always the mode's own. Host code compiles these too.

#include "vorantel/gpu/kernels/common.h"

VRTL_NAMESPACE_BEGIN

VRTL_FUNC float min_component(float2 v) { return fmin(v.x, v.y); }
VRTL_FUNC float min_component(float3 v) { return fmin(fmin(v.x, v.y), v.z); }
VRTL_FUNC float min_component(float4 v) { return fmin(fmin(v.x, v.y), fmin(v.z, v.w)); }
VRTL_FUNC float max_component(float2 v) { return fmax(v.x, v.y); }
VRTL_FUNC float max_component(float3 v) { return fmax(fmax(v.x, v.y), v.z); }
VRTL_FUNC float max_component(float4 v) { return fmax(fmax(v.x, v.y), fmax(v.z, v.w)); }

// Pulls a colour back into [0, 1] along the line to its own luma (below 0 first, then above 1),
// with the extremes taken once from the input. A grey outside [0, 1] has no line to pull along
// (the divisor is 0): it goes to 0 or 1, where the pull takes a grey whose luma rounds off its
// components, instead of 0 / 0.
VRTL_FUNC float3 clipcolor(float3 c)
{
  float l = lum(c);
  float n = min_component(c);
  float x = max_component(c);
  if (n < 0.0f) c = l > n ? l + (c - l) * l / (l - n) : to_float3(0.0f);
  if (x > 1.0f) c = x > l ? l + (c - l) * (1.0f - l) / (x - l) : to_float3(1.0f);
  return c;
}

VRTL_FUNC float3 setlum(float3 c, float l) { return clipcolor(c + (l - lum(c))); }

VRTL_FUNC float4 blend_normal(float4 b, float4 o)
{
  float a = o.w + b.w * (1.0f - o.w);
  float d = a > 0.0f ? a : a + 1.0f;
  float3 rgb = (to_float3(o) * o.w + to_float3(b) * b.w * (1.0f - o.w)) / d;
  return clamp(to_float4(rgb, a), 0.0f, 1.0f);
}

VRTL_FUNC float4 blend_luminosity(float4 b, float4 o)
{
  float3 rgb = to_float3(b) * (1.0f - o.w) + setlum(to_float3(b), lum(to_float3(o))) * o.w;
  return to_float4(rgb, b.w);
}

VRTL_FUNC float4 blend_color(float4 b, float4 o)
{
  float3 rgb = to_float3(b) * (1.0f - o.w) + setlum(to_float3(o), lum(to_float3(b))) * o.w;
  return to_float4(rgb, b.w);
}

// The W3C overlay operator on premultiplied values.
VRTL_FUNC float blend_overlay_channel(float b, float o, float ba, float oa)
{
  if (2.0f * b < ba) return 2.0f * o * b + o * (1.0f - ba) + b * (1.0f - oa);
  return oa * ba - 2.0f * (ba - b) * (oa - o) + o * (1.0f - ba) + b * (1.0f - oa);
}

VRTL_FUNC float4 blend_overlay(float4 b, float4 o)
{
  return make_float4(blend_overlay_channel(b.x, o.x, b.w, o.w), blend_overlay_channel(b.y, o.y, b.w, o.w),
                     blend_overlay_channel(b.z, o.z, b.w, o.w), 1.0f);
}

VRTL_FUNC float4 blend_add(float4 b, float4 o)
{
  float3 rgb = mix(to_float3(b), clamp(to_float3(b) + to_float3(o), 0.0f, 1.0f), o.w);
  return clamp(to_float4(rgb, 1.0f), 0.0f, 1.0f);
}

VRTL_FUNC float4 blend_subtract(float4 b, float4 o)
{
  float3 rgb = mix(to_float3(b), clamp(to_float3(b) - to_float3(o), 0.0f, 1.0f), o.w);
  return clamp(to_float4(rgb, 1.0f), 0.0f, 1.0f);
}

// mode is a VRTL_BlendingMode; an unknown mode yields the overlay colour with the opacity's alpha.
VRTL_FUNC float4 blend(float4 base, float4 overlay, int mode, float4 opacity)
{
  float3 k = clamp(to_float3(opacity), 0.0f, 1.0f);
  float4 o = to_float4(to_float3(overlay), opacity.w);
  float4 r;
  switch (mode) {
    case VRTL_Normal: r = blend_normal(base, o); break;
    case VRTL_Luminosity: r = blend_luminosity(base, o); break;
    case VRTL_Color: r = blend_color(base, o); break;
    case VRTL_Mix: r = mix(base, overlay, opacity.w); break;
    case VRTL_Overlay: r = blend_overlay(base, o); break;
    case VRTL_Min: r = mix(base, fmin(overlay, base), opacity.w); break;
    case VRTL_Max: r = mix(base, fmax(overlay, base), opacity.w); break;
    case VRTL_Add: r = blend_add(base, o); break;
    case VRTL_Subtract: r = blend_subtract(base, o); break;
    default: r = o; break;
  }
  float3 rgb = to_float3(base) + (to_float3(r) - to_float3(base)) * k;
  return to_float4(rgb, r.w);
}

VRTL_FUNC float4 blend(float4 base, float4 overlay, int mode, float opacity)
{
  return blend(base, overlay, mode, to_float4(opacity));
}

VRTL_FUNC float3 blend(float3 base, float3 overlay, int mode, float opacity)
{
  return to_float3(blend(to_float4(base, 1.0f), to_float4(overlay, 1.0f), mode, to_float4(opacity)));
}

VRTL_NAMESPACE_END

#endif
