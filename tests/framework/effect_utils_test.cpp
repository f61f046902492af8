// The shared effect helpers (colour spaces, curves, matrices, safe forms) and the white-balance
// arithmetic, compiled for the host from the same headers the kernels use.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shared/EffectUtils.h"
#include "shared/WhiteBalance.h"

namespace vorantel::kernels {
namespace {

void expect_near3(float3 got, float3 want, float tol, const char* what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

TEST(EffectUtils, HsvOfPrimariesGreyAndBlack) {
  struct Case {
    float3 rgb;
    float3 hsv;
  };
  const Case cases[] = {
      {make_float3(1, 0, 0), make_float3(0, 1, 1)},
      {make_float3(0, 1, 0), make_float3(1.0f / 3.0f, 1, 1)},
      {make_float3(0, 0, 1), make_float3(2.0f / 3.0f, 1, 1)},
      {make_float3(1, 0, 1), make_float3(5.0f / 6.0f, 1, 1)},
      {make_float3(0.5f, 0.5f, 0.5f), make_float3(0, 0, 0.5f)},
      {make_float3(0, 0, 0), make_float3(0, 0, 0)},
  };
  for (const auto& c : cases) {
    expect_near3(ZVKrgb2hsv(c.rgb), c.hsv, 1e-6f, "rgb2hsv");
    expect_near3(ZVKhsv2rgb(c.hsv), c.rgb, 1e-6f, "hsv2rgb");
  }
  // The circle closes: hue 1 is hue 0.
  expect_near3(ZVKhsv2rgb(make_float3(1, 1, 1)), make_float3(1, 0, 0), 1e-6f, "hue 1");
  // A round trip of an arbitrary colour.
  const float3 c = make_float3(0.2f, 0.7f, 0.45f);
  expect_near3(ZVKhsv2rgb(ZVKrgb2hsv(c)), c, 1e-5f, "round trip");
}

TEST(EffectUtils, LabAndLch) {
  expect_near3(ZVKrgb2lab(make_float3(1, 1, 1)), make_float3(100, 0, 0), 0.02f, "white");
  expect_near3(ZVKrgb2lab(make_float3(0, 0, 0)), make_float3(0, 0, 0), 1e-5f, "black");
  // The XYZ steps chain to the same Lab as the generic kernels' conversion.
  const float3 c = make_float3(0.3f, 0.6f, 0.1f);
  expect_near3(ZVKXYZ_2_Lab(ZVKrgb_2_XYZ(c)), ZVKrgb2lab(c), 1e-4f, "XYZ chain");
  expect_near3(ZVKXYZ_2_rgb(ZVKLab_2_XYZ(ZVKrgb2lab(c))), c, 1e-4f, "XYZ way back");
  expect_near3(ZVKlab2rgb(ZVKrgb2lab(c)), c, 1e-4f, "round trip");
  // Outside the gamut the way back clamps.
  const float3 out = ZVKlab2rgb(make_float3(50, 120, -120));
  for (float v : {out.x, out.y, out.z}) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  // b = 0 with a > 0 is hue 360, not 0; LCh comes back to Lab.
  expect_near3(ZVKLab_2_Lch(make_float3(50, 20, 0)), make_float3(50, 20, 360), 1e-4f, "hue 360");
  expect_near3(ZVKLab_2_Lch(make_float3(50, 0, 20)), make_float3(50, 20, 90), 1e-4f, "hue 90");
  expect_near3(ZVKLch_2_Lab(ZVKLab_2_Lch(make_float3(40, -12, 30))), make_float3(40, -12, 30), 1e-3f, "Lch");
  expect_near3(ZVKlch2rgb(ZVKrgb2lch(c)), c, 1e-4f, "lch round trip");
}

TEST(EffectUtils, TransferCurves) {
  EXPECT_NEAR(rec709_linear_to_rec709_gamma22_channel(0.018f), 1.099f * std::pow(0.018f, 0.45f) - 0.099f, 1e-6f);
  EXPECT_NEAR(rec709_linear_to_rec709_gamma22_channel(0.018f), 0.0812f, 1e-4f);
  EXPECT_FLOAT_EQ(rec709_linear_to_rec709_gamma22_channel(0.01f), 0.045f);
  // 0.081 takes the power branch, 0.0809 the linear one.
  EXPECT_NEAR(rec709_gamma22_to_rec709_linear_channel(0.081f), std::pow(0.18f / 1.099f, 1.0f / 0.45f), 1e-6f);
  EXPECT_FLOAT_EQ(rec709_gamma22_to_rec709_linear_channel(0.0809f), 0.0809f / 4.5f);
  EXPECT_FLOAT_EQ(rec2020_linear_to_rec2020_gamma22_channel(-0.5f), -2.25f);
  EXPECT_NEAR(rec2020_gamma22_to_rec2020_linear_channel(rec2020_linear_to_rec2020_gamma22_channel(0.4f)), 0.4f, 1e-5f);
  const float3 c = make_float3(0.02f, 0.3f, 0.9f);
  expect_near3(ZVKrgb2srgb(ZVKsrgb2rgb(c)), c, 1e-5f, "srgb round trip");
  expect_near3(rec709_gamma22_to_rec709_linear(rec709_linear_to_rec709_gamma22(c)), c, 1e-5f, "709 round trip");
  EXPECT_FLOAT_EQ(srgb2rgb_transform(0.04f, 2.4f), 0.04f / 12.92f);
  EXPECT_FLOAT_EQ(rgb2srgb_transform(0.003f, 2.4f), 12.92f * 0.003f);
}

TEST(EffectUtils, MatricesAndSafeForms) {
  const float2 v = mat2x2_mul_vec2(make_float4(1, 2, 3, 4), make_float2(5, 6));
  EXPECT_FLOAT_EQ(v.x, 17.0f);
  EXPECT_FLOAT_EQ(v.y, 39.0f);
  const float3x3 m = make_float3x3(make_float3(1, 2, 3), make_float3(4, 5, 6), make_float3(7, 8, 9));
  // The argument order does not transpose the matrix.
  expect_near3(mat3x3_mul_vec3(m, make_float3(1, 0, 0)), make_float3(1, 4, 7), 0.0f, "m v");
  expect_near3(mat3x3_mul_vec3(make_float3(1, 0, 0), m), make_float3(1, 4, 7), 0.0f, "v m");

  EXPECT_EQ(safe_powf(-0.5f, 2.4f), 0.0f);
  EXPECT_FLOAT_EQ(safe_powf(0.5f, 2.0f), 0.25f);
  EXPECT_FALSE(std::isnan(safe_powf(-1e-9f, 0.1f)));
  // Equal edges: a step at the edge instead of 0 / 0.
  EXPECT_EQ(safe_smoothstep(0.5f, 0.5f, 0.49f), 0.0f);
  EXPECT_EQ(safe_smoothstep(0.5f, 0.5f, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(safe_smoothstep(0.0f, 1.0f, 0.25f), 0.15625f);
}

// Temperature and tint as kernel values; gains and a grey of 0.5 after the clamp, computed by hand
// from the formulas of white_balance_gains and white_balance and rounded to four digits.
TEST(WhiteBalance, HandComputedGainsAndGrey) {
  struct Case {
    float temperature, tint;
    float3 gains;
    float3 grey;
  };
  const Case cases[] = {
      {0.0f, 0.0f, make_float3(1.0f, 1.0f, 1.0f), make_float3(0.5f, 0.5f, 0.5f)},
      {0.8f, 0.0f, make_float3(1.0795f, 1.0028f, 0.7027f), make_float3(0.6095f, 0.4937f, 0.3255f)},
      {-0.8f, 0.0f, make_float3(0.8807f, 1.0446f, 1.9169f), make_float3(0.2881f, 0.5388f, 1.0f)},
      {0.0f, 0.8f, make_float3(1.0425f, 0.9357f, 1.258f), make_float3(-1, -1, -1)},
      {0.0f, -0.8f, make_float3(0.9505f, 1.0961f, 0.7925f), make_float3(-1, -1, -1)},
  };
  for (const auto& c : cases) {
    expect_near3(white_balance_gains(c.temperature, c.tint), c.gains, 1.5e-3f, "gains");
    if (c.grey.x >= 0.0f) expect_near3(white_balance(make_float3(0.5f, 0.5f, 0.5f), c.temperature, c.tint), c.grey,
                                       1.5e-3f, "grey");
  }
  // Every channel leaves clamped, also at the neutral setting.
  const float3 over = white_balance(make_float3(1.5f, -0.2f, 0.5f), 0.0f, 0.0f);
  EXPECT_EQ(over.x, 1.0f);
  EXPECT_EQ(over.y, 0.0f);
}

}  // namespace
}  // namespace vorantel::kernels
