// Separable per-channel convolution and the Gaussian blur built on it, on the OpenCL device
// against a CPU reference of split, row pass, column pass and merge.
#include <gtest/gtest.h>

#include <any>
#include <array>
#include <stdexcept>

#include "KernelTestSupport.h"
#include "vorantel/gpu/GaussianBlur.h"
#include "vorantel/gpu/UnaryKernel.h"

namespace vorantel {
namespace {

using namespace kernels_test;

using Plane = std::vector<float>;
using Row = std::vector<float>;

// One axis of the convolution, written per tap: weight k sits at offset k - half. Taps are taken
// in pairs (offset i with weight half + i, offset i - half with weight i); border addressing drops
// a pair when either of its samples falls outside, the last tap of an odd row on its own.
Plane convolve(const Plane& src, int w, int h, bool rows, const Row& weights, int address) {
  const int size = static_cast<int>(weights.size());
  Plane out(src.size());
  // n is the length of the line being walked: the width for a row pass, the height for a column
  // pass, and the bound that addressing clamps to.
  const int n = rows ? w : h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int pos = rows ? x : y;
      // Maps a position along the line to a flat index: for a row p is the column, so y * w + p;
      // for a column p is the row, so p * w + x.
      const auto index_of = [&](int p) { return rows ? y * w + p : p * w + x; };
      // Returns the position actually read and reports through outside whether p fell off the
      // line, so BORDER can still zero a pair after its position was clamped to a readable texel.
      const auto address_of = [&](int p, bool& outside) {
        outside = p < 0 || p >= n;
        if (address == VRTL_ADDRESS_CLAMP || address == VRTL_ADDRESS_BORDER) return std::clamp(p, 0, n - 1);
        // Mirrors without repeating the edge texel: with n = 5, p = -2 reads 2 and p = 6 reads 2 *
        // 5 - 1 - 6 = 3.
        if (address == VRTL_ADDRESS_WRAP) {
          if (p < 0) p = -p;
          if (p >= n) p = 2 * n - 1 - p;
          if (p < 0) p = -p;  // rows longer than the line: once more, then clamped
          return std::clamp(p, 0, n - 1);
        }
        // Any other mode, such as the 5 the tests pass, reads the position as it is; only
        // in_buffer below limits it.
        return p;
      };
      // Checks the flat index only, so an unaddressed row position past the line end reads into
      // the next row of the plane; only reads outside the whole plane are dropped.
      const auto in_buffer = [&](int i) { return i >= 0 && i < w * h; };
      // An empty weight row copies the texel unchanged.
      if (size == 0) {
        out[static_cast<std::size_t>(y * w + x)] = src[static_cast<std::size_t>(y * w + x)];
        continue;
      }
      // With 5 taps half is 2: the pairs are offsets 0 and -2 (weights 2 and 0), then 1 and -1
      // (weights 3 and 1), and weight 4 at offset 2 is added after the loop.
      const int half = size / 2;
      float sum = 0.0f;
      for (int i = 0; i < half; ++i) {
        bool out1 = false, out2 = false;
        const int i1 = index_of(address_of(pos + i, out1));
        const int i2 = index_of(address_of(pos + i - half, out2));
        // A pair is skipped whole even when only one of its two reads leaves the plane.
        if (!in_buffer(i1) || !in_buffer(i2)) continue;
        // Under BORDER one outside sample zeroes both halves of its pair.
        const float f = (address == VRTL_ADDRESS_BORDER && (out1 || out2)) ? 0.0f : 1.0f;
        sum += src[static_cast<std::size_t>(i1)] * weights[static_cast<std::size_t>(i + half)] * f +
               src[static_cast<std::size_t>(i2)] * weights[static_cast<std::size_t>(i)] * f;
      }
      // The odd tap is checked alone, so only its own sample decides whether it counts.
      if (size % 2 == 1) {
        bool outside = false;
        const int il = index_of(address_of(pos + half, outside));
        if (!(address == VRTL_ADDRESS_BORDER && outside) && in_buffer(il))
          sum += src[static_cast<std::size_t>(il)] * weights[static_cast<std::size_t>(size - 1)];
      }
      out[static_cast<std::size_t>(y * w + x)] = sum;
    }
  return out;
}

// Weights for one channel of a run and the factor its plane is reduced by.
struct ChannelRows {
  // An empty row leaves the channel out of the run altogether.
  Row row;
  // An empty column means the row pass alone.
  Row column;
  float scale = 1.0f;  // both axes
};

// Reference of a whole run into `destination` (its previous content given): split at the
// channel's scale, rows, columns, merge (bicubic where the plane is smaller).
Image unary_reference(const Image& src, Image destination, const std::array<ChannelRows, 4>& channels,
                      int address) {
  // A channel without a row is skipped, so the destination keeps its previous value there.
  for (int c = 0; c < 4; ++c) {
    const auto& ch = channels[static_cast<std::size_t>(c)];
    if (ch.row.empty()) continue;
    // The plane is floor(size * scale): a 45 x 31 source at 0.25 gives an 11 x 7 plane.
    const int w = static_cast<int>(std::floor(static_cast<float>(src.width) * ch.scale));
    const int h = static_cast<int>(std::floor(static_cast<float>(src.height) * ch.scale));
    Plane plane(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) plane[static_cast<std::size_t>(y * w + x)] = sampled(src, w, h, x, y)[c];
    const Plane across = convolve(plane, w, h, true, ch.row, address);
    // Without a column row the plane is left as sampled and the row pass result is dropped, so
    // such a channel comes back unfiltered.
    if (!ch.column.empty()) plane = convolve(across, w, h, false, ch.column, address);
    for (int y = 0; y < destination.height; ++y)
      for (int x = 0; x < destination.width; ++x) {
        float v = 0.0f;
        // Same-size planes are copied texel for texel; a smaller plane is read bicubic at x * w /
        // width, so for a 45-wide destination over a 22-wide plane x = 10 reads at about 4.89.
        if (w == destination.width && h == destination.height) {
          v = plane[static_cast<std::size_t>(y * w + x)];
        } else {
          v = plane_bicubic(plane, w, h, static_cast<float>(x) * static_cast<float>(w) / destination.width,
                            static_cast<float>(y) * static_cast<float>(h) / destination.height);
        }
        destination.at(x, y)[c] = v;
      }
  }
  return destination;
}

// Builds options whose two callbacks hand each channel its row or its column out of user_data and
// return that channel's scale; the any_cast throws std::bad_any_cast if user_data holds another
// type.
UnaryKernel::Options options_for(const std::array<ChannelRows, 4>& channels, int address) {
  UnaryKernel::Options o;
  o.row_weights = [](int c, std::vector<float>& w, const std::optional<std::any>& data) {
    const auto& rows = std::any_cast<const std::array<ChannelRows, 4>&>(*data);
    w = rows[static_cast<std::size_t>(c)].row;
    return rows[static_cast<std::size_t>(c)].scale;
  };
  o.column_weights = [](int c, std::vector<float>& w, const std::optional<std::any>& data) {
    const auto& rows = std::any_cast<const std::array<ChannelRows, 4>&>(*data);
    w = rows[static_cast<std::size_t>(c)].column;
    return rows[static_cast<std::size_t>(c)].scale;
  };
  // std::any stores a copy, so the callbacks read this array even after the caller's array is
  // gone.
  o.user_data = std::any(channels);
  o.address = address;
  return o;
}

TEST(UnaryKernel, EveryAddressModeAgainstReference) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(37, 23, 21, -0.5f, 1.5f);
  const Image before = random_image(37, 23, 22);
  // Asymmetric rows show a swapped pairing or a mirrored row; rows and columns differ per channel.
  const std::array<ChannelRows, 4> channels{{
      {{0.05f, 0.1f, 0.5f, 0.25f, 0.1f}, {0.3f, 0.2f, 0.1f, 0.05f, 0.05f, 0.15f, 0.15f}},
      {{0.1f, 0.2f, 0.3f, 0.4f}, {0.6f, 0.4f}},  // even rows: pairs only
      {{1.0f}, {0.2f, 0.5f, 0.3f}},              // a one-tap row copies
      {{}, {}},                                  // not filtered: keeps the destination
  }};
  // The three named modes and 5, for which the reference reads raw positions.
  for (int address : {int{VRTL_ADDRESS_CLAMP}, int{VRTL_ADDRESS_BORDER}, int{VRTL_ADDRESS_WRAP}, 5}) {
    const auto destination = upload(before);
    // Source and destination are separate textures; the destination starts as before so the
    // unfiltered alpha can be checked against it.
    UnaryKernel kernel(Queue::get(), upload(src), destination, options_for(channels, address), ChannelTransform{});
    kernel.process();
    const Image got = download(destination);
    const Image want = unary_reference(src, before, channels, address);
    expect_near(got, want, 2e-6f, 2e-6f, "address " + std::to_string(address));
    // Alpha has an empty row, so it must equal the prior destination bit for bit.
    for (std::size_t i = 0; i < got.texels.size(); ++i) ASSERT_EQ(got.texels[i].a, before.texels[i].a);
  }
}

