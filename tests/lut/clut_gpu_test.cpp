// Colour lookup tables on PoCL: identities, loaders and the nine conversions against CPU tables
// written out here (LutTestSupport.h holds the CPU reads).
#include "LutTestSupport.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/CLutIdentity.h"
#include "vorantel/gpu/CLutInput.h"
#include "vorantel/gpu/CLutTransform.h"
#include "vorantel/gpu/Function.h"
#include "vorantel/gpu/Memory.h"

#include <limits>
#include <stdexcept>

namespace vorantel {
namespace {

using lut_test::Rgb;
using lut_test::Volume;

// Every device object here shares the test queue.
const void* queue() { return kernels_test::Queue::get(); }

// A table of any kind over a texture made here (the system has no 1D or Hald loader).
class TableCLut : public CLut {
 public:
  // Size and type are stored as given rather than read from the texture, so a test can pair any
  // texture with any declared kind, including a short Hald table.
  TableCLut(const Volume& v, std::size_t size, Type type) : size_(size), type_(type), input_(queue()) {
    // load_from_data gives a false result on success and a code otherwise (300 and 400 in the
    // tests below).
    EXPECT_FALSE(input_.load_from_data(v.texels, v.w, v.h, v.d));
  }
  const std::shared_ptr<TextureHolder>& get_texture() const override { return input_.get_texture(); }
  std::shared_ptr<TextureHolder>& get_texture() override { return input_.get_texture(); }
  std::size_t get_lut_size() const override { return size_; }
  Type get_lut_type() const override { return type_; }

 private:
  std::size_t size_;
  Type type_;
  TextureInput input_;
};

// n - 1 with a floor of 1, so a one-entry table maps to 0 instead of dividing by zero.
float denominator(int n) { return static_cast<float>(std::max(n - 1, 1)); }

// The identity of a kind and size, written out: the colour of every entry of its texture.
Volume identity_table(CLut::Type type, int n) {
  // A cube holds n³ entries, red along x, green along y and blue along z.
  if (type == CLut::lut_3d) {
    Volume v(n, n, n);
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          float* t = v.at(x, y, z);
          t[0] = x / denominator(n), t[1] = y / denominator(n), t[2] = z / denominator(n), t[3] = 1.0f;
        }
    return v;
  }
  // A 1D table is a grey ramp, one texel per entry.
  if (type == CLut::lut_1d) {
    Volume v(n, 1, 1);
    for (int x = 0; x < n; ++x) {
      float* t = v.at(x, 0, 0);
      t[0] = t[1] = t[2] = x / denominator(n), t[3] = 1.0f;
    }
    return v;
  }
  // The square keeps level = floor(sqrt(n)) and q = level² entries per axis, in level x level
  // tiles of q x q: n = 64 gives 8, 64 and a 512 side; n = 33 gives 5, 25 and 125.
  const int level = static_cast<int>(std::sqrt(static_cast<float>(n)));
  const int q = level * level, side = q * level;
  Volume v(side, side, 1);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      float* t = v.at(x, y, 0);
      // Red and green run across a tile, and blue counts tiles left to right, then down: texel (0,
      // 64) of the 64 square is tile 8, blue 8 / 63.
      t[0] = (x % q) / denominator(q), t[1] = (y % q) / denominator(q);
      t[2] = (x / q + level * (y / q)) / denominator(q), t[3] = 1.0f;
    }
  return v;
}

// Dimensions first, then each float; ASSERT stops at the first mismatch and names its index.
void expect_near(const Volume& got, const Volume& want, float tolerance) {
  ASSERT_EQ(got.w, want.w);
  ASSERT_EQ(got.h, want.h);
  ASSERT_EQ(got.d, want.d);
  for (std::size_t i = 0; i < want.texels.size(); ++i)
    ASSERT_NEAR(got.texels[i], want.texels[i], tolerance) << "float " << i << " of " << want.w << "x" << want.h
                                                          << "x" << want.d;
}

