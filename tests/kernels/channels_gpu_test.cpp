// Channel planes: split of a texture into per-channel float buffers and the merge back, on the
// OpenCL device against CPU references.
#include <gtest/gtest.h>

#include <stdexcept>

#include "KernelTestSupport.h"
#include "vorantel/gpu/ChannelsHolder.h"

namespace vorantel {
namespace {

using namespace kernels_test;

constexpr ChannelFlags all_channels{true, true, true, true};

// Random source over a range that includes negatives, with unit scales and the default transform,
// so each plane should be an exact copy of one source channel.
TEST(Channels, SplitThenMergeIsExact) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(37, 23, 1, -2.0f, 3.0f);
  ChannelsInput split(Queue::get(), upload(src), ChannelTransform{}, unit_channel_scales, all_channels);
  split.process();
  const auto& planes = split.get_channels();
  ASSERT_TRUE(planes);
  // Every plane matches the source size, and plane c holds channel c of each texel in the same
  // row-major order; the check uses exact equality, not a tolerance.
  for (std::uint32_t c = 0; c < 4; ++c) {
    ASSERT_TRUE(planes->get_channel(c));
    EXPECT_EQ(planes->get_width(c), 37u);
    EXPECT_EQ(planes->get_height(c), 23u);
    const auto values = download(planes->get_channel(c));
    ASSERT_EQ(values.size(), src.texels.size());
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], src.texels[i][static_cast<int>(c)]);
  }
  // Merging the unchanged planes back into a blank texture of the same size must rebuild the
  // source exactly.
  const auto destination = blank(37, 23);
  ChannelsOutput merge(Queue::get(), destination, planes, ChannelTransform{});
  merge.process();
  expect_equal(download(destination), src, "merge");
}

// Channels 1 and 3 are off, so the split allocates no buffer for them and the merge writes only
// red and blue.
TEST(Channels, ClearFlagsCostNothingAndKeepTheDestination) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(19, 11, 2);
  const Image before = random_image(19, 11, 3);
  ChannelsInput split(Queue::get(), upload(src), ChannelTransform{}, unit_channel_scales, {true, false, true, false});
  split.process();
  const auto& planes = split.get_channels();
  EXPECT_TRUE(planes->get_channel(0));
  EXPECT_FALSE(planes->get_channel(1));
  EXPECT_TRUE(planes->get_channel(2));
  EXPECT_FALSE(planes->get_channel(3));

  // The destination starts with different random content, so green and alpha must come through the
  // merge unchanged.
  const auto destination = upload(before);
  ChannelsOutput(Queue::get(), destination, planes, ChannelTransform{}).process();
  // Expected result: the old destination with red and blue taken from the source.
  Image want = before;
  for (std::size_t i = 0; i < want.texels.size(); ++i) {
    want.texels[i].r = src.texels[i].r;
    want.texels[i].b = src.texels[i].b;
  }
  expect_equal(download(destination), want);
}

// Plane sizes follow the source size times the scale, rounded down.
TEST(Channels, ReducedPlaneIsSampledBilinearlyAndEnlargedBicubically) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(41, 29, 4);
  ChannelScales scales = unit_channel_scales;
  // For plane 0, 41 x 0.5 = 20.5 gives 20 and 29 x 0.25 = 7.25 gives 7; for plane 3, 41 x 0.3 =
  // 12.3 gives 12 and the height stays 29.
  scales[0] = {0.5f, 0.25f};
  scales[3] = {0.3f, 1.0f};
  ChannelsInput split(Queue::get(), upload(src), ChannelTransform{}, scales, all_channels);
  split.process();
  const auto& planes = split.get_channels();
  ASSERT_EQ(planes->get_width(0), 20u);
  ASSERT_EQ(planes->get_height(0), 7u);
  ASSERT_EQ(planes->get_width(3), 12u);
  ASSERT_EQ(planes->get_height(3), 29u);

  std::vector<std::vector<float>> values(4);
  // Only the two scaled planes are compared against the CPU bilinear reference `sampled`; planes 1
  // and 2 keep full size.
  for (std::uint32_t c : {0u, 3u}) {
    const int w = static_cast<int>(planes->get_width(c)), h = static_cast<int>(planes->get_height(c));
    values[c] = download(planes->get_channel(c));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_NEAR(values[c][static_cast<std::size_t>(y * w + x)], sampled(src, w, h, x, y)[static_cast<int>(c)],
                    1e-5f)
            << "channel " << c << " at " << x << ", " << y;
  }

  // On merge each destination texel maps to plane coordinates x * plane_width / 41 and y *
  // plane_height / 29. For x = 40 on plane 0 that is 40 x 20 / 41, about 19.51. Green and blue
  // come from full-size planes, so `want` keeps the source values there.
  const auto destination = blank(41, 29);
  ChannelsOutput(Queue::get(), destination, planes, ChannelTransform{}).process();
  Image want = src;
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 41; ++x) {
      want.at(x, y).r = plane_bicubic(values[0], 20, 7, static_cast<float>(x) * 20.0f / 41.0f,
                                      static_cast<float>(y) * 7.0f / 29.0f);
      want.at(x, y).a = plane_bicubic(values[3], 12, 29, static_cast<float>(x) * 12.0f / 41.0f,
                                      static_cast<float>(y) * 29.0f / 29.0f);
    }
  expect_near(download(destination), want, 1e-5f, 0.0f, "merge");
}

