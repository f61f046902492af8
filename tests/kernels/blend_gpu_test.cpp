// "kernel_blend" and "kernel_vorantel_output_blend" on the OpenCL device against CPU references.
// The blend arithmetic itself is pinned by the host table (blend_test.cpp); here the kernel's
// sampling, overlay pre-mix, mask and arguments are checked.
#include <gtest/gtest.h>

#include <stdexcept>

#include "KernelTestSupport.h"
#include "vorantel/State.h"
#include "vorantel/gpu/BlendKernel.h"
#include "vorantel/gpu/OutputBlendKernel.h"
#include "vorantel/gpu/kernels/blend.h"

namespace vorantel {
namespace {

using namespace kernels_test;

// Mirrors the kernel's overlay pre-mix. The overlay is first mixed toward the base by its own
// alpha, so a texel with over.a 0 reaches kernels::blend as the base colour and one with over.a 1
// arrives unchanged. The shared host blend then runs with m as the per-channel opacity.
Rgba blend_reference(Rgba base, Rgba over, int mode, Rgba m) {
  over = mix(base, over, over.a);
  const auto r = kernels::blend(kernels::make_float4(base.r, base.g, base.b, base.a),
                                kernels::make_float4(over.r, over.g, over.b, over.a), mode,
                                kernels::make_float4(m.r, m.g, m.b, m.a));
  return {r.x, r.y, r.z, r.w};
}

TEST(BlendKernel, EveryModeWithAPerTexelMask) {
  VORANTEL_REQUIRE_DEVICE();
  // Values outside 0..1, transparent texels and a mask that carries a per-texel opacity.
  Image base = random_image(19, 13, 71, -0.5f, 1.5f);
  Image over = random_image(19, 13, 72, -0.5f, 1.5f);
  const Image mask = random_image(19, 13, 73, -0.25f, 1.25f);
  // Row 0 gets a transparent base, row 1 a transparent overlay and row 2 a fully opaque overlay,
  // so each alpha path of every mode appears across all 19 columns.
  for (int i = 0; i < 19; ++i) {
    base.at(i, 0).a = 0.0f;
    over.at(i, 1).a = 0.0f;
    over.at(i, 2).a = 1.0f;
  }
  const auto source = upload(base), overlay = upload(over), mask_texture = upload(mask);
  // Mode 9, which has no VRTL_ name, is included so the kernel's remaining branch is compared too.
  for (int mode = 0; mode <= 9; ++mode) {
    const auto destination = blank(19, 13);
    // Source, overlay and mask share the destination's size, so the reference can read texels
    // directly instead of resampling them.
    BlendKernel kernel(Queue::get(), source, destination, overlay, mask_texture, 0.8f, mode, VRTL_Bilinear);
    kernel.process();
    Image want(19, 13);
    for (std::size_t i = 0; i < want.texels.size(); ++i)
      want.texels[i] = blend_reference(base.texels[i], over.texels[i], mode, mask.texels[i] * 0.8f);
    expect_near(download(destination), want, 1e-5f, 1e-5f, "mode " + std::to_string(mode));
  }
}

TEST(BlendKernel, ResampledInputsAndTheDefaultMask) {
  VORANTEL_REQUIRE_DEVICE();
  const Image base = random_image(11, 7, 74);
  const Image over = random_image(6, 9, 75);
  // Each interpolation enum is paired with the host filter that sampled() uses to build the same
  // 23 x 17 inputs from the 11 x 7 and 6 x 9 sources.
  for (auto [mode, filter] : {std::pair{VRTL_Bilinear, Filter::bilinear}, std::pair{VRTL_Bicubic, Filter::bicubic},
                              std::pair{VRTL_BoxAverage, Filter::box}}) {
    const auto destination = blank(23, 17);
    BlendKernel kernel(Queue::get(), upload(base), destination, upload(over), nullptr, 0.6f, VRTL_Normal, mode);
    ASSERT_TRUE(kernel.get_mask());
    // With no mask passed, the kernel substitutes a one-texel-wide mask; the reference's uniform
    // 0.6 opacity shows it acts as 1 in every channel.
    EXPECT_EQ(kernel.get_mask()->get_width(), 1u);
    kernel.process();
    Image want(23, 17);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x)
        want.at(x, y) = blend_reference(sampled(base, 23, 17, x, y, filter), sampled(over, 23, 17, x, y, filter),
                                        VRTL_Normal, {0.6f, 0.6f, 0.6f, 0.6f});
    expect_near(download(destination), want, 1e-5f, 1e-5f, "interpolation " + std::to_string(int{mode}));
  }
}

TEST(BlendKernel, OpacityZeroKeepsTheBaseColour) {
  VORANTEL_REQUIRE_DEVICE();
  const Image base = random_image(13, 9, 76, -1.0f, 2.0f);
  const auto destination = blank(13, 9);
  BlendKernel kernel(Queue::get(), upload(base), destination, upload(random_image(13, 9, 77)), nullptr, 0.0f,
                     VRTL_Normal, VRTL_Bicubic);
  kernel.process();
  const Image got = download(destination);
  for (std::size_t i = 0; i < got.texels.size(); ++i) {
    // With opacity 0, red and blue come back bit-exact even for base values outside 0..1; only
    // alpha is clamped into 0..1.
    ASSERT_EQ(got.texels[i].r, base.texels[i].r);
    ASSERT_EQ(got.texels[i].b, base.texels[i].b);
    ASSERT_EQ(got.texels[i].a, std::clamp(base.texels[i].a, 0.0f, 1.0f));
  }

  // set_opacity and set_overlay take effect at the next launch.
  const Image over(13, 9, {0.25f, 0.5f, 0.75f, 1.0f});
  kernel.set_overlay(upload(over));
  // Opacity 1 in Normal mode with an opaque uniform overlay yields the overlay itself, so every
  // texel reads 0.25, 0.5 and alpha 1.
  kernel.set_opacity(1.0f);
  kernel.process();
  for (const auto& t : download(destination).texels) {
    ASSERT_FLOAT_EQ(t.r, 0.25f);
    ASSERT_FLOAT_EQ(t.g, 0.5f);
    ASSERT_FLOAT_EQ(t.a, 1.0f);
  }
}

TEST(BlendKernel, MissingTexturesThrowBeforeLaunch) {
  VORANTEL_REQUIRE_DEVICE();
  const auto destination = blank(5, 5);
  // Construction accepts null textures; the missing overlay or source is only reported by
  // process(), as std::runtime_error.
  BlendKernel no_overlay(Queue::get(), upload(random_image(5, 5, 78)), destination, nullptr, nullptr, 1.0f,
                         VRTL_Normal, VRTL_Bilinear);
  EXPECT_THROW(no_overlay.process(), std::runtime_error);
  BlendKernel no_source(Queue::get(), nullptr, destination, upload(random_image(5, 5, 79)), nullptr, 1.0f,
                        VRTL_Normal, VRTL_Bilinear);
  EXPECT_THROW(no_source.process(), std::runtime_error);
  // Red still reads -7 everywhere, so neither throwing launch wrote to the destination.
  for (const auto& t : download(destination).texels) ASSERT_EQ(t.r, -7.0f);
}

// ------------------------------------------------------------------------------------------------

TEST(OutputBlendKernel, OpacityMixesBackTheUnprocessedFrame) {
  VORANTEL_REQUIRE_DEVICE();
  const Image processed = random_image(23, 17, 81, -0.5f, 1.5f);
  const Image unprocessed = random_image(23, 17, 82);
  const Image small = random_image(9, 6, 83);
  // Each case is a slider value plus whether the unprocessed frame must be resampled from 9 x 6.
  struct Case {
    float value;     // the slider's user value, 0..100
    bool resampled;  // unprocessed image of another size
  };
  // 150 and -20 lie outside the slider's range; the reference uses whatever kernel_value() returns
  // for them, so those inputs are checked as well.
  for (const auto& c : {Case{100.0f, false}, Case{0.0f, false}, Case{37.5f, false}, Case{150.0f, false},
                        Case{-20.0f, false}, Case{60.0f, true}}) {
    State state;
    state.output.opacity.value = c.value;
    // o is the 0..1 weight the kernel receives, derived from the state the same way the kernel
    // derives it.
    const float o = state.output.opacity.kernel_value();
    const Image& src = c.resampled ? small : unprocessed;
    const auto destination = blank(23, 17);
    OutputBlendKernel kernel(Queue::get(), state, upload(src), upload(processed), destination);
    kernel.process();
    Image want(23, 17);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) {
        const Rgba s = sampled(src, 23, 17, x, y), p = processed.at(x, y);
        // Colour moves from the unprocessed toward the processed texel by o, but alpha always
        // comes from the unprocessed frame; at o = 0.375, reds of 0.2 and 0.6 give 0.35.
        want.at(x, y) = {s.r + (p.r - s.r) * o, s.g + (p.g - s.g) * o, s.b + (p.b - s.b) * o, s.a};
      }
    const Image got = download(destination);
    expect_near(got, want, 1e-6f, 1e-6f, "opacity " + std::to_string(c.value));
    // At 100 and 0 the mix must be exact, not just within 1e-6: the output equals the processed or
    // the unprocessed frame bit for bit.
    if (c.value == 100.0f || c.value == 0.0f) {
      for (std::size_t i = 0; i < got.texels.size(); ++i) {
        const Rgba& exact = c.value == 100.0f ? processed.texels[i] : unprocessed.texels[i];
        ASSERT_EQ(got.texels[i].r, exact.r);
        ASSERT_EQ(got.texels[i].g, exact.g);
        ASSERT_EQ(got.texels[i].a, unprocessed.texels[i].a);
      }
    }
  }
}

TEST(OutputBlendKernel, StateAndBlendSourceAreReplaceable) {
  VORANTEL_REQUIRE_DEVICE();
  const Image processed(7, 5, {1.0f, 1.0f, 1.0f, 1.0f});
  const auto destination = blank(7, 5);
  State state;
  OutputBlendKernel kernel(Queue::get(), state, nullptr, upload(processed), destination);
  // With no blend source the launch throws; set_blend_source then fills the gap on the same kernel
  // object.
  EXPECT_THROW(kernel.process(), std::runtime_error);
  kernel.set_blend_source(upload(Image(7, 5, {0.0f, 0.0f, 0.0f, 0.5f})));
  state.output.opacity.value = 25.0f;
  // The opacity change reaches the kernel through set_state before the next launch.
  kernel.set_state(state);
  kernel.process();
  for (const auto& t : download(destination).texels) {
    // Red is 0 + (1 − 0) × 0.25 = 0.25, while alpha 0.5 comes from the blend source, not from the
    // opaque processed frame.
    ASSERT_FLOAT_EQ(t.r, 0.25f);
    ASSERT_EQ(t.a, 0.5f);
  }
}

}  // namespace
}  // namespace vorantel