TEST(UnaryKernel, RowsWithoutColumnsAreMergedUnfiltered) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(21, 13, 23);
  // Only red has weights, and only a row; the other three channels default to empty rows.
  std::array<ChannelRows, 4> channels{{{{0.25f, 0.5f, 0.25f}, {}}, {}, {}, {}}};
  const auto destination = blank(21, 13);
  UnaryKernel kernel(Queue::get(), upload(src), destination, options_for(channels, VRTL_ADDRESS_CLAMP),
                     ChannelTransform{});
  EXPECT_TRUE(kernel.get_channel_state(0).active);
  EXPECT_EQ(kernel.get_channel_state(0).row_size, 3);
  // No column weights are kept for a row-only channel.
  EXPECT_FALSE(kernel.get_channel_state(0).column_weights);
  EXPECT_FALSE(kernel.get_channel_state(1).active);
  kernel.process();
  const Image got = download(destination);
  for (std::size_t i = 0; i < got.texels.size(); ++i) {
    // Red comes back as the source exactly, as in the reference, since a row without columns
    // merges the unfiltered plane.
    ASSERT_EQ(got.texels[i].r, src.texels[i].r);
    // Green is not filtered, so it keeps the value blank wrote, which this test expects to be -7.
    ASSERT_EQ(got.texels[i].g, -7.0f);
  }
}

