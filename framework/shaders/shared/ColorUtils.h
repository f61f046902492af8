#ifndef VORANTEL_SHADERS_SHARED_COLOR_UTILS_H
#define VORANTEL_SHADERS_SHARED_COLOR_UTILS_H

// sRGB-encoded RGB to CIE L*a*b* (D65 white) and back. Shared by the kernels and host code; the
// way back clamps to [0, 1], so a round trip of an out-of-range colour lands inside the cube.

#include "vorantel/gpu/kernels/common.h"

VRTL_NAMESPACE_BEGIN

// A power of a base known to be positive (the curves' power branches), through exp2 and log2:
// several times faster on the devices than the library pow, which handles every other case too.
VRTL_FUNC float positive_powf(float base, float exponent) { return exp2(exponent * log2(base)); }

VRTL_FUNC float imp_srgb_to_linear(float c)
{
  return c > 0.04045f ? positive_powf((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
}

VRTL_FUNC float imp_linear_to_srgb(float c)
{
  return c > 0.0031308f ? 1.055f * positive_powf(c, 1.0f / 2.4f) - 0.055f : 12.92f * c;
}

VRTL_FUNC float imp_lab_f(float t)
{
  return t > 0.008856f ? positive_powf(t, 1.0f / 3.0f) : 7.787f * t + 16.0f / 116.0f;
}

VRTL_FUNC float imp_lab_f_inverse(float f)
{
  float f3 = f * f * f;
  return f3 > 0.008856f ? f3 : (f - 16.0f / 116.0f) / 7.787f;
}

VRTL_FUNC float3 IMPrgb2lab(float3 rgb)
{
  float r = imp_srgb_to_linear(rgb.x);
  float g = imp_srgb_to_linear(rgb.y);
  float b = imp_srgb_to_linear(rgb.z);
  float x = (41.24f * r + 35.76f * g + 18.05f * b) / kVUD_Cielab_X;
  float y = (21.26f * r + 71.52f * g + 7.22f * b) / kVUD_Cielab_Y;
  float z = (1.93f * r + 11.92f * g + 95.05f * b) / kVUD_Cielab_Z;
  float fx = imp_lab_f(x);
  float fy = imp_lab_f(y);
  float fz = imp_lab_f(z);
  return make_float3(116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz));
}

VRTL_FUNC float3 IMPlab2rgb(float3 lab)
{
  float fy = (lab.x + 16.0f) / 116.0f;
  float fx = lab.y / 500.0f + fy;
  float fz = fy - lab.z / 200.0f;
  float x = imp_lab_f_inverse(fx) * kVUD_Cielab_X / 100.0f;
  float y = imp_lab_f_inverse(fy) * kVUD_Cielab_Y / 100.0f;
  float z = imp_lab_f_inverse(fz) * kVUD_Cielab_Z / 100.0f;
  float r = 3.2406f * x - 1.5372f * y - 0.4986f * z;
  float g = -0.9689f * x + 1.8758f * y + 0.0415f * z;
  float b = 0.0557f * x - 0.2040f * y + 1.0570f * z;
  return make_float3(clamp(imp_linear_to_srgb(r), 0.0f, 1.0f), clamp(imp_linear_to_srgb(g), 0.0f, 1.0f),
                     clamp(imp_linear_to_srgb(b), 0.0f, 1.0f));
}

VRTL_NAMESPACE_END

#endif
