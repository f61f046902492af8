#ifndef VORANTEL_SHADERS_SHARED_EFFECT_UTILS_H
#define VORANTEL_SHADERS_SHARED_EFFECT_UTILS_H

// Helpers shared by the effect kernels: colour-space conversions (HSV, Lab, LCh, the Rec.709,
// Rec.2020 and sRGB curves), small matrix products, and the safe forms of pow and smoothstep that
// keep NaN and infinity out of an effect for finite input. Pure functions, compiled for the host
// too so that tests can call them.

#include "vorantel/gpu/kernels/common.h"
#include "shared/ColorUtils.h"

VRTL_NAMESPACE_BEGIN

/* ---- safe forms ------------------------------------------------------------------------------- */

// A negative base has no real non-integer power: it is taken as 0, and a base of 0 gives 0 (1 for
// the exponent 0). Both sides are computed and one is selected, so the devices can vectorise it.
VRTL_FUNC float safe_powf(float base, float exponent)
{
  float p = exp2(exponent * log2(fmax(base, 1.0e-30f)));
  return base > 0.0f ? p : (exponent == 0.0f ? 1.0f : 0.0f);
}

// The Hermite step; with equal edges (where it would divide 0 by 0) a plain step at the edge.
VRTL_FUNC float safe_smoothstep(float e0, float e1, float x)
{
  if (e0 == e1) return x < e0 ? 0.0f : 1.0f;
  return smoothstep(e0, e1, x);
}

VRTL_FUNC float4 safe_smoothstep(float e0, float e1, float4 x)
{
  return make_float4(safe_smoothstep(e0, e1, x.x), safe_smoothstep(e0, e1, x.y), safe_smoothstep(e0, e1, x.z),
                     safe_smoothstep(e0, e1, x.w));
}

/* ---- matrices --------------------------------------------------------------------------------- */

// The float4 holds the rows (x, y) and (z, w).
VRTL_FUNC float2 mat2x2_mul_vec2(float4 m, float2 v)
{
  return make_float2(m.x * v.x + m.y * v.y, m.z * v.x + m.w * v.y);
}

// Both argument orders give the matrix times the column vector.
VRTL_FUNC float3 mat3x3_mul_vec3(float3x3 m, float3 v) { return matrix_mul(m, v); }
VRTL_FUNC float3 mat3x3_mul_vec3(float3 v, float3x3 m) { return matrix_mul(m, v); }

/* ---- RGB, XYZ, Lab, LCh ------------------------------------------------------------------------ */

// sRGB-encoded RGB to XYZ with Y in 0..100.
VRTL_FUNC float3 ZVKrgb_2_XYZ(float3 rgb)
{
  float r = imp_srgb_to_linear(rgb.x);
  float g = imp_srgb_to_linear(rgb.y);
  float b = imp_srgb_to_linear(rgb.z);
  return make_float3(41.24f * r + 35.76f * g + 18.05f * b, 21.26f * r + 71.52f * g + 7.22f * b,
                     1.93f * r + 11.92f * g + 95.05f * b);
}

// XYZ (Y in 0..100) to sRGB-encoded RGB, clamped to 0..1.
VRTL_FUNC float3 ZVKXYZ_2_rgb(float3 xyz)
{
  float x = xyz.x / 100.0f;
  float y = xyz.y / 100.0f;
  float z = xyz.z / 100.0f;
  float r = 3.2406f * x - 1.5372f * y - 0.4986f * z;
  float g = -0.9689f * x + 1.8758f * y + 0.0415f * z;
  float b = 0.0557f * x - 0.2040f * y + 1.0570f * z;
  return make_float3(clamp(imp_linear_to_srgb(r), 0.0f, 1.0f), clamp(imp_linear_to_srgb(g), 0.0f, 1.0f),
                     clamp(imp_linear_to_srgb(b), 0.0f, 1.0f));
}

