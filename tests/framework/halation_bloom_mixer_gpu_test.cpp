// The halation and bloom mixer on the OpenCL device: its table of results on constant textures,
// the whole mixer against halation and bloom run by hand, and what set_state keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "EffectHarness.h"
#include "vorantel/State.h"
#include "vorantel/framework/FilmBloomKernel.h"
#include "vorantel/framework/HalationBloomMixer.h"
#include "vorantel/framework/HalationKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

// All four mask combinations. The enabled flags are set to patterns different from the mask flags,
// so mixing up the two kinds of field would fail.
TEST(HalationBloomMixerDerived, SetStateKeepsTheMaskViewsApartFromTheEffectsCopy) {
  for (const bool bloom_mask : {false, true})
    for (const bool halation_mask : {false, true}) {
      State state;
      state.bloom_options.mask_view.mode = bloom_mask;
      state.halation_options.mask_view.mode = halation_mask;
      state.bloom_options.enabled = bloom_mask;
      state.halation_options.enabled = !halation_mask;
      // derive forces bloom's mask view on and halation's off in its effects copy, whatever the
      // state says, and keeps the state's own mask flags in bloom_mask_mode and
      // halation_mask_mode.
      const auto d = HalationBloomMixer::derive(state);
      EXPECT_EQ(d.bloom_mask_mode, bloom_mask);
      EXPECT_EQ(d.halation_mask_mode, halation_mask);
      EXPECT_EQ(d.bloom_enabled, bloom_mask);
      EXPECT_EQ(d.halation_enabled, !halation_mask);
      EXPECT_TRUE(d.effects.bloom_options.mask_view.mode) << "bloom runs for its glow alone";
      EXPECT_FALSE(d.effects.halation_options.mask_view.mode) << "halation runs for the whole frame";
      // Restoring the two overridden fields and comparing the whole State with the input proves
      // that derive changes nothing else.
      State rest = d.effects;
      rest.bloom_options.mask_view.mode = bloom_mask;
      rest.halation_options.mask_view.mode = halation_mask;
      EXPECT_EQ(rest, state) << "nothing else changes";
    }
}

// The nine rows of the mixer on constant textures: in, H (halation frame), B (bloom glow). H has
// a negative blue so that H - in shows below 0.
TEST_F(EffectKernels, HalationBloomMixerTable) {
  // Each input has its own alpha, so that setting want.a = in.a below checks that alpha comes only
  // from the source.
  const Rgba in{0.4f, 0.3f, 0.2f, 0.7f}, H{0.9f, 0.5f, -0.1f, 0.2f}, B{0.3f, 0.6f, 0.05f, 0.9f};
  const auto diff = [](Rgba a, Rgba b) { return Rgba{a.r - b.r, a.g - b.g, a.b - b.b, 0}; };
  const auto sum = [](Rgba a, Rgba b) { return Rgba{a.r + b.r, a.g + b.g, a.b + b.b, 0}; };
  const auto max3 = [](Rgba a, Rgba b) { return Rgba{std::max(a.r, b.r), std::max(a.g, b.g), std::max(a.b, b.b), 0}; };
  struct Case {
    bool halation, bloom, halation_mask, bloom_mask;
    Rgba want;
  };
  // Worked rows: with both effects on and the halation mask on, the red channel is 0.9 - 0.4 = 0.5
  // and blue is -0.1 - 0.2 = -0.3, left unclamped. With both masks on, red is max(0.5, 0.3) = 0.5
  // and blue is max(-0.3, 0.05) = 0.05.
  const Case cases[] = {
      {true, true, false, false, sum(H, B)},         {true, true, true, false, diff(H, in)},
      {true, true, false, true, B},                  {true, true, true, true, max3(diff(H, in), B)},
      {true, false, false, false, H},                {true, false, false, true, H},
      {true, false, true, false, diff(H, in)},       {true, false, true, true, diff(H, in)},
      {false, true, false, false, sum(in, B)},       {false, true, true, false, sum(in, B)},
      {false, true, false, true, B},                 {false, true, true, true, B},
      {false, false, false, false, in},              {false, false, true, true, in},
  };
  // The textures are constant, so every texel of the 5x3 output should equal the case's value,
  // whatever position is sampled.
  const auto source = upload(Image(5, 3, in)), bloom = upload(Image(5, 3, B)), halation = upload(Image(5, 3, H));
  for (const Case& c : cases) {
    HalationBloomMixer::Derived d;
    d.halation_enabled = c.halation;
    d.bloom_enabled = c.bloom;
    d.halation_mask_mode = c.halation_mask;
    d.bloom_mask_mode = c.bloom_mask;
    const auto destination = blank(5, 3);
    // bind_mixer takes the bloom texture before the halation texture; by_hand passes them in the
    // same order.
    run("kernel_halation_bloom_mixer", source, destination,
        [&](CommandEncoder& e) { HalationBloomMixer::bind_mixer(e, d, bloom, halation); });
    Rgba want = c.want;
    // The lambdas leave alpha at 0; every row expects the source's 0.7.
    want.a = in.a;
    expect_near(download(destination), Image(5, 3, want), 1e-6f, 0.0f,
                "halation " + std::to_string(c.halation) + " bloom " + std::to_string(c.bloom) + " masks " +
                    std::to_string(c.halation_mask) + std::to_string(c.bloom_mask));
  }
}

