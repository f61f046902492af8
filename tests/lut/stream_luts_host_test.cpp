// The eight embedded stream LUTs: layout, guide values, monotony, the pairs undoing each other,
// and the embedded bytes equal to a fresh generator run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "StreamLutGenerator.h"
#include "vorantel/gpu/StreamLuts.h"

namespace vorantel {
namespace {

using stream_luts::Table;
// Every table is a 65-point cube, so indices run from 0 to 64.
constexpr int n = 65;

const float* texel(Table table, int r, int g, int b) {
  // Red varies fastest, then green, then blue, with 4 floats per texel. For example, texel (1, 0,
  // 0) starts at float 4 and texel (0, 1, 0) at float 260.
  return stream_luts::descriptor(table).data + (static_cast<std::size_t>(b) * n * n + g * n + r) * 4;
}

// Red output of the first row (green = blue = 0) at x, linearly between entries: the neutral curve.
float curve_at(Table table, float x) {
  const float p = std::clamp(x, 0.0f, 1.0f) * (n - 1);
  // Capping at n - 2 keeps i + 1 inside the table. For example, x = 1 gives p = 64 and i = 63 with
  // fraction 1, which lands exactly on the last entry.
  const int i = std::min(static_cast<int>(p), n - 2);
  return texel(table, i, 0, 0)[0] + (texel(table, i + 1, 0, 0)[0] - texel(table, i, 0, 0)[0]) * (p - i);
}

TEST(StreamLuts, HeadersDescriptorsAndAlpha) {
  for (int i = 0; i < stream_luts::table_count; ++i) {
    SCOPED_TRACE(i);
    const auto table = static_cast<Table>(i);
    const auto bytes = stream_luts::bytes(table);
    // A 16-byte header, then 65^3 = 274625 texels times 4 floats times 4 bytes = 4394000 bytes of
    // data.
    ASSERT_EQ(bytes.size(), 16u + 4394000u);
    std::uint64_t header[2];
    std::memcpy(header, bytes.data(), sizeof(header));
    EXPECT_EQ(header[0], 65u);
    EXPECT_EQ(header[1], 4u);
    const auto& descriptor = stream_luts::descriptor(table);
    EXPECT_TRUE(descriptor.enabled);
    EXPECT_EQ(descriptor.size, 65u);
    EXPECT_EQ(descriptor.channels, 4u);
    // The descriptor points straight into the embedded bytes, just past the header, with no copy.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(descriptor.data), bytes.data() + 16);
    for (std::size_t t = 0; t < 65u * 65u * 65u; ++t) ASSERT_EQ(descriptor.data[t * 4 + 3], 1.0f) << t;
  }
}

TEST(StreamLuts, NeutralGuideValuesAndMonotony) {
  // One row per table in enum order, giving the expected output at inputs 0, 0.5 and 1, which are
  // indices 0, 32 and 64 on the neutral diagonal.
  const std::array<std::array<float, 3>, 8> guide = {{{0.0f, 0.459f, 1.0f},
                                                      {0.093f, 0.525f, 1.0f},
                                                      {0.0f, 0.394f, 1.0f},
                                                      {0.0f, 0.700f, 1.0f},
                                                      {0.0f, 0.5f, 1.0f},
                                                      {0.0f, 0.5f, 1.0f},
                                                      {0.094f, 0.449f, 0.785f},
                                                      {0.0f, 0.673f, 1.0f}}};
  for (int i = 0; i < stream_luts::table_count; ++i) {
    SCOPED_TRACE(i);
    const auto table = static_cast<Table>(i);
    for (int k = 0; k < 3; ++k) {
      const float* t = texel(table, 32 * k, 32 * k, 32 * k);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(t[c], guide[i][k], 1e-3f) << "input " << k / 2.0 << " channel " << c;
    }
    // Non-decreasing along the neutral axis and along each channel's own axis.
    for (int v = 1; v < n; ++v) {
      for (int c = 0; c < 3; ++c) ASSERT_GE(texel(table, v, v, v)[c], texel(table, v - 1, v - 1, v - 1)[c]) << v;
      // The off-axis checks hold the other two inputs at 7 and 40, so monotony is tested away from
      // the grey diagonal as well.
      ASSERT_GE(texel(table, v, 7, 40)[0], texel(table, v - 1, 7, 40)[0]) << v;
      ASSERT_GE(texel(table, 7, v, 40)[1], texel(table, 7, v - 1, 40)[1]) << v;
      ASSERT_GE(texel(table, 40, 7, v)[2], texel(table, 40, 7, v - 1)[2]) << v;
    }
  }
}

// f(f^-1(y)) comes back to y wherever y lies inside the forward curve's range.
TEST(StreamLuts, CurvePairsUndoEachOther) {
  const std::pair<Table, Table> pairs[] = {{Table::cineon_forward, Table::cineon_inverse},
                                           {Table::intermediate_forward, Table::intermediate_inverse},
                                           {Table::aces_cct_forward, Table::aces_cct_inverse}};
  for (const auto& [forward, inverse] : pairs) {
    SCOPED_TRACE(static_cast<int>(forward));
    // The forward curve's outputs at inputs 0 and 1 bound which y values can be inverted; y values
    // outside them are skipped.
    const float low = texel(forward, 0, 0, 0)[0], high = texel(forward, n - 1, 0, 0)[0];
    int checked = 0;
    for (int i = 0; i < n; ++i) {
      const float y = static_cast<float>(i) / (n - 1);
      if (y < low || y > high) continue;
      // The inverse table is indexed at i, so its input there is y = i/64. curve_at then carries
      // the result back through the forward curve.
      const float x = texel(inverse, i, 0, 0)[0];
      EXPECT_NEAR(curve_at(forward, x), y, 2e-3f) << "y " << y << " x " << x;
      ++checked;
    }
    // At least 41 of the 65 sample points must fall inside the range, so a nearly empty range
    // cannot let the test pass trivially.
    EXPECT_GT(checked, 40);
    // Each channel uses the same curve.
    EXPECT_EQ(texel(forward, 10, 20, 30)[1], texel(forward, 20, 0, 0)[0]);
    EXPECT_EQ(texel(inverse, 10, 20, 30)[2], texel(inverse, 30, 0, 0)[0]);
  }
}

TEST(StreamLuts, GamutPairIsNeutralAndMutuallyInverse) {
  // Both gamut tables leave greys unchanged: the diagonal entry at index v must equal v/64.
  for (Table table : {Table::rec709_forward, Table::rec709_inverse})
    for (int v = 0; v < n; ++v)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(texel(table, v, v, v)[c], v / 64.0f, 1e-6f);

  // T5 maps the cube into itself and is linear, so the trilinear read of T6 at T5's outputs is exact.
  auto trilinear = [](Table table, const float* at) {
    std::array<float, 3> out{};
    float p[3];
    int i0[3];
    for (int a = 0; a < 3; ++a) {
      p[a] = std::clamp(at[a], 0.0f, 1.0f) * (n - 1);
      i0[a] = std::min(static_cast<int>(p[a]), n - 2);
      p[a] -= static_cast<float>(i0[a]);
    }
    for (int k = 0; k < 8; ++k) {
      const int dx = k & 1, dy = (k >> 1) & 1, dz = k >> 2;
      const float w = (dx ? p[0] : 1 - p[0]) * (dy ? p[1] : 1 - p[1]) * (dz ? p[2] : 1 - p[2]);
      const float* t = texel(table, i0[0] + dx, i0[1] + dy, i0[2] + dz);
      for (int c = 0; c < 3; ++c) out[c] += w * t[c];
    }
    return out;
  };
  // 500 random lattice points from a fixed seed; each forward output must lie inside the cube and
  // come back to r/64, g/64, b/64 through the inverse table.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> index(0, n - 1);
  for (int s = 0; s < 500; ++s) {
    const int r = index(rng), g = index(rng), b = index(rng);
    const float* forward = texel(Table::rec709_forward, r, g, b);
    for (int c = 0; c < 3; ++c) {
      ASSERT_GE(forward[c], 0.0f);
      ASSERT_LE(forward[c], 1.0f);
    }
    const auto back = trilinear(Table::rec709_inverse, forward);
    ASSERT_NEAR(back[0], r / 64.0f, 1e-5f);
    ASSERT_NEAR(back[1], g / 64.0f, 1e-5f);
    ASSERT_NEAR(back[2], b / 64.0f, 1e-5f);
  }
}

TEST(StreamLuts, EmbeddedBytesEqualAFreshGeneratorRun) {
  for (int i = 0; i < stream_luts::table_count; ++i) {
    SCOPED_TRACE(i);
    // The generator's output must match the embedded table byte for byte, header included, so the
    // tables cannot fall out of step with it.
    const auto fresh = stream_lut_generator::make_table(i);
    const auto embedded = stream_luts::bytes(static_cast<Table>(i));
    ASSERT_EQ(fresh.size(), embedded.size());
    EXPECT_EQ(std::memcmp(fresh.data(), embedded.data(), fresh.size()), 0);
  }
}

}  // namespace
}  // namespace vorantel
