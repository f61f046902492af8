// White balance on the OpenCL device: the kernel binds the State's sliders, matches a CPU
// reference in double precision and keeps the standard invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "EffectHarness.h"
#include "shared/WhiteBalance.h"
#include "vorantel/State.h"
#include "vorantel/framework/WBKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;
namespace k = vorantel::kernels;

TEST_F(EffectKernels, WhiteBalanceBindsTheStateSliders) {
  const Image src = random_image(10, 7, 141, -0.2f, 1.3f);
  struct Case {
    float temperature, tint;  // UI values
  };
  for (const Case c : {Case{62.5f, -37.5f}, Case{-100.0f, 100.0f}, Case{0.0f, 0.0f}}) {
    State state;
    state.input.wb.temperature.value = c.temperature;
    state.input.wb.tint.value = c.tint;
    const auto destination = blank(10, 7);
    WBKernel kernel(Queue::get(), State{}, upload(src), destination);
    kernel.set_state(state);
    kernel.process();
    const float kt = state.input.wb.temperature.kernel_value(), kn = state.input.wb.tint.kernel_value();
    const Image want = map_image(10, 7, [&](int x, int y) {
      const Rgba s = src.at(x, y);
      const k::float3 rgb = k::white_balance(f3(s), kt, kn);
      return Rgba{rgb.x, rgb.y, rgb.z, s.a};
    });
    expect_near(download(destination), want, 2e-5f, 1e-5f, "temperature " + std::to_string(c.temperature));
  }
  // A warm shift of a mid grey on the device: the temperature slider at 100 is the kernel value 0.8,
  // whose grey WhiteBalance.HandComputedGainsAndGrey (effect_utils_test.cpp) states from the
  // formulas of white_balance_gains and white_balance.
  State warm;
  warm.input.wb.temperature.value = 100.0f;
  const auto destination = blank(2, 2);
  WBKernel(Queue::get(), warm, upload(Image(2, 2, {0.5f, 0.5f, 0.5f, 0.25f})), destination).process();
  const Rgba t = download(destination).at(1, 1);
  EXPECT_NEAR(t.r, 0.6095f, 1.5e-3f);
  EXPECT_NEAR(t.g, 0.4937f, 1.5e-3f);
  EXPECT_NEAR(t.b, 0.3255f, 1.5e-3f);
  EXPECT_EQ(t.a, 0.25f);
}

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

Vector times(const Matrix& m, const Vector& v) {
  Vector out{};
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return out;
}

Matrix product(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return out;
}

Matrix inverse(const Matrix& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  return out;
}

// White balance in double precision, built from its definition: the target white moved along
// (temperature) and across (tint) the daylight locus, von Kries gains in CAT02 LMS that carry it
// onto D65, applied to linear sRGB, clamped to 0..1.
Rgba white_balance_reference(const State& state, const Image& source, int x, int y) {
  const Matrix cat02 = {{{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}}};
  const Matrix srgb_to_xyz = {{{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}};
  const double temperature = state.input.wb.temperature.kernel_value();
  const double tint = state.input.wb.tint.kernel_value();
  const double wx = 0.31271 - temperature * (temperature < 0.0 ? 0.1 : 0.05);
  const double wy = 2.87 * wx - 3.0 * wx * wx - 0.27509507 + tint * 0.05;
  const Vector target = times(cat02, {wx / wy, 1.0, (1.0 - wx - wy) / wy});
  const Vector d65 = times(cat02, {0.95047, 1.0, 1.08883});
  const Matrix forward = product(cat02, srgb_to_xyz);
  const Rgba s = source.at(x, y);
  Vector lms = times(forward, {s.r, s.g, s.b});
  for (int i = 0; i < 3; ++i) lms[i] *= d65[i] / target[i];
  const Vector rgb = times(inverse(forward), lms);
  const auto out = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
  return {out(rgb[0]), out(rgb[1]), out(rgb[2]), s.a};
}

// The device's matrices carry six digits: at inputs of 8 their rounding reaches 1e-3.
const Effect white_balance{"white balance", run_effect<WBKernel>, white_balance_reference, 2e-3f, 0.0f};

// UI values.
State wb_state(float temperature, float tint) {
  State state;
  state.input.wb.temperature.value = temperature;
  state.input.wb.tint.value = tint;
  return state;
}

TEST_F(EffectKernels, WhiteBalanceMatchesItsReference) {
  // Neutral, both ends of both sliders and a mixed setting.
  const std::pair<float, float> settings[] = {{0.0f, 0.0f},    {100.0f, 0.0f},  {-100.0f, 0.0f},
                                              {0.0f, 100.0f},  {0.0f, -100.0f}, {62.5f, -37.5f}};
  for (const auto& [temperature, tint] : settings) {
    SCOPED_TRACE("temperature " + std::to_string(temperature) + " tint " + std::to_string(tint));
    expect_matches_reference(white_balance, wb_state(temperature, tint));
  }
}

TEST_F(EffectKernels, WhiteBalanceStandardInvariants) {
  expect_standard_invariants(white_balance, wb_state(62.5f, -37.5f));
}

}  // namespace
}  // namespace vorantel
