#ifndef VORANTEL_SHADERS_SHARED_WHITE_BALANCE_H
#define VORANTEL_SHADERS_SHARED_WHITE_BALANCE_H

// White balance: a von Kries adaptation in CAT02 LMS from the D65 white to a white point moved
// along (temperature) and across (tint) the daylight locus.

#include "vorantel/gpu/kernels/common.h"
#include "shared/EffectUtils.h"

VRTL_NAMESPACE_BEGIN

// Per-channel gains in LMS that carry the target white onto the reference (D65) white.
VRTL_FUNC float3 white_balance_gains(float temperature, float tint)
{
  float x = 0.31271f - temperature * (temperature < 0.0f ? 0.1f : 0.05f);
  float y = 2.87f * x - 3.0f * x * x - 0.27509507f + tint * 0.05f;
  float X = x / y;
  float Y = 1.0f;
  float Z = (1.0f - x - y) / y;
  float L = 0.7328f * X + 0.4296f * Y - 0.1624f * Z;
  float M = -0.7036f * X + 1.6975f * Y + 0.0061f * Z;
  float S = 0.0030f * X + 0.0136f * Y + 0.9834f * Z;
  return make_float3(0.949237f / L, 1.03542f / M, 1.08728f / S);
}

// The balanced colour, clamped to 0..1 per channel.
VRTL_FUNC float3 white_balance(float3 rgb, float temperature, float tint)
{
  float3x3 forward = make_float3x3(make_float3(0.390405f, 0.549941f, 0.00892632f),
                                   make_float3(0.0708416f, 0.963172f, 0.00135775f),
                                   make_float3(0.0231082f, 0.128021f, 0.936245f));
  float3x3 inverse = make_float3x3(make_float3(2.85847f, -1.62879f, -0.024891f),
                                   make_float3(-0.210182f, 1.1582f, 0.000324281f),
                                   make_float3(-0.041812f, -0.118169f, 1.06867f));
  float3 lms = mat3x3_mul_vec3(forward, rgb) * white_balance_gains(temperature, tint);
  return clamp(mat3x3_mul_vec3(inverse, lms), 0.0f, 1.0f);
}

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_white_balance(texture2d_read_t inTexture, texture2d_write_t outTexture, float temperature,
                                      float tint)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float4 color = sampled_color(inTexture, tex.size, tex.gid);
  write_image(outTexture, to_float4(white_balance(to_float3(color), temperature, tint), color.w), tex.gid);
}

#endif

#endif