TEST(CLutIdentity, MatchesCpuTables) {
  VORANTEL_REQUIRE_DEVICE();
  // Size 1 exercises the denominator floor; the 256 cube is built but not compared.
  for (int n : {65, 64, 33, 256, 1}) {
    SCOPED_TRACE(n);
    CLut3DIdentity lut3(queue(), static_cast<std::uint32_t>(n), true);
    CLut2DIdentity lut2(queue(), static_cast<std::size_t>(n), true);
    CLut1DIdentity lut1(queue(), static_cast<std::size_t>(n), true);
    if (n != 256) expect_near(lut_test::download(lut3.get_texture()), identity_table(CLut::lut_3d, n), 1e-6f);
    expect_near(lut_test::download(lut2.get_texture()), identity_table(CLut::lut_2d, n), 1e-6f);
    expect_near(lut_test::download(lut1.get_texture()), identity_table(CLut::lut_1d, n), 1e-6f);
    EXPECT_EQ(lut3.get_lut_size(), static_cast<std::size_t>(n));
    EXPECT_EQ(lut2.get_lut_size(), static_cast<std::size_t>(n));  // 33 reports 33, holds 25 per axis
    EXPECT_EQ(lut3.get_lut_type(), CLut::lut_3d);
    EXPECT_EQ(lut2.get_lut_type(), CLut::lut_2d);
    EXPECT_EQ(lut1.get_lut_type(), CLut::lut_1d);
    EXPECT_EQ(lut3.get_channels(), 4u);
  }
  // The texels named for the 65-entry cube and the 64-entry square.
  const Volume cube = lut_test::download(CLut3DIdentity(queue(), 65, true).get_texture());
  // Entry (64, 0, 32) of 65 is red 64 / 64, green 0, blue 32 / 64.
  EXPECT_EQ(std::vector<float>(cube.at(64, 0, 32), cube.at(64, 0, 32) + 4), (std::vector<float>{1, 0, 0.5f, 1}));
  const Volume square = lut_test::download(CLut2DIdentity(queue(), 64, true).get_texture());
  EXPECT_EQ(square.w, 512);
  // x = 63 is the last red of the first tile; x = 64 starts the second tile, blue 1 / 63.
  EXPECT_FLOAT_EQ(square.at(63, 0, 0)[0], 1.0f);
  EXPECT_FLOAT_EQ(square.at(64, 0, 0)[2], 1.0f / 63.0f);
  EXPECT_FLOAT_EQ(square.at(0, 64, 0)[2], 8.0f / 63.0f);
  EXPECT_EQ(lut_test::download(CLut2DIdentity(queue(), 33, true).get_texture()).w, 125);
}

TEST(CLutIdentity, RefusesSizeZero) {
  VORANTEL_REQUIRE_DEVICE();
  EXPECT_THROW(CLut3DIdentity(queue(), 0u), std::invalid_argument);
  EXPECT_THROW(CLut2DIdentity(queue(), std::size_t{0}), std::invalid_argument);
  EXPECT_THROW(CLut1DIdentity(queue(), std::size_t{0}), std::invalid_argument);
}

TEST(CLutInput, SizeRules) {
  VORANTEL_REQUIRE_DEVICE();
  CLutSquareInput square(queue());
  EXPECT_EQ(square.get_lut_size(), 0u);
  EXPECT_EQ(square.get_channels(), 0u);
  EXPECT_EQ(square.get_lut_type(), CLut::lut_2d);
  // 512 and 1728 are 8³ and 12³, and the sizes reported are 8² and 12².
  ASSERT_FALSE(square.load_from_data(std::vector<float>(512 * 4, 0.5f), 512, 1));
  EXPECT_EQ(square.get_lut_size(), 64u);
  ASSERT_FALSE(square.load_from_data(std::vector<float>(1728 * 4, 0.5f), 1728, 1));
  EXPECT_EQ(square.get_lut_size(), 144u);
  // Failures keep the size and texture: undecodable bytes, a NaN sample.
  const auto texture = square.get_texture();
  // Undecodable image bytes fail with 400 and leave the table as it was.
  EXPECT_EQ(square.load_from_image(std::vector<std::uint8_t>(10, 1)).value(), 400);
  std::vector<float> with_nan(512 * 4, 0.5f);
  with_nan[17] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(square.load_from_data(with_nan, 512, 1).value(), 300);
  std::vector<float> with_inf(27 * 4, 0.5f);
  with_inf[5] = std::numeric_limits<float>::infinity();
  // The pointer overload checks for non-finite samples as well.
  EXPECT_EQ(square.load_from_data(with_inf.data(), 27, 1).value(), 300);
  EXPECT_EQ(square.get_lut_size(), 144u);
  // The texture object is still the one from the last successful load.
  EXPECT_EQ(square.get_texture(), texture);

  CLutCubeInput cube(queue());
  ASSERT_FALSE(cube.load_from_data(std::vector<float>(65 * 65 * 65 * 4, 0.25f), 65));
  EXPECT_EQ(cube.get_lut_size(), 65u);
  EXPECT_EQ(cube.get_texture()->get_type(), TextureDesc::texture_3d);
  // Size 2 needs 8 entries of 4 floats; 4 floats fail with 300 and keep 65.
  EXPECT_EQ(cube.load_from_data(std::vector<float>(4, 0.25f), 2).value(), 300);  // short
  EXPECT_EQ(cube.get_lut_size(), 65u);
  const float one[4] = {1, 2, 3, 4};
  ASSERT_FALSE(cube.load_from_data(one, 1));
  // A one-entry cube is stored in a 1D texture.
  EXPECT_EQ(cube.get_lut_size(), 1u);
  EXPECT_EQ(cube.get_texture()->get_type(), TextureDesc::texture_1d);
}