// A basic_size of 24 equals the height of the 40x24 frames that use this state.
State mixer_state(bool halation, bool bloom) {
  State state;
  state.halation_options.enabled = halation;
  state.bloom_options.enabled = bloom;
  state.halation_options.basic_size = 24.0f;
  state.bloom_options.basic_size = 24.0f;
  return state;
}

// What the mixer does, by hand: halation's frame and bloom's glow into half-float textures.
Image by_hand(const State& state, const Image& src) {
  const auto source = upload(src);
  // The mixer's halation and bloom results are held as rgba16float, so expect_equal can demand an
  // exact match with the effect.
  const TextureDesc half = desc_2d(src.width, src.height, TextureDesc::rgba16float);
  const auto h = TextureHolder::Make(Queue::get(), half), b = TextureHolder::Make(Queue::get(), half);
  // Applies the same two mask-view overrides that derive puts into its effects copy, while the
  // flags bound to the mixer come from the unmodified state.
  State effects = state;
  effects.bloom_options.mask_view.mode = true;
  effects.halation_options.mask_view.mode = false;
  HalationKernel(Queue::get(), effects, nullptr, nullptr).process(source, h);
  FilmBloomKernel(Queue::get(), effects, nullptr, nullptr).process(source, b);
  const auto destination = blank(src.width, src.height);
  run("kernel_halation_bloom_mixer", source, destination, [&](CommandEncoder& e) {
    HalationBloomMixer::bind_mixer(e, HalationBloomMixer::derive(state), b, h);
  });
  return download(destination);
}

TEST_F(EffectKernels, HalationBloomMixerEqualsBothEffectsRunByHand) {
  Image src = random_image(40, 24, 401, 0.0f, 0.7f);
  // A near-white 6x5 patch gives halation and bloom bright light to spread over the darker random
  // background.
  for (int y = 9; y < 14; ++y)
    for (int x = 17; x < 23; ++x) src.at(x, y) = {1.0f, 0.95f, 0.9f, 1.0f};
  for (const bool halation_mask : {false, true}) {
    for (const bool bloom_mask : {false, true}) {
      State state = mixer_state(true, true);
      state.halation_options.mask_view.mode = halation_mask;
      state.bloom_options.mask_view.mode = bloom_mask;
      const Image got = run_effect<HalationBloomMixer>(state, src);
      EXPECT_TRUE(all_finite(got));
      expect_equal(got, by_hand(state, src),
                   "mask views " + std::to_string(halation_mask) + std::to_string(bloom_mask));
    }
  }
  // Halation alone gives halation's own colours at half precision, with the source's alpha.
  const Image alone = run_effect<HalationBloomMixer>(mixer_state(true, false), src);
  // The halation-only reference is rounded with to_half, matching the precision of the mixer's
  // half-float intermediate texture.
  Image want = to_half(run_effect<HalationKernel>(mixer_state(true, false), src));
  for (std::size_t i = 0; i < want.texels.size(); ++i) want.texels[i].a = src.texels[i].a;
  expect_equal(alone, want, "halation alone");
}

TEST_F(EffectKernels, HalationBloomMixerWithBothOffCopiesAndStaysFinite) {
  const Image src = random_image(40, 24, 411, -0.5f, 2.0f);
  // With both effects off, the output is an exact copy, including the values below 0 and above 1
  // in this source.
  expect_equal(run_effect<HalationBloomMixer>(mixer_state(false, false), src), src, "both effects off");
  State state = mixer_state(true, true);
  // Blue compensation at 100 is a stress case, checked with the mask views both off and on.
  state.halation_options.blue_compensation.value = 100.0f;
  for (const bool masks : {false, true}) {
    state.halation_options.mask_view.mode = masks;
    state.bloom_options.mask_view.mode = masks;
    EXPECT_TRUE(all_finite(run_effect<HalationBloomMixer>(state, src))) << "mask views " << masks;
  }
}

}  // namespace
}  // namespace vorantel