TEST(UnaryKernel, ReducedChannelsAreFilteredSmallAndEnlarged) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(45, 31, 24);
  const Image before = random_image(45, 31, 25);
  // Red runs on a 22 x 15 plane, green on 11 x 7, blue is left out and alpha stays full size.
  std::array<ChannelRows, 4> channels{{
      {{0.1f, 0.2f, 0.4f, 0.2f, 0.1f}, {0.1f, 0.2f, 0.4f, 0.2f, 0.1f}, 0.5f},
      {{0.2f, 0.6f, 0.2f}, {0.2f, 0.6f, 0.2f}, 0.25f},
      {},
      {{0.2f, 0.6f, 0.2f}, {0.2f, 0.6f, 0.2f}, 1.0f},
  }};
  const auto destination = upload(before);
  UnaryKernel kernel(Queue::get(), upload(src), destination, options_for(channels, VRTL_ADDRESS_CLAMP),
                     ChannelTransform{});
  // The scale reported is the factor asked for, not the ratio of plane to image width (11 / 45).
  EXPECT_EQ(kernel.get_channel_state(1).scale.x, 0.25f);
  kernel.process();
  expect_near(download(destination), unary_reference(src, before, channels, VRTL_ADDRESS_CLAMP), 1e-5f);
}

TEST(UnaryKernel, RowWiderThanThePlaneStaysInside) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(5, 4, 26, 0.25f, 0.75f);
  // 41 taps of 1 / 41 each sum to 1 and reach 20 texels each way on a line of at most 5.
  Row wide(41, 1.0f / 41.0f);
  std::array<ChannelRows, 4> channels{{{wide, wide}, {wide, wide}, {wide, wide}, {wide, wide}}};
  for (int address : {VRTL_ADDRESS_CLAMP, VRTL_ADDRESS_BORDER, VRTL_ADDRESS_WRAP}) {
    const auto destination = blank(5, 4);
    UnaryKernel(Queue::get(), upload(src), destination, options_for(channels, address), ChannelTransform{}).process();
    for (const auto& t : download(destination).texels)
      for (int c = 0; c < 4; ++c) {
        ASSERT_TRUE(std::isfinite(t[c])) << "address " << address;
        ASSERT_GE(t[c], 0.0f);
        // The weights sum to 1 and the source lies in [0.25, 0.75], so no mode can push a value
        // above 0.75; dropped or zeroed pairs can only pull it toward 0, hence the lower bound 0.
        ASSERT_LE(t[c], 0.75f + 1e-5f);
      }
  }
}