// The source's output for one colour, by the source's kind.
Rgb sample(const Volume& source, CLut::Type type, Rgb rgb) {
  // A 1D source maps each channel through its own curve at that channel's value.
  if (type == CLut::lut_1d) {
    return {lut_test::linear(source, rgb[0])[0], lut_test::linear(source, rgb[1])[1],
            lut_test::linear(source, rgb[2])[2]};
  }
  if (type == CLut::lut_2d) return lut_test::square_sample(source, rgb);
  const auto c = lut_test::linear(source, rgb[0], rgb[1], rgb[2]);
  return {c[0], c[1], c[2]};
}

Volume converted(const Volume& source, CLut::Type source_type, CLut::Type target_type, int target_size) {
  // Starting from the target identity gives each entry its own colour, which is then replaced by
  // the source's output with alpha 1.
  Volume out = identity_table(target_type, target_size);
  for (std::size_t i = 0; i < out.texels.size(); i += 4) {
    const Rgb rgb = sample(source, source_type, {out.texels[i], out.texels[i + 1], out.texels[i + 2]});
    out.texels[i] = rgb[0], out.texels[i + 1] = rgb[1], out.texels[i + 2] = rgb[2], out.texels[i + 3] = 1.0f;
  }
  return out;
}

TEST(CLutTransform, NineConversionsMatchCpu) {
  VORANTEL_REQUIRE_DEVICE();
  const StreamSpace space;
  struct Source {
    CLut::Type type;
    Volume texels;
    std::size_t size;
  };
  // The 27 x 27 square is level 3: 3³ texels a side, 3² entries per axis.
  const Source sources[] = {{CLut::lut_1d, lut_test::random_volume(17, 1, 1, 1), 17},
                            {CLut::lut_2d, lut_test::random_volume(27, 27, 1, 2), 9},  // level 3
                            {CLut::lut_3d, lut_test::random_volume(5, 5, 5, 3), 5}};
  // Sizes differ from the sources, so every pair resamples.
  const std::pair<CLut::Type, int> targets[] = {{CLut::lut_1d, 9}, {CLut::lut_2d, 9}, {CLut::lut_3d, 6}};
  for (const auto& source : sources) {
    const TableCLut table(source.texels, source.size, source.type);
    for (const auto& [type, size] : targets) {
      SCOPED_TRACE(testing::Message() << "source " << source.type << " target " << type);
      CLutTransform transform(queue(), table, type, static_cast<std::size_t>(size), space, 7);
      EXPECT_EQ(transform.get_lut_type(), type);
      EXPECT_EQ(transform.get_lut_size(), static_cast<std::size_t>(size));
      // The options value 7 is only carried and read back.
      EXPECT_EQ(transform.get_options(), 7);
      expect_near(lut_test::download(transform.get_texture()), converted(source.texels, source.type, type, size),
                  2e-5f);
    }
  }
}

TEST(CLutTransform, SquareIdentityToCubeScalesBlue) {
  VORANTEL_REQUIRE_DEVICE();
  const StreamSpace space;
  CLut2DIdentity square(queue(), 64);
  CLutTransform transform(queue(), square, CLut::lut_3d, 0, space, 0);  // returns once converted
  // Size 0 takes the source's 64 entries.
  EXPECT_EQ(transform.get_lut_size(), 64u);
  const Volume cube = lut_test::download(transform.get_texture());
  ASSERT_EQ(cube.w, 64);
  for (int z : {0, 1, 31, 63})
    for (int y : {0, 20, 63})
      for (int x : {0, 7, 63}) {
        const float* t = cube.at(x, y, z);
        EXPECT_NEAR(t[0], x / 63.0f, 1e-5f);
        EXPECT_NEAR(t[1], y / 63.0f, 1e-5f);
        // The square read scales blue by n - 1.8 = 62.2 rather than 63, so z = 63 comes back as
        // about 0.987.
        EXPECT_NEAR(t[2], z / 63.0f * 62.2f / 63.0f, 1e-5f);
        EXPECT_EQ(t[3], 1.0f);
      }

  // Resampled to 33 entries: read from the 64-entry source at the 33 entries' colours.
  CLutTransform smaller(queue(), square, CLut::lut_3d, 33, space, 0);
  expect_near(lut_test::download(smaller.get_texture()),
              converted(lut_test::download(square.get_texture()), CLut::lut_2d, CLut::lut_3d, 33), 2e-5f);
}

