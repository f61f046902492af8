// Gate weave on the OpenCL device: "kernel_gate_weave" against a CPU reference of the linear
// filter, the transparent black outside the frame, and the whole effect in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "EffectHarness.h"
#include "vorantel/State.h"
#include "vorantel/framework/GateWeaveKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

// derive copies the four state fields unchanged, so exact equality holds: no arithmetic is
// involved.
TEST(GateWeaveDerived, TheFourValuesOfTheState) {
  State state;
  state.gate_weave.scale = 0.98f;
  state.gate_weave.translate_x = 0.01f;
  state.gate_weave.translate_y = -0.02f;
  state.gate_weave.angle = 0.003f;
  const auto d = GateWeaveKernel::derive(state);
  EXPECT_EQ(d.scale, 0.98f);
  EXPECT_EQ(d.x, 0.01f);
  EXPECT_EQ(d.y, -0.02f);
  EXPECT_EQ(d.angle, 0.003f);
}

// The linear filter at normalised coordinates, clamped to the edge.
Rgba linear_read(const Image& img, float u, float v) {
  // Texel centres sit at half-integers. For example u = 0.5 on a width of 12 gives x = 5.5, so i =
  // 5 and the weight x - i = 0.5.
  const float x = u * static_cast<float>(img.width) - 0.5f, y = v * static_cast<float>(img.height) - 0.5f;
  const float i = std::floor(x), j = std::floor(y);
  // Neighbours past the edge are clamped to the last row or column, so the edge texel is repeated.
  const auto at = [&](int px, int py) {
    return img.at(std::clamp(px, 0, img.width - 1), std::clamp(py, 0, img.height - 1));
  };
  const int ix = static_cast<int>(i), iy = static_cast<int>(j);
  // Bilinear: blend along x on two rows, then blend those two results along y.
  return mix(mix(at(ix, iy), at(ix + 1, iy), x - i), mix(at(ix, iy + 1), at(ix + 1, iy + 1), x - i), y - j);
}

Rgba weave_reference(const Image& src, int px, int py, const GateWeaveKernel::Derived& d) {
  const float w = static_cast<float>(src.width), h = static_cast<float>(src.height), a = w / h;
  // Coordinates are centred, with y divided by the aspect a so that rotation happens in square
  // units; for 24x16, a = 1.5.
  float ux = static_cast<float>(px) / w - 0.5f, uy = (static_cast<float>(py) / h - 0.5f) / a;
  ux *= d.scale;
  uy *= d.scale;
  const float c = std::cos(d.angle), s = std::sin(d.angle);
  const float rx = c * ux + s * uy, ry = -s * ux + c * uy;
  // Undoes the aspect scaling on y, adds the translation and moves the origin back to the corner.
  const float x = rx + d.x + 0.5f, y = ry * a + d.y + 0.5f;
  // The test is written in negated form so that a NaN coordinate, which fails every comparison,
  // also counts as outside and returns transparent black.
  if (!(x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f)) return {0, 0, 0, 0};
  return linear_read(src, x, y);
}

Image run_weave(const GateWeaveKernel::Derived& d, const Image& src) {
  const auto destination = blank(src.width, src.height);  // filled with -7: any pixel left unwritten shows
  // bind_gate_weave sets the kernel's arguments from d, so this exercises the same binding the
  // effect uses.
  run("kernel_gate_weave", upload(src), destination, [&](CommandEncoder& e) { GateWeaveKernel::bind_gate_weave(e, d); });
  return download(destination);
}

TEST_F(EffectKernels, GateWeaveMatchesItsReference) {
  struct Case {
    const char* what;
    int w, h;
    GateWeaveKernel::Derived d;
    bool all_inside;
  };
  // all_inside records whether the reference leaves every pixel inside the frame. Scaling by 0.9
  // pulls samples toward the centre, so it stays inside, while translating by 0.1 uncovers a
  // strip.
  const Case cases[] = {
      {"identity", 24, 16, {1.0f, 0.0f, 0.0f, 0.0f}, true},
      {"translate 0.1", 30, 16, {1.0f, 0.1f, 0.0f, 0.0f}, false},
      {"scale 0.9", 24, 16, {0.9f, 0.0f, 0.0f, 0.0f}, true},
      {"pi/2 on 2:1", 32, 16, {1.0f, 0.0f, 0.0f, std::numbers::pi_v<float> / 2.0f}, false},
      {"all four", 27, 19, {1.03f, -0.04f, 0.03f, 0.05f}, false},
  };
  for (const Case& c : cases) {
    const Image src = random_image(c.w, c.h, 601, -0.5f, 2.0f);
    const Image got = run_weave(c.d, src);
    const Image want = map_image(c.w, c.h, [&](int x, int y) { return weave_reference(src, x, y, c.d); });
    expect_near(got, want, 1e-4f, 1e-4f, c.what);
    int outside = 0;
    // Counts reference texels with both r and a at 0 as uncovered.
    for (const auto& t : want.texels) outside += t.a == 0.0f && t.r == 0.0f;
    EXPECT_EQ(outside == 0, c.all_inside) << c.what;
  }
  // Identity: each pixel averages texels px - 1 and px per axis (a half-texel shift).
  const Image src = random_image(12, 8, 602);
  const Image got = run_weave({1.0f, 0.0f, 0.0f, 0.0f}, src);
  // Trace at pixel (5, 3) of 12x8: x = 5/12 maps to texel coordinate 4.5 and y = 3/8 maps to 2.5,
  // so four texels are blended, each with weight 0.25.
  const Rgba want = (src.at(4, 2) + src.at(5, 2) + src.at(4, 3) + src.at(5, 3)) * 0.25f;
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.at(5, 3)[c], want[c], 1e-5f);
}

TEST_F(EffectKernels, GateWeaveMovesTheFrameAndLeavesTransparentBlack) {
  const int w = 48, h = 24;
  const Image src = random_image(w, h, 611);
  State identity;
  identity.gate_weave.enabled = true;
  State moved = identity;
  moved.gate_weave.translate_x = 0.25f;
  const Image base = run_effect<GateWeaveKernel>(identity, src);
  const Image got = run_effect<GateWeaveKernel>(moved, src);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba g = got.at(x, y);
      // translate_x = 0.25 on a width of 48 is a shift of w/4 = 12 texels, so pixel x shows what
      // base shows at x + 12.
      if (x + w / 4 < w) {
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(g[c], base.at(x + w / 4, y)[c], 1e-5f) << x << ", " << y;
      } else if (x > w - w / 4) {  // positions above 1 (x = 36 lands exactly on the edge)
        ASSERT_TRUE(g.r == 0.0f && g.g == 0.0f && g.b == 0.0f && g.a == 0.0f) << "uncovered strip at " << x;
      }
    }
  // Source and destination may be one texture.
  const auto texture = upload(src);
  // The in-place run must produce exactly the two-texture result held in got.
  GateWeaveKernel(Queue::get(), moved, nullptr, nullptr).process(texture, texture);
  expect_equal(download(texture), got, "in place");
  // Non-finite transform values leave transparent black rather than NaN.
  State broken = identity;
  // With a NaN angle, every coordinate is NaN, so each pixel takes the outside branch instead of
  // becoming NaN.
  broken.gate_weave.angle = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(all_finite(run_effect<GateWeaveKernel>(broken, src)));
}

}  // namespace
}  // namespace vorantel