TEST(UnaryKernel, MissingTextures) {
  VORANTEL_REQUIRE_DEVICE();
  std::array<ChannelRows, 4> channels{{{{0.25f, 0.5f, 0.25f}, {0.25f, 0.5f, 0.25f}}, {}, {}, {}}};
  UnaryKernel kernel(Queue::get(), nullptr, nullptr, options_for(channels, VRTL_ADDRESS_CLAMP), ChannelTransform{});
  EXPECT_NO_THROW(kernel.process());  // no source: nothing happens
  kernel.set_source(upload(random_image(7, 5, 27)));
  // Once a source is set but there is still no destination, process throws.
  EXPECT_THROW(kernel.process(), std::runtime_error);
}

// ------------------------------------------------------------------------------------------------

std::array<ChannelRows, 4> gaussian_rows(const float4& radius, float accuracy) {
  GaussianBlurOptions o;
  o.radius = {radius.x, radius.y, radius.z, radius.w};
  o.accuracy = accuracy;
  std::array<ChannelRows, 4> channels{};
  for (int c = 0; c < 4; ++c) {
    auto& ch = channels[static_cast<std::size_t>(c)];
    // A zero radius yields an empty row, so the reference skips that channel, as it does alpha in
    // these tests.
    ch.scale = gaussian_blur_row(o, c, ch.row);
    ch.column = ch.row;
  }
  return channels;
}

TEST(GaussianBlur, AgainstReferenceInPlaceWithUntouchedAlpha) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(53, 37, 31, -0.25f, 2.0f);
  const float4 radius{3.0f, 8.0f, 1.5f, 0.0f};
  const auto texture = upload(src);
  // Source and destination are one texture, so the blur runs in place and the reference is given
  // src as prior content.
  GaussianBlur blur(Queue::get(), texture, texture, radius, ChannelTransform{}, VRTL_ADDRESS_CLAMP, 0.001f);
  blur.process();
  const Image got = download(texture);
  expect_near(got, unary_reference(src, src, gaussian_rows(radius, 0.001f), VRTL_ADDRESS_CLAMP), 1e-5f, 1e-5f);
  for (std::size_t i = 0; i < got.texels.size(); ++i) ASSERT_EQ(got.texels[i].a, src.texels[i].a);
}

TEST(GaussianBlur, WideRadiiRunOnReducedPlanes) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(97, 61, 32);
  const Image before = random_image(97, 61, 33);
  const float4 radius{20.0f, 40.0f, 17.0f, 70.0f};
  const auto destination = upload(before);
  GaussianBlur blur(Queue::get(), upload(src), destination, radius, ChannelTransform{}, VRTL_ADDRESS_WRAP, 0.001f);
  // Radius 20 halves the plane, 40 quarters it, 17 stays at full scale with 39 taps and 70 reduces
  // by 8.
  EXPECT_EQ(blur.get_channel_state(0).scale.x, 0.5f);
  EXPECT_EQ(blur.get_channel_state(1).scale.y, 0.25f);
  EXPECT_EQ(blur.get_channel_state(2).scale.x, 1.0f);
  EXPECT_EQ(blur.get_channel_state(2).row_size, 39);
  EXPECT_EQ(blur.get_channel_state(3).scale.x, 0.125f);
  blur.process();
  expect_near(download(destination), unary_reference(src, before, gaussian_rows(radius, 0.001f), VRTL_ADDRESS_WRAP),
              2e-5f, 1e-5f);
}