// The corners sit on texel centres (clamped half-texel positions), so they come back up to the
// device filter's last-bit rounding.
TEST(CLutTransform, CubeResampleKeepsTheCorners) {
  VORANTEL_REQUIRE_DEVICE();
  const StreamSpace space;
  const Volume source = lut_test::random_volume(65, 65, 65, 4);
  CLutCubeInput cube(queue());
  ASSERT_FALSE(cube.load_from_data(source.texels, 65));
  // Size 0 keeps the 65 entries of the source.
  CLutTransform transform(queue(), cube, CLut::lut_3d, 0, space, 0);
  const Volume out = lut_test::download(transform.get_texture());
  for (int z : {0, 64})
    for (int y : {0, 64})
      for (int x : {0, 64})
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.at(x, y, z)[c], source.at(x, y, z)[c], 1e-6f);
}

TEST(CLutTransform, HaldSourceGoesThroughACube) {
  VORANTEL_REQUIRE_DEVICE();
  const StreamSpace space;
  const Volume hald = lut_test::random_volume(8, 8, 1, 5);  // 64 entries: N = 4
  const TableCLut table(hald, 4, CLut::lut_hald);
  Volume cube(4, 4, 4);
  cube.texels = hald.texels;  // reading order is red fastest, then green, then blue
  CLutTransform transform(queue(), table, CLut::lut_3d, 0, space, 0);
  // A Hald source is resampled with the cube kernel, its texels read as a 4-entry cube.
  EXPECT_EQ(transform.get_kernel_name(), "kernel_resample3DLut_to_3DLut");
  expect_near(lut_test::download(transform.get_texture()), converted(cube, CLut::lut_3d, CLut::lut_3d, 4), 2e-5f);

  CLutTransform to_1d(queue(), table, CLut::lut_1d, 5, space, 0);
  // The 1D target takes its reference through the same cube.
  expect_near(lut_test::download(to_1d.get_texture()), converted(cube, CLut::lut_3d, CLut::lut_1d, 5), 2e-5f);
}

TEST(CLutTransform, Refusals) {
  VORANTEL_REQUIRE_DEVICE();
  const StreamSpace space;
  // 8 x 4 texels give 32 entries where size 4 needs 4³ = 64.
  const TableCLut short_hald(lut_test::random_volume(8, 4, 1, 6), 4, CLut::lut_hald);  // 32 of 64 entries
  EXPECT_THROW(CLutTransform(queue(), short_hald, CLut::lut_3d, 0, space, 0), std::invalid_argument);
  const TableCLut cube(lut_test::random_volume(3, 3, 3, 7), 3, CLut::lut_3d);
  // A Hald target is refused, as are the unknown target and source kinds below.
  EXPECT_THROW(CLutTransform(queue(), cube, CLut::lut_hald, 0, space, 0), std::invalid_argument);
  EXPECT_THROW(CLutTransform(queue(), cube, static_cast<CLut::Type>(9), 0, space, 0), std::invalid_argument);
  const TableCLut unknown(lut_test::random_volume(3, 3, 3, 7), 3, static_cast<CLut::Type>(9));
  EXPECT_THROW(CLutTransform(queue(), unknown, CLut::lut_3d, 0, space, 0), std::invalid_argument);
}

// kernel_copy_3DLut writes red, green, blue and 1 of each entry, cut to the first min(channels, 4).
TEST(CLutKernels, CopyCubeIntoABuffer) {
  VORANTEL_REQUIRE_DEVICE();
  const Volume source = lut_test::random_volume(3, 3, 3, 8);
  CLutCubeInput cube(queue());
  ASSERT_FALSE(cube.load_from_data(source.texels, 3));
  for (int channels : {3, 4, 6}) {
    SCOPED_TRACE(channels);
    const std::size_t floats = 27u * static_cast<std::size_t>(channels);
    // Entries past the fourth channel must keep -7.
    std::vector<float> sentinel(floats, -7.0f);
    auto buffer = MemoryHolder::Make(queue(), sentinel.data(), floats * sizeof(float), 1);
    Function copy(queue(), "kernel_copy_3DLut", true, "");
    copy.execute([&](CommandEncoder& encoder) {
      encoder.set(cube.get_texture(), 0);
      encoder.set(buffer, 1);
      encoder.set(channels, 2);
      // One work item per cube entry.
      return CommandEncoder::Size{3, 3, 3};
    });
    const std::vector<float> out = kernels_test::download(buffer);
    for (int e = 0; e < 27; ++e) {
      // The fourth value is 1 whatever the source's alpha holds.
      const float want[4] = {source.texels[e * 4], source.texels[e * 4 + 1], source.texels[e * 4 + 2], 1.0f};
      for (int k = 0; k < channels; ++k)
        EXPECT_EQ(out[static_cast<std::size_t>(e * channels + k)], k < 4 ? want[k] : -7.0f) << e << " " << k;
    }
  }
}

}  // namespace
}  // namespace vorantel
