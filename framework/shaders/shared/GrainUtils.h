#ifndef VORANTEL_SHADERS_SHARED_GRAIN_UTILS_H
#define VORANTEL_SHADERS_SHARED_GRAIN_UTILS_H

// The grain functions both grain looks share: the overlay blend and the tone weights that lay the
// grain over the frame, and the gradient noise the grain is made of (a sine hash per lattice corner,
// animated by a per-launch timer, on a lattice that may be rotated).

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/blend.h"
#include "shared/EffectUtils.h"

VRTL_NAMESPACE_BEGIN

// Luma weights of the grain's tone ranges.
VRTL_FUNC float grain_luma(float3 rgb) { return dot(rgb, make_float3(0.2125f, 0.7154f, 0.0721f)); }

VRTL_FUNC float blendOverlay(float base, float blend)
{
  float r = base <= 0.5f ? 2.0f * base * blend : 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
  return clamp(r, 0.0f, 1.0f);
}

VRTL_FUNC float3 blendOverlay(float3 base, float3 blend)
{
  return make_float3(blendOverlay(base.x, blend.x), blendOverlay(base.y, blend.y), blendOverlay(base.z, blend.z));
}

VRTL_FUNC float geforce_pow2(float x) { return x * x; }

// A bell of width 0.2 around the tone centre mu.
VRTL_FUNC float get_grain_opacity(float luma, float mu) { return exp(-0.5f * geforce_pow2((luma - mu) / 0.2f)); }

// Four pseudo-random values in [-1, 1) from one sine hash.
VRTL_FUNC float4 rnm(float2 tc, float timer)
{
  float n = sin(dot(make_float2(tc.x + timer, tc.y + timer), make_float2(12.9898f, 78.233f))) * 43758.5453f;
  return make_float4(fract(n) * 2.0f - 1.0f, fract(n * 1.2154f) * 2.0f - 1.0f, fract(n * 1.3453f) * 2.0f - 1.0f,
                     fract(n * 1.3647f) * 2.0f - 1.0f);
}

VRTL_FUNC float fade(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }

VRTL_FUNC float4 grad4(float j, float4 ip)
{
  float px = (floor(fract(j * ip.x) * 7.0f) * ip.z) - 1.0f;
  float py = (floor(fract(j * ip.y) * 7.0f) * ip.z) - 1.0f;
  float pz = (floor(fract(j * ip.z) * 7.0f) * ip.z) - 1.0f;
  return make_float4(px, py, pz, 1.5f - (fabs(px) + fabs(py) + fabs(pz)));
}

// A random vector from the bit pattern of v, moved by t.
VRTL_FUNC float4 snoise(float t, float4 v)
{
  float r = random(v);
  float q = random(mix(to_float4(r), to_float4(t), to_float4(t) * v));
  return grad4(0.5f, to_float4(q));
}

// Gradient noise at p on a lattice of step unit: one sine-hashed gradient per corner, the eight
// corner values blended with the quintic fade along x, then y, then z.
VRTL_FUNC float pnoise3D(float3 p, float timer, float unit)
{
  float3 pi = unit * floor(p) + 0.5f * unit;
  float3 pf = fract(p);
  // The corner's hash depends on (a, b) only; the z corner moves the second hash's argument.
  float n[8];
  for (int k = 0; k < 4; ++k) {
    float a = (float)(k & 1);
    float b = (float)((k >> 1) & 1);
    float perm = rnm(make_float2(pi.x + a * unit, pi.y + b * unit), timer).w;
    for (int c = 0; c < 2; ++c) {
      float4 r = rnm(make_float2(perm, pi.z + (float)c * unit), timer);
      float3 g = make_float3(r.x, r.y, r.z) * 4.0f - 1.0f;
      n[k + 4 * c] = dot(g, pf - make_float3(a, b, (float)c));
    }
  }
  float fx = fade(pf.x);
  float fy = fade(pf.y);
  float fz = fade(pf.z);
  float x00 = mix(n[0], n[1], fx);
  float x10 = mix(n[2], n[3], fx);
  float x01 = mix(n[4], n[5], fx);
  float x11 = mix(n[6], n[7], fx);
  float y0 = mix(x00, x10, fy);
  float y1 = mix(x01, x11, fy);
  return mix(y0, y1, fz);
}

// tc rotated by angle about the frame centre, in a square coordinate system.
VRTL_FUNC float2 coord_rot(float2 tc, float angle, float width, float height)
{
  float aspect = width / height;
  float x = (tc.x * 2.0f - 1.0f) * aspect;
  float y = tc.y * 2.0f - 1.0f;
  float c = cos(angle);
  float s = sin(angle);
  float rx = x * c - y * s;
  float ry = y * c + x * s;
  return make_float2((rx / aspect) * 0.5f + 0.5f, ry * 0.5f + 0.5f);
}

// The grain laid over rgb per tone range: shadows (on rgb^0.8), midtones, highlights (on rgb - 0.2).
// A negative channel has no real power and takes 0 there.
VRTL_FUNC float3 apply_grain(float3 rgb, float3 grain, float amount, float shadows, float midtones, float highlights)
{
  float luma = grain_luma(rgb);
  float ws = get_grain_opacity(luma, 0.0f);
  float wm = get_grain_opacity(luma, 0.5f);
  float wh = get_grain_opacity(luma, 1.0f);
  float3 dark = make_float3(safe_powf(rgb.x, 0.8f), safe_powf(rgb.y, 0.8f), safe_powf(rgb.z, 0.8f));
  rgb = mix(rgb, blendOverlay(dark, grain), shadows * amount * ws * 2.0f);
  rgb = mix(rgb, blendOverlay(rgb, grain), midtones * amount * wm);
  rgb = mix(rgb, blendOverlay(rgb - 0.2f, grain), highlights * amount * wh * 2.0f);
  return rgb;
}

// x / (n - 1), 0 on an axis of one texel.
VRTL_FUNC float grain_texel_coord(int x, int n) { return n > 1 ? (float)x / (float)(n - 1) : 0.0f; }

VRTL_NAMESPACE_END

#endif