VRTL_FUNC float3 ZVKXYZ_2_Lab(float3 xyz)
{
  float fx = imp_lab_f(xyz.x / kVUD_Cielab_X);
  float fy = imp_lab_f(xyz.y / kVUD_Cielab_Y);
  float fz = imp_lab_f(xyz.z / kVUD_Cielab_Z);
  return make_float3(116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz));
}

VRTL_FUNC float3 ZVKLab_2_XYZ(float3 lab)
{
  float fy = (lab.x + 16.0f) / 116.0f;
  float fx = lab.y / 500.0f + fy;
  float fz = fy - lab.z / 200.0f;
  return make_float3(imp_lab_f_inverse(fx) * kVUD_Cielab_X, imp_lab_f_inverse(fy) * kVUD_Cielab_Y,
                     imp_lab_f_inverse(fz) * kVUD_Cielab_Z);
}

// The same conversions as the generic kernels' Lab helpers, so effects and the saturation average agree.
VRTL_FUNC float3 ZVKrgb2lab(float3 rgb) { return IMPrgb2lab(rgb); }
VRTL_FUNC float3 ZVKlab2rgb(float3 lab) { return IMPlab2rgb(lab); }

// (L, chroma, hue in degrees); a hue of 0 is reported as 360.
VRTL_FUNC float3 ZVKLab_2_Lch(float3 lab)
{
  float h = atan2(lab.z, lab.y);
  float hue = h > 0.0f ? h / 3.1415926535f * 180.0f : 360.0f - fabs(h) / 3.1415926535f * 180.0f;
  return make_float3(lab.x, sqrt(lab.y * lab.y + lab.z * lab.z), hue);
}

VRTL_FUNC float3 ZVKLch_2_Lab(float3 lch)
{
  float h = lch.z * 3.1415926535f / 180.0f;
  return make_float3(lch.x, cos(h) * lch.y, sin(h) * lch.y);
}

VRTL_FUNC float3 ZVKrgb2lch(float3 rgb) { return ZVKLab_2_Lch(ZVKrgb2lab(rgb)); }
VRTL_FUNC float3 ZVKlch2rgb(float3 lch) { return ZVKlab2rgb(ZVKLch_2_Lab(lch)); }

/* ---- HSV (hue as a fraction of the circle from red) ---------------------------------------------- */

