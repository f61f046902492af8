// The grain helpers compiled for the host from the header the kernels use: the overlay blend, the
// tone weights, the fade and the lattice rotation.
#include <gtest/gtest.h>

#include <cmath>

#include "shared/GrainUtils.h"

namespace vorantel::kernels {
namespace {

TEST(GrainUtils, OverlayBlendAndToneWeights) {
  // A base of exactly 0.5 takes the multiply branch: 2 x 0.5 x blend.
  for (float blend : {0.0f, 0.3f, 0.9f}) EXPECT_FLOAT_EQ(blendOverlay(0.5f, blend), blend);
  EXPECT_FLOAT_EQ(blendOverlay(0.75f, 0.5f), 0.75f);  // screen branch
  EXPECT_EQ(blendOverlay(1.5f, 0.9f), 1.0f) << "clamped";
  EXPECT_EQ(blendOverlay(-0.5f, 0.9f), 0.0f) << "clamped";
  for (float mu : {0.0f, 0.5f, 1.0f}) {
    EXPECT_FLOAT_EQ(get_grain_opacity(mu, mu), 1.0f);
    EXPECT_NEAR(get_grain_opacity(mu + 0.2f, mu), 0.6065307f, 1e-6f);
    EXPECT_NEAR(get_grain_opacity(mu - 0.2f, mu), 0.6065307f, 1e-6f);
  }
}

TEST(GrainUtils, FadeRotationAndNegativeColours) {
  EXPECT_EQ(fade(0.0f), 0.0f);
  EXPECT_EQ(fade(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(fade(0.5f), 0.5f);
  const float2 same = coord_rot(make_float2(0.3f, 0.8f), 0.0f, 200.0f, 100.0f);
  EXPECT_FLOAT_EQ(same.x, 0.3f);
  EXPECT_FLOAT_EQ(same.y, 0.8f);
  // A quarter turn about the centre in square coordinates: (0.75, 0.5) on a 2:1 frame goes to (0.5, 1).
  const float2 turned = coord_rot(make_float2(0.75f, 0.5f), 1.5707964f, 200.0f, 100.0f);
  EXPECT_NEAR(turned.x, 0.5f, 1e-6f);
  EXPECT_NEAR(turned.y, 1.0f, 1e-6f);
  // The shadows' power of a negative channel takes 0 instead of NaN.
  const float3 out = apply_grain(make_float3(-0.5f, 2.0f, 0.3f), make_float3(0.7f, 0.4f, 0.5f), 1.0f, 1.0f, 1.0f, 1.0f);
  EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
}

}  // namespace
}  // namespace vorantel::kernels
