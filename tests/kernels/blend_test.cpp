// The blending modes as host functions (the same code the kernels run), against values worked
// out independently, and the Lab conversions of the saturation average.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shared/ColorUtils.h"
#include "vorantel/gpu/kernels/blend.h"

namespace vorantel {
namespace {

using kernels::float4;
using kernels::make_float3;
using kernels::make_float4;

struct BlendCase {
  // Besides the VRTL_ names, mode also takes 9.
  int mode;
  // In the first Add row the sum is clipped before mixing: 0.2 + 0.9 = 1.1 becomes 1, then 0.2 +
  // (1 − 0.2) × 0.5625 = 0.65. Subtract clips 0.2 − 0.9 to 0 and reaches 0.0875 the same way. In
  // the fourth Mix row the 1.5 and −0.5 opacities act as 1 and 0: red goes from 0.5 to 0.1 and
  // green stays 0.5.
  std::array<float, 4> base, overlay, opacity, want;
};

// Five situations per mode: plain values; values outside 0..1 with a per-channel opacity; both
// alphas 0; an opacity outside 0..1 (rgb weights are clamped, alpha is not); bright overlay on a
// base out of range at full opacity. Mode 9 is not a mode: the overlay colour with the opacity's
// alpha.
const std::vector<BlendCase> blend_cases = {
      {VRTL_Normal, {0.2f, 0.5f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.4f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}, {0.59375f, 0.275f, 0.575f, 1.0f}},
      {VRTL_Normal, {-0.3f, 1.4f, 0.6f, 0.5f}, {1.2f, -0.2f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.25f, 0.6f}, {0.825f, 0.8f, 0.54375f, 0.8f}},
      {VRTL_Normal, {0.4f, 0.3f, 0.2f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {VRTL_Normal, {0.5f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.3f, 0.5f}, {1.5f, -0.5f, 0.5f, 1.0f}, {0.1f, 0.5f, 0.4f, 1.0f}},
      {VRTL_Normal, {2.0f, 0.3f, -0.4f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.2f, 1.0f, 0.5f, 1.0f}},
      {VRTL_Luminosity, {0.2f, 0.5f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.4f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}, {0.1600062f, 0.4600062f, 0.7600062f, 1.0f}},
      {VRTL_Luminosity, {-0.3f, 1.4f, 0.6f, 0.5f}, {1.2f, -0.2f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.25f, 0.6f}, {-0.12f, 1.10772f, 0.5438083f, 0.5f}},
      {VRTL_Luminosity, {0.4f, 0.3f, 0.2f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.4f, 0.3f, 0.2f, 0.0f}},
      {VRTL_Luminosity, {0.5f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.3f, 0.5f}, {1.5f, -0.5f, 0.5f, 1.0f}, {0.5924f, 0.5f, 0.5462f, 1.0f}},
      {VRTL_Luminosity, {2.0f, 0.3f, -0.4f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.781211f, 2.102886f, 1.0f}},
      {VRTL_Color, {0.2f, 0.5f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.4f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}, {0.6337438f, 0.3149938f, 0.6149938f, 1.0f}},
      {VRTL_Color, {-0.3f, 1.4f, 0.6f, 0.5f}, {1.2f, -0.2f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.25f, 0.6f}, {0.48f, 1.189357f, 0.6308649f, 0.5f}},
      {VRTL_Color, {0.4f, 0.3f, 0.2f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.4f, 0.3f, 0.2f, 0.0f}},
      {VRTL_Color, {0.5f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.3f, 0.5f}, {1.5f, -0.5f, 0.5f, 1.0f}, {0.0076f, 0.5f, 0.3538f, 1.0f}},
      {VRTL_Color, {2.0f, 0.3f, -0.4f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.5125038f, 0.8713793f, 0.5593136f, 1.0f}},
      {VRTL_Mix, {0.2f, 0.5f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.4f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}, {0.59375f, 0.275f, 0.575f, 1.0f}},
      {VRTL_Mix, {-0.3f, 1.4f, 0.6f, 0.5f}, {1.2f, -0.2f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.25f, 0.6f}, {0.6f, 0.92f, 0.555f, 0.68f}},
      {VRTL_Mix, {0.4f, 0.3f, 0.2f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.4f, 0.3f, 0.2f, 0.0f}},
      {VRTL_Mix, {0.5f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.3f, 0.5f}, {1.5f, -0.5f, 0.5f, 1.0f}, {0.1f, 0.5f, 0.4f, 0.5f}},
      {VRTL_Mix, {2.0f, 0.3f, -0.4f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}},
      {VRTL_Overlay, {0.2f, 0.5f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.4f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}, {0.3575f, 0.29375f, 0.8075f, 1.0f}},
      {VRTL_Overlay, {-0.3f, 1.4f, 0.6f, 0.5f}, {1.2f, -0.2f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.25f, 0.6f}, {-0.24f, 1.8f, 0.6375f, 1.0f}},
      {VRTL_Overlay, {0.4f, 0.3f, 0.2f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.52f, 0.58f, 0.26f, 1.0f}},
      {VRTL_Overlay, {0.5f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.3f, 0.5f}, {1.5f, -0.5f, 0.5f, 1.0f}, {0.1f, 0.5f, 0.4f, 1.0f}},
      {VRTL_Overlay, {2.0f, 0.3f, -0.4f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {2.6f, 1.5f, -0.4f, 1.0f}},
      {VRTL_Min, {0.2f, 0.5f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.4f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}, {0.2f, 0.275f, 0.575f, 1.0f}},
      {VRTL_Min, {-0.3f, 1.4f, 0.6f, 0.5f}, {1.2f, -0.2f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.25f, 0.6f}, {-0.3f, 0.92f, 0.555f, 0.5f}},
      {VRTL_Min, {0.4f, 0.3f, 0.2f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.4f, 0.3f, 0.2f, 0.0f}},
      {VRTL_Min, {0.5f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.3f, 0.5f}, {1.5f, -0.5f, 0.5f, 1.0f}, {0.1f, 0.5f, 0.4f, 0.5f}},
      {VRTL_Min, {2.0f, 0.3f, -0.4f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.2f, 0.3f, -0.4f, 1.0f}},
      {VRTL_Max, {0.2f, 0.5f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.4f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}, {0.59375f, 0.5f, 0.8f, 1.0f}},
      {VRTL_Max, {-0.3f, 1.4f, 0.6f, 0.5f}, {1.2f, -0.2f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.25f, 0.6f}, {0.6f, 1.4f, 0.6f, 0.68f}},
      {VRTL_Max, {0.4f, 0.3f, 0.2f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.4f, 0.3f, 0.2f, 0.0f}},
      {VRTL_Max, {0.5f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.3f, 0.5f}, {1.5f, -0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}},
      {VRTL_Max, {2.0f, 0.3f, -0.4f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {2.0f, 2.5f, 0.5f, 1.0f}},
      {VRTL_Add, {0.2f, 0.5f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.4f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}, {0.65f, 0.55625f, 0.9125f, 1.0f}},
      {VRTL_Add, {-0.3f, 1.4f, 0.6f, 0.5f}, {1.2f, -0.2f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.25f, 0.6f}, {0.42f, 1.2f, 0.645f, 1.0f}},
      {VRTL_Add, {0.4f, 0.3f, 0.2f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.4f, 0.3f, 0.2f, 1.0f}},
      {VRTL_Add, {0.5f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.3f, 0.5f}, {1.5f, -0.5f, 0.5f, 1.0f}, {0.6f, 0.5f, 0.65f, 1.0f}},
      {VRTL_Add, {2.0f, 0.3f, -0.4f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.1f, 1.0f}},
      {VRTL_Subtract, {0.2f, 0.5f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.4f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}, {0.0875f, 0.44375f, 0.575f, 1.0f}},
      {VRTL_Subtract, {-0.3f, 1.4f, 0.6f, 0.5f}, {1.2f, -0.2f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.25f, 0.6f}, {0.0f, 1.2f, 0.555f, 1.0f}},
      {VRTL_Subtract, {0.4f, 0.3f, 0.2f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.4f, 0.3f, 0.2f, 1.0f}},
      {VRTL_Subtract, {0.5f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.3f, 0.5f}, {1.5f, -0.5f, 0.5f, 1.0f}, {0.4f, 0.5f, 0.35f, 1.0f}},
      {VRTL_Subtract, {2.0f, 0.3f, -0.4f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
      {9, {0.2f, 0.5f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.4f, 1.0f}, {0.75f, 0.75f, 0.75f, 0.75f}, {0.725f, 0.2f, 0.5f, 0.75f}},
      {9, {-0.3f, 1.4f, 0.6f, 0.5f}, {1.2f, -0.2f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.25f, 0.6f}, {1.2f, 0.6f, 0.525f, 0.6f}},
      {9, {0.4f, 0.3f, 0.2f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.6f, 0.7f, 0.1f, 0.0f}},
      {9, {0.5f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.9f, 0.3f, 0.5f}, {1.5f, -0.5f, 0.5f, 1.0f}, {0.1f, 0.5f, 0.4f, 1.0f}},
      {9, {2.0f, 0.3f, -0.4f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.2f, 2.5f, 0.5f, 1.0f}},
};

// Converts a table row's rgba array into the kernel vector type, in x, y, z, w order.
float4 f4(const std::array<float, 4>& v) { return make_float4(v[0], v[1], v[2], v[3]); }

TEST(Blend, EveryModeAgainstWorkedValues) {
  // With both alphas 0 the modes part ways. Normal returns all zeros, and Overlay, Add and
  // Subtract return alpha 1. Luminosity, Color, Mix, Min and Max hand back the base, and mode 9
  // hands back the overlay.
  for (const auto& c : blend_cases) {
    // The float4 overload is used, so each channel, alpha included, gets its own opacity.
    const float4 got = kernels::blend(f4(c.base), f4(c.overlay), c.mode, f4(c.opacity));
    const float g[4] = {got.x, got.y, got.z, got.w};
    // 2e-6 absolute per channel covers float rounding against the worked values; the message names
    // the mode, the base's red and the channel, which is enough to find the row.
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(g[i], c.want[static_cast<std::size_t>(i)], 2e-6f)
          << "mode " << c.mode << " base " << c.base[0] << " channel " << i;
  }
}

TEST(Blend, ScalarAndThreeComponentForms) {
  const float4 base = make_float4(0.2f, 0.4f, 0.6f, 0.5f), over = make_float4(0.8f, 0.1f, 0.3f, 0.9f);
  // Only 0..8 here; the overloads are compared with EXPECT_EQ, so they must round identically, not
  // just closely.
  for (int mode = 0; mode <= 8; ++mode) {
    // A scalar opacity must act exactly like the same value in all four channels.
    const float4 a = kernels::blend(base, over, mode, 0.4f);
    const float4 b = kernels::blend(base, over, mode, make_float4(0.4f, 0.4f, 0.4f, 0.4f));
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.w, b.w);
    // The float3 form must match the float4 form with both alphas 1, so it treats its colours as
    // opaque.
    const auto c3 = kernels::blend(make_float3(0.2f, 0.4f, 0.6f), make_float3(0.8f, 0.1f, 0.3f), mode, 0.4f);
    const float4 c4 = kernels::blend(make_float4(0.2f, 0.4f, 0.6f, 1.0f), make_float4(0.8f, 0.1f, 0.3f, 1.0f), mode,
                                     0.4f);
    EXPECT_EQ(c3.x, c4.x);
    EXPECT_EQ(c3.z, c4.z);
  }
  // min_component over a float4 includes w: the −4 comes from the alpha slot.
  EXPECT_EQ(kernels::min_component(make_float4(3, -1, 2, -4)), -4.0f);
  EXPECT_EQ(kernels::max_component(make_float3(3, -1, 2)), 3.0f);
  // Both inputs are negative, so a result of −1 shows the maximum isn't floored at 0.
  EXPECT_EQ(kernels::max_component(kernels::make_float2(-3, -1)), -1.0f);
}

TEST(Blend, ClipColorKeepsLumaAndPullsIntoRange) {
  // An out-of-range colour, red above 1 and blue below 0, whose luma still lies inside 0..1.
  const auto c = kernels::clipcolor(make_float3(1.5f, 0.5f, -0.25f));
  // The luma is kept to 1e-6 while both ends are pulled inside 0..1, with 1e-6 slack.
  EXPECT_NEAR(kernels::lum(c), kernels::lum(make_float3(1.5f, 0.5f, -0.25f)), 1e-6f);
  EXPECT_GE(c.z, -1e-6f);
  EXPECT_LE(c.x, 1.0f + 1e-6f);
  const auto same = kernels::clipcolor(make_float3(0.1f, 0.5f, 0.9f));
  // A colour already inside the range passes through bit-exact.
  EXPECT_EQ(same.y, 0.5f);
  // Greys outside the range have no line to pull along (0 / 0): they go to the nearer end.
  for (auto [v, end] : {std::pair{-0.5f, 0.0f}, std::pair{2.0f, 1.0f}, std::pair{-1e-3f, 0.0f}}) {
    const auto grey = kernels::clipcolor(make_float3(v, v, v));
    // -1e-3, a grey just below 0, must land on 0 as well.
    EXPECT_NEAR(grey.x, end, 1e-6f) << v;
    EXPECT_NEAR(grey.z, end, 1e-6f) << v;
  }
}

// The Lab helpers are checked against an independent double-precision table, then round-tripped.
TEST(ColorUtils, LabConversions) {
  using kernels::IMPlab2rgb;
  using kernels::IMPrgb2lab;
  struct Case {
    float r, g, b;
    // bb holds b*, because b already names the blue input.
    float L, a, bb;
  };
  // sRGB (D65) to CIE L*a*b* with these coefficients, worked out in double precision.
  const std::vector<Case> cases = {
      {0, 0, 0, 0, 0, 0},
      {1, 1, 1, 100.0f, 0.0053f, -0.0104f},
      {1, 0, 0, 53.2329f, 80.1093f, 67.2201f},
      {0, 1, 0, 87.7370f, -86.1846f, 83.1812f},
      {0, 0, 1, 32.3026f, 79.1967f, -107.8637f},
      {0.5f, 0.5f, 0.5f, 53.3890f, 0.0031f, -0.0062f},
      {0.02f, 0.03f, 0.01f, 1.8478f, -1.3760f, 1.6950f},
  };
  // Each colour goes forward to Lab within 2e-3, then back to rgb within 5e-4.
  for (const auto& c : cases) {
    // White and mid-grey are expected at small nonzero a and b, not exactly 0, with these
    // coefficients.
    const auto lab = IMPrgb2lab(make_float3(c.r, c.g, c.b));
    EXPECT_NEAR(lab.x, c.L, 2e-3f) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(lab.y, c.a, 2e-3f) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(lab.z, c.bb, 2e-3f) << c.r << " " << c.g << " " << c.b;
    // The inverse matrix is the forward one's four-decimal inverse: round trips are close, not exact.
    const auto rgb = IMPlab2rgb(lab);
    EXPECT_NEAR(rgb.x, c.r, 5e-4f);
    EXPECT_NEAR(rgb.y, c.g, 5e-4f);
    EXPECT_NEAR(rgb.z, c.b, 5e-4f);
  }
  // The way back clamps into [0, 1].
  const auto out = IMPlab2rgb(make_float3(50.0f, 120.0f, -120.0f));
  for (float v : {out.x, out.y, out.z}) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  // Out-of-range rgb survives the forward conversion, and the way back clamps it: red exactly 1
  // and blue exactly 0.
  const auto bright = IMPlab2rgb(IMPrgb2lab(make_float3(2.0f, 1.5f, -0.5f)));
  EXPECT_EQ(bright.x, 1.0f);
  EXPECT_EQ(bright.z, 0.0f);
}

}  // namespace
}  // namespace vorantel