// Builds a holder straight from a description. A scaled size that rounds to zero, or a negative
// scale, leaves that plane without a buffer.
TEST(Channels, PlaneSizesRoundDownAndEmptyPlanesGetNoBuffer) {
  VORANTEL_REQUIRE_DEVICE();
  ChannelsDesc desc;
  desc.width = 1920;
  desc.height = 2;
  // Height 2 x 0.25 = 0.5 rounds to 0, so plane 0 reports 960 x 0 and has no buffer; plane 1 gets
  // 2 x 0.4 = 0.8, which also gives 0.
  desc.scale[0] = {0.5f, 0.25f};
  desc.scale[1] = {1.0f, 0.4f};
  desc.scale[2] = {-1.0f, 1.0f};
  const auto holder = desc.make(Queue::get(), all_channels);
  EXPECT_EQ(holder->size(), 4u);
  EXPECT_EQ(holder->get_width(0), 960u);
  EXPECT_EQ(holder->get_height(0), 0u);
  EXPECT_FALSE(holder->get_channel(0));
  EXPECT_FALSE(holder->get_channel(1));
  EXPECT_FALSE(holder->get_channel(2));
  ASSERT_TRUE(holder->get_channel(3));
  // Plane 3 keeps its default scale: 1920 x 2 texels at one 4-byte float each is 15360 bytes.
  EXPECT_EQ(holder->get_channel(3)->get_length(), 1920u * 2u * 4u);
  EXPECT_EQ(holder->get_desc().width, 1920u);
  EXPECT_EQ(holder->get_scale(1).y, 0.4f);

  ChannelsDesc frame;
  frame.width = 1920;
  frame.height = 1080;
  const auto full = frame.make(Queue::get(), all_channels);
  // A full 1920 x 1080 frame gives 1920 x 1080 x 4 = 8294400 bytes per plane.
  for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(full->get_channel(c)->get_length(), 8294400u);

  // Only indices 0 to 3 are valid. Any larger index throws std::out_of_range from the
  // bounds-checked std::array access, with that exact message text.
  for (std::uint32_t bad : {4u, 100u}) {
    try {
      holder->get_channel(bad);
      ADD_FAILURE() << "no exception for index " << bad;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "invalid array<T, N> subscript");
    }
    EXPECT_THROW(holder->get_width(bad), std::out_of_range);
    EXPECT_THROW(holder->get_height(bad), std::out_of_range);
    EXPECT_THROW(holder->get_scale(bad), std::out_of_range);
  }
}

// Replacing the source with one of the same size keeps the same holder object. A different size
// drops it until the next process() builds a new one.
TEST(Channels, HolderIsKeptWhileTheSourceSizeHolds) {
  VORANTEL_REQUIRE_DEVICE();
  ChannelsInput split(Queue::get(), upload(random_image(9, 7, 5)), ChannelTransform{}, unit_channel_scales,
                      all_channels);
  split.process();
  const auto first = split.get_channels();
  split.set_source(upload(random_image(9, 7, 6)));
  EXPECT_EQ(split.get_channels(), first);
  // The split has no destination texture, so setting one leaves get_destination() null.
  split.set_destination(upload(random_image(9, 7, 6)));
  EXPECT_FALSE(split.get_destination());
  split.set_source(upload(random_image(10, 7, 7)));
  EXPECT_FALSE(split.get_channels());
  split.process();
  ASSERT_TRUE(split.get_channels());
  EXPECT_NE(split.get_channels(), first);
  EXPECT_EQ(split.get_channels()->get_width(0), 10u);

  // Without a source the holder is made again from the last size, and the split refuses to run.
  split.set_source(nullptr);
  EXPECT_FALSE(split.get_channels());
  EXPECT_THROW(split.process(), std::runtime_error);

  // Constructed without a source: a 0 x 0 description, no buffers, nothing to launch.
  ChannelsInput empty(Queue::get(), nullptr, ChannelTransform{}, unit_channel_scales, all_channels);
  EXPECT_NO_THROW(empty.process());
  EXPECT_FALSE(empty.get_channels()->get_channel(0));
}

// The merge uses only the holder and the destination. Without a holder process() does nothing, and
// with a null destination it throws.
TEST(Channels, MergeReadsTheDestinationWhateverSourceIsSet) {
  VORANTEL_REQUIRE_DEVICE();
  const Image src = random_image(13, 9, 8);
  const Image before = random_image(13, 9, 9);
  ChannelsInput split(Queue::get(), upload(src), ChannelTransform{}, unit_channel_scales, {false, true, false, false});
  split.process();
  const auto destination = upload(before);
  ChannelsOutput merge(Queue::get(), destination, nullptr, ChannelTransform{});
  EXPECT_NO_THROW(merge.process());  // no holder yet: nothing to merge
  merge.set_channels(split.get_channels());
  // A source texture is ignored by the merge, so get_source() stays null afterwards.
  merge.set_source(upload(random_image(13, 9, 10)));
  EXPECT_FALSE(merge.get_source());
  merge.process();
  Image want = before;
  for (std::size_t i = 0; i < want.texels.size(); ++i) want.texels[i].g = src.texels[i].g;
  expect_equal(download(destination), want);

  merge.set_destination(nullptr);
  EXPECT_THROW(merge.process(), std::runtime_error);
}