TEST(GaussianBlur, LogTransferAroundTheBlur) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(29, 19, 34, 0.1f, 1.0f);
  ChannelTransform t;
  t.direction = VRTL_Forward;
  t.slope = {4.0f, 4.0f, 4.0f, 4.0f};
  t.offset = {2.0f, 2.0f, 2.0f, 2.0f};
  t.enabled = {1, 0, 0, 0};
  const auto destination = blank(29, 19);
  // Set after construction: the next run uses it, the weights stay.
  GaussianBlur blur(Queue::get(), upload(src), destination, 4.0f, ChannelTransform{}, VRTL_ADDRESS_CLAMP, 1e-8f);
  // Taken before set_transform, to show that changing the transform does not rebuild the weights.
  const auto weights = blur.get_channel_state(0).row_weights;
  blur.set_transform(t);
  EXPECT_EQ(blur.get_channel_state(0).row_weights, weights);
  EXPECT_EQ(blur.get_transform().direction, VRTL_Forward);
  blur.process();
  // Red is blurred in the forward domain and brought back; green as it is.
  Image encoded = src;
  // Red is encoded as exp2(r * 4 - 2), so r = 0.5 becomes 1; the inverse below undoes it after the
  // reference blur.
  for (auto& p : encoded.texels) p.r = std::exp2(p.r * 4.0f - 2.0f);
  // Prior content comes from a fresh blank, like the destination; the alpha radius 0 matches the
  // single-radius constructor leaving alpha alone.
  Image want = unary_reference(encoded, download(blank(29, 19)), gaussian_rows({4, 4, 4, 0}, 1e-8f),
                               VRTL_ADDRESS_CLAMP);
  for (auto& p : want.texels) p.r = (std::log2(p.r) + 2.0f) / 4.0f;
  expect_near(download(destination), want, 1e-5f, 1e-5f);
}

TEST(GaussianBlur, RadiusAndUserDataHandling) {
  VORANTEL_REQUIRE_DEVICE();
  // Built without textures; the single radius 5 applies to red, green and blue.
  GaussianBlur blur(Queue::get(), 5.0f, ChannelTransform{}, VRTL_ADDRESS_CLAMP, 1e-8f);
  EXPECT_FALSE(blur.get_source());
  EXPECT_TRUE(blur.get_channel_state(2).active);
  EXPECT_FALSE(blur.get_channel_state(3).active);  // single radius: alpha is left alone

  // Radius 100 gets a plane reduced by 8, 4 stays at full scale, and 0 turns blue off.
  blur.set_radius({100.0f, 4.0f, 0.0f, 0.0f});
  EXPECT_EQ(blur.get_channel_state(0).scale.x, 0.125f);
  EXPECT_EQ(blur.get_channel_state(1).row_size, 15);  // accuracy 1e-8 kept
  EXPECT_FALSE(blur.get_channel_state(2).active);
  blur.set_radius({4.0f, 4.0f, 4.0f, 4.0f});
  EXPECT_EQ(blur.get_channel_state(0).scale.x, 1.0f);

  // An empty user data leaves the weights; the next radius falls back on accuracy 0.001.
  blur.set_user_data(std::nullopt);
  // Clearing user data does not rebuild, so the 15 taps of accuracy 1e-8 remain until the next
  // radius.
  EXPECT_EQ(blur.get_channel_state(0).row_size, 15);
  blur.set_radius({4.0f, 4.0f, 4.0f, 4.0f});
  // 11 taps is the row of radius 4 at accuracy 0.001, as in the weights table.
  EXPECT_EQ(blur.get_channel_state(0).row_size, 11);

  // An int is not accepted as user data, and set_radius fails with the same exception after it.
  EXPECT_THROW(blur.set_user_data(std::any(42)), std::bad_any_cast);
  EXPECT_THROW(blur.set_radius({1.0f, 1.0f, 1.0f, 1.0f}), std::bad_any_cast);
}

}  // namespace
}  // namespace vorantel