VRTL_FUNC float3 ZVKrgb2hsv(float3 c)
{
  float4 K = make_float4(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
  float s = step(c.z, c.y);
  float4 p = mix(make_float4(c.z, c.y, K.w, K.z), make_float4(c.y, c.z, K.x, K.y), s);
  s = step(p.x, c.x);
  float4 q = mix(make_float4(p.x, p.y, p.w, c.x), make_float4(c.x, p.y, p.z, p.x), s);
  float d = q.x - fmin(q.w, q.y);
  float e = 1.0e-10f;
  return make_float3(fabs(q.z + (q.w - q.y) / (6.0f * d + e)), d / (q.x + e), q.x);
}

VRTL_FUNC float3 ZVKhsv2rgb(float3 c)
{
  float3 f = fract(make_float3(c.x + 1.0f, c.x + 2.0f / 3.0f, c.x + 1.0f / 3.0f));
  float3 p = make_float3(fabs(f.x * 6.0f - 3.0f), fabs(f.y * 6.0f - 3.0f), fabs(f.z * 6.0f - 3.0f));
  float3 k = clamp(p - 1.0f, 0.0f, 1.0f);
  return c.z * mix(make_float3(1.0f, 1.0f, 1.0f), k, c.y);
}

/* ---- transfer curves (no clamping; negative values take the linear segment) ------------------- */

VRTL_FUNC float rec709_linear_to_rec709_gamma22_channel(float x)
{
  return x < 0.018f ? 4.5f * x : 1.099f * positive_powf(x, 0.45f) - 0.099f;
}

VRTL_FUNC float rec709_gamma22_to_rec709_linear_channel(float x)
{
  return x < 0.081f ? x / 4.5f : positive_powf((x + 0.099f) / 1.099f, 1.0f / 0.45f);
}

VRTL_FUNC float rec2020_linear_to_rec2020_gamma22_channel(float x)
{
  return x < 0.0181f ? 4.5f * x : 1.0993f * positive_powf(x, 0.45f) - 0.0993f;
}

VRTL_FUNC float rec2020_gamma22_to_rec2020_linear_channel(float x)
{
  return x < 0.0813f ? x / 4.5f : positive_powf((x + 0.0993f) / 1.0993f, 1.0f / 0.45f);
}

VRTL_FUNC float srgb2rgb_transform(float c, float gamma)
{
  return c <= 0.04045f ? c / 12.92f : positive_powf((c + 0.055f) / 1.055f, gamma);
}

VRTL_FUNC float rgb2srgb_transform(float c, float gamma)
{
  return c <= 0.0031308f ? 12.92f * c : 1.055f * positive_powf(c, 1.0f / gamma) - 0.055f;
}

VRTL_FUNC float3 rec709_linear_to_rec709_gamma22(float3 c)
{
  return make_float3(rec709_linear_to_rec709_gamma22_channel(c.x), rec709_linear_to_rec709_gamma22_channel(c.y),
                     rec709_linear_to_rec709_gamma22_channel(c.z));
}

VRTL_FUNC float3 rec709_gamma22_to_rec709_linear(float3 c)
{
  return make_float3(rec709_gamma22_to_rec709_linear_channel(c.x), rec709_gamma22_to_rec709_linear_channel(c.y),
                     rec709_gamma22_to_rec709_linear_channel(c.z));
}

VRTL_FUNC float3 rec2020_linear_to_rec2020_gamma22(float3 c)
{
  return make_float3(rec2020_linear_to_rec2020_gamma22_channel(c.x), rec2020_linear_to_rec2020_gamma22_channel(c.y),
                     rec2020_linear_to_rec2020_gamma22_channel(c.z));
}

VRTL_FUNC float3 rec2020_gamma22_to_rec2020_linear(float3 c)
{
  return make_float3(rec2020_gamma22_to_rec2020_linear_channel(c.x), rec2020_gamma22_to_rec2020_linear_channel(c.y),
                     rec2020_gamma22_to_rec2020_linear_channel(c.z));
}

VRTL_FUNC float3 srgb2rgb_transform_r3(float3 c, float gamma)
{
  return make_float3(srgb2rgb_transform(c.x, gamma), srgb2rgb_transform(c.y, gamma), srgb2rgb_transform(c.z, gamma));
}

VRTL_FUNC float3 rgb2srgb_transform_r3(float3 c, float gamma)
{
  return make_float3(rgb2srgb_transform(c.x, gamma), rgb2srgb_transform(c.y, gamma), rgb2srgb_transform(c.z, gamma));
}

VRTL_FUNC float3 ZVKsrgb2rgb(float3 c) { return srgb2rgb_transform_r3(c, kVUD_RGB2SRGB_Gamma); }
VRTL_FUNC float3 ZVKrgb2srgb(float3 c) { return rgb2srgb_transform_r3(c, kVUD_RGB2SRGB_Gamma); }

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

// sampled_color with the image unit's linear filter: where the sizes differ, one filtered read at
// the same corner-aligned position instead of four texel reads.
VRTL_FUNC float4 filtered_sampled_color(texture2d_read_t image, int2 destination_size, int2 gid)
{
  int2 size = get_image_size2d(image);
  if (size.x == destination_size.x && size.y == destination_size.y) return read_image(image, gid);
  float2 c = resample_coords(gid, destination_size, size);
  return read_image(image, make_float2((c.x + 0.5f) / (float)size.x, (c.y + 0.5f) / (float)size.y));
}

#endif

#endif