// Each case pairs a transform setup with its CPU formula for channel 0. Channel 1 has its
// transform off and must pass through as is.
TEST(Channels, TransfersOnSplitAndMerge) {
  VORANTEL_REQUIRE_DEVICE();
  struct Case {
    const char* name;
    std::int32_t type;
    std::int32_t direction;
    float slope;
    float offset;
    bool split_enabled;
    float (*forward)(float v, float slope, float offset);
  };
  // For log forward, v = 1 with slope 2 and offset 1 gives exp2(2 - 1) = 2. Slope 0, direction
  // None and a disabled split all leave values unchanged. The pow cases ignore the offset.
  const std::vector<Case> cases = {
      {"log forward", VRTL_log_linear, VRTL_Forward, 2.0f, 1.0f, true,
       [](float v, float s, float o) { return std::exp2(v * s - o); }},
      {"log inverse", VRTL_log_linear, VRTL_Inverse, 2.0f, 1.0f, true,
       [](float v, float s, float o) { return (std::log2(v) + o) / s; }},
      {"log slope 0", VRTL_log_linear, VRTL_Forward, 0.0f, 1.0f, true, [](float v, float, float) { return v; }},
      {"pow forward", VRTL_pow_linear, VRTL_Forward, 2.2f, 5.0f, true,
       [](float v, float s, float) { return std::pow(v, s); }},
      {"pow inverse", VRTL_pow_linear, VRTL_Inverse, 2.2f, 5.0f, true,
       [](float v, float s, float) { return std::pow(v, 1.0f / s); }},
      {"direction none", VRTL_log_linear, VRTL_None, 2.0f, 1.0f, true, [](float v, float, float) { return v; }},
      {"split disabled", VRTL_log_linear, VRTL_Forward, 2.0f, 1.0f, false, [](float v, float, float) { return v; }},
  };
  // Source values stay in 0.05 to 2, which keeps log2 in the inverse case defined and the relative
  // tolerance positive.
  const Image src = random_image(17, 5, 11, 0.05f, 2.0f);
  for (const auto& c : cases) {
    ChannelTransform t;
    t.type = c.type;
    t.direction = c.direction;
    t.slope = {c.slope, c.slope, c.slope, c.slope};
    t.offset = {c.offset, c.offset, c.offset, c.offset};
    t.enabled = {1, 0, 0, 0};
    t.input_enabled = c.split_enabled;
    ChannelsInput split(Queue::get(), upload(src), t, unit_channel_scales, {true, true, false, false});
    split.process();
    const auto red = download(split.get_channels()->get_channel(0));
    const auto green = download(split.get_channels()->get_channel(1));
    for (std::size_t i = 0; i < red.size(); ++i) {
      const float want = c.forward(src.texels[i].r, c.slope, c.offset);
      // The tolerance is 1e-5 absolute plus 1e-5 relative, so large exp2 results are not held to
      // an absolute bound.
      ASSERT_NEAR(red[i], want, 1e-5f + 1e-5f * std::fabs(want)) << c.name;
      ASSERT_EQ(green[i], src.texels[i].g) << c.name;  // not enabled: untouched
    }

    // The merge with the opposite direction brings the plane back to the source.
    const auto destination = blank(17, 5);
    // The merge's enabled state follows the split's, so the disabled case stays an identity at
    // both ends; reversed() swaps the direction so the merge undoes the split.
    t.output_enabled = c.split_enabled;
    ChannelsOutput(Queue::get(), destination, split.get_channels(), t.reversed()).process();
    const Image got = download(destination);
    for (std::size_t i = 0; i < red.size(); ++i)
      ASSERT_NEAR(got.texels[i].r, src.texels[i].r, 1e-5f + 1e-5f * src.texels[i].r) << c.name;
  }
}

// Runs on the host only, with no device needed. Forward and Inverse swap, and any other direction,
// such as 7, becomes None.
TEST(Channels, ReversedTransform) {
  ChannelTransform t;
  t.direction = VRTL_Forward;
  EXPECT_EQ(t.reversed().direction, VRTL_Inverse);
  t.direction = VRTL_Inverse;
  EXPECT_EQ(t.reversed().direction, VRTL_Forward);
  t.direction = 7;
  EXPECT_EQ(t.reversed().direction, VRTL_None);
  const ChannelTransform defaults;
  EXPECT_EQ(defaults.direction, VRTL_None);
  EXPECT_EQ(defaults.offset[2], 1.0f);
  EXPECT_TRUE(defaults.input_enabled && defaults.output_enabled);
}

}  // namespace
}  // namespace vorantel
