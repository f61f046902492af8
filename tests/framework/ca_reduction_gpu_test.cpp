// Chromatic-aberration reduction on the OpenCL device: derive(), its two kernels against CPU
// references (bound through the host class's bind functions), the standard invariants and the
// effect's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include "EffectHarness.h"
#include "shared/EffectUtils.h"
#include "vorantel/State.h"
#include "vorantel/framework/CAReductionKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;
namespace k = vorantel::kernels;

/* ---- derived values -------------------------------------------------------------------------- */

TEST(CAReductionDerived, DefaultStateAndWorkingSizes) {
  // With the default State each listed frame is capped at 720 rows and its width scales by the
  // same ratio: 1920x1080 and 3840x2160 both give 1280x720. Frames of 720 or 360 rows keep their
  // size. The 2x3000 case scales 2 by 720/3000 to 0.48, which is raised to one texel.
  const State state;
  for (auto [w, h, ww, wh] : {std::tuple{1920, 1080, 1280, 720}, std::tuple{1280, 720, 1280, 720},
                              std::tuple{640, 360, 640, 360}, std::tuple{3840, 2160, 1280, 720},
                              // Tall and thin: at least one texel across.
                              std::tuple{2, 3000, 1, 720}}) {
    const TextureDesc source = frame(w, h);
    const auto d = CAReductionKernel::derive(state, &source);
    EXPECT_EQ(d.working.width, std::size_t(ww));
    EXPECT_EQ(d.working.height, std::size_t(wh));
    EXPECT_EQ(d.working.mem_flags, source.mem_flags) << "the source's description is kept";
  }
  // A null source still yields the scalar values; only the working description needs a frame.
  const auto d = CAReductionKernel::derive(state, nullptr);
  EXPECT_FLOAT_EQ(d.amount, 0.5f);
  EXPECT_FLOAT_EQ(d.details, 3.0f);
  EXPECT_FLOAT_EQ(d.blur_radius.x, 3.0f);
  EXPECT_EQ(d.blur_radius.w, 0.0f);
  EXPECT_FLOAT_EQ(d.overlay_details, 0.75f);
  EXPECT_EQ(d.averaging_size, 3u);
  // The slope is the same on the three colour channels and zero on alpha, so the blur transform
  // never scales alpha.
  EXPECT_EQ(CAReductionKernel::blur_transform().slope, (std::array<float, 4>{12.75f, 12.75f, 12.75f, 0.0f}));
}

/* ---- GPU kernels against CPU references ----------------------------------------------------- */

Rgba ca_overlay_reference(Rgba src, Rgba path, Rgba hl, float amount, float details) {
  const float luminance = lum_ref(hl);
  const float luminance_path = path.r + path.g + path.b;
  const float threshold = smoothstep_ref(0.5f, 1.0f, luminance);
  // mixf from 0 is a plain product: threshold_invert is the bracketed term times threshold.
  const float threshold_invert =
      mixf(0.0f, 1.0f - (threshold - smoothstep_ref(0.0f, 0.2f, 1.0f - luminance)), threshold);
  const float p = mixf(0.0f, smoothstep_ref(0.2f, 1.0f, luminance_path), threshold_invert);
  // The colour compared with: red keeps its saturation, a quarter turn of hue on is grey.
  k::float3 hsv = k::ZVKrgb2hsv(f3(src));
  // The hue is scaled by four, so a hue of 0.25 or more gives lx 1 and the compared colour is
  // fully grey.
  const float lx = std::clamp(4.0f * hsv.x, 0.0f, 1.0f);
  const float hue = hsv.x;
  hsv.x = 0.0f;
  const k::float3 rgb = k::ZVKhsv2rgb(hsv);
  const float grey = lum_ref(src);
  Rgba col{mixf(rgb.x, grey, lx), mixf(rgb.y, grey, lx), mixf(rgb.z, grey, lx), src.a};
  // Trace: amount 0.5 at hue 0 gives the inner clamp 1 and w = 1. Amount 0 gives w = 0, so col
  // stays src.
  const float w = std::clamp(2.0f * amount * std::clamp(1.0f - 0.7f * hue * hue * hue, 0.0f, 1.0f), 0.0f, 1.0f);
  col = mix(src, col, p * w);
  Rgba out;
  // The gain is details times eight. With details 0.75 a difference of 0.1 feeds 0.6 into the
  // smoothstep; negative differences clamp to 0.
  for (int c = 0; c < 3; ++c) out[c] = smoothstep_ref(0.0f, 1.0f, (src[c] - col[c]) * (details * 8.0f));
  out.a = src.a;
  return out;
}

// The path is drawn in 0..0.6 and the highlights in 0..3..1, so the luminance thresholds see
// varied input.
TEST_F(EffectKernels, CAReductionOverlay) {
  const Image src = random_image(12, 9, 121);
  Image path = random_image(12, 9, 122, 0.0f, 0.6f);
  Image highlights = random_image(12, 9, 123, 0.3f, 1.0f);
  // A pure red texel next to its grey and purple neighbours; a texel without highlights.
  Image s = src;
  // The purple texel has a hue past the red one, so it is pulled toward grey. The black highlight
  // at (2,0) drives the threshold to zero there.
  s.at(0, 0) = {1, 0, 0, 1};
  s.at(1, 0) = {0.6f, 0.2f, 0.9f, 1};
  highlights.at(2, 0) = {0, 0, 0, 1};
  for (float amount : {0.5f, 1.0f, 0.0f}) {
    const auto destination = blank(12, 9);
    const auto path_texture = upload(path), highlights_texture = upload(highlights);
    // Only amount and overlay_details are set. The reference takes 0.75 as its details, so the
    // kernel is expected to read overlay_details through bind_overlay.
    CAReductionKernel::Derived d;
    d.amount = amount;
    d.overlay_details = 0.75f;
    run("kernel_ca_reduction_overlay", upload(s), destination,
        [&](CommandEncoder& e) { CAReductionKernel::bind_overlay(e, d, path_texture, highlights_texture); });
    const Image want = map_image(12, 9, [&](int x, int y) {
      return ca_overlay_reference(s.at(x, y), path.at(x, y), highlights.at(x, y), amount, 0.75f);
    });
    const Image got = download(destination);
    expect_near(got, want, 1e-4f, 1e-4f, "amount " + std::to_string(amount));
    EXPECT_EQ(got.at(0, 0).r, 0.0f) << "a pure red texel is compared with itself";
    if (amount == 0.0f) {
      // With amount 0, w is 0, so col equals src and each channel's smoothstep of 0 is exactly 0.
      for (const auto& t : got.texels) ASSERT_EQ(t.r + t.g + t.b, 0.0f) << "amount 0 leaves no fringe mask";
    }
  }
}

// The path and average images are 6x5 and are sampled up to the 12x9 frame. The source goes past
// 0..1 to exercise the Lab conversion out of range.
TEST_F(EffectKernels, CAReductionFinalPass) {
  const Image src = random_image(12, 9, 131, -0.1f, 1.1f);
  const Image path = random_image(6, 5, 132, 0.0f, 1.0f);
  const Image average = random_image(6, 5, 133);
  const auto destination = blank(12, 9);
  const auto path_texture = upload(path), average_texture = upload(average);
  run("kernel_ca_reduction", upload(src), destination,
      [&](CommandEncoder& e) { CAReductionKernel::bind_reduction(e, path_texture, average_texture); });
  const Image want = map_image(12, 9, [&](int x, int y) {
    const Rgba p = sampled(path, 12, 9, x, y), a = sampled(average, 12, 9, x, y), s = src.at(x, y);
    // The weighted path sum gives a mask of 0 at or below 0.5 and 1 at or above 1.0. Where the
    // mask is 1, a and b come fully from the average while L is kept from the source.
    const float m = smoothstep_ref(0.5f, 1.0f, 1.1f * p.r + 0.8f * p.g + 1.1f * p.b);
    k::float3 lab = k::ZVKrgb2lab(f3(s));
    const k::float3 lab_avg = k::ZVKrgb2lab(f3(a));
    lab.y = mixf(lab.y, lab_avg.y, m);
    lab.z = mixf(lab.z, lab_avg.z, m);
    const k::float3 rgb = k::ZVKlab2rgb(lab);
    return Rgba{rgb.x, rgb.y, rgb.z, s.a};
  });
  // The colour tolerance is looser than the overlay's, to allow for the Lab round trip.
  expect_near(download(destination), want, 2e-4f, 1e-4f);
}

/* ---- the whole effect ------------------------------------------------------------------------ */

Image run_ca(const State& state, const Image& src) {
  // Builds the host class on the shared queue with the uploaded source and a blank destination,
  // runs process once, and reads the result back.
  const auto destination = blank(src.width, src.height);
  CAReductionKernel kernel(Queue::get(), state, upload(src), destination);
  kernel.process();
  return download(destination);
}

// No CPU reference is given for the whole effect, so in this file it serves only the standard
// invariants.
const Effect ca_reduction{"chromatic-aberration reduction", run_ca, nullptr};

TEST_F(EffectKernels, CAReductionWholeEffect) {
  Image src = random_image(48, 30, 181);
  // A bright edge with a purple fringe beside it.
  for (int y = 0; y < 30; ++y) {
    // Columns 20 to 47 become white with their alpha kept; column 19 carries the purple fringe.
    for (int x = 20; x < 48; ++x) src.at(x, y) = {1, 1, 1, src.at(x, y).a};
    src.at(19, y) = {0.7f, 0.2f, 0.9f, 1.0f};
  }
  State state;
  state.input.ca_reduction.enabled = true;
  const Image reduced = run_ca(state, src);
  ASSERT_TRUE(all_finite(reduced));
  // The purple fringe beside the bright edge loses most of its chroma; the edge stays white.
  const auto chroma = [](Rgba c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); };
  // Rows within four of the top and bottom are not checked.
  for (int y = 4; y < 26; ++y) {
    // The fringe's chroma is 0.9 - 0.2 = 0.7, so the result must fall below 0.35.
    ASSERT_LT(chroma(reduced.at(19, y)), 0.5f * chroma(src.at(19, y))) << "row " << y;
    // Column 24 lies four texels inside the white area, where green must stay at 1.
    ASSERT_NEAR(reduced.at(24, y).g, 1.0f, 1e-3f) << "row " << y;
  }
  // The alpha of every texel passes unchanged.
  for (std::size_t i = 0; i < src.texels.size(); ++i) ASSERT_EQ(reduced.texels[i].a, src.texels[i].a);

  // Amount 0: no fringe mask, the source through the Lab round trip.
  state.input.ca_reduction.amount.value = 0.0f;
  // The colour tolerance covers the Lab round trip; alpha must match exactly.
  expect_near(run_ca(state, src), src, 2e-3f, 0.0f, "amount 0");
  // Out-of-range input leaves clamped and finite.
  const Image wild = run_ca(State{}, random_image(24, 16, 182, -0.5f, 3.0f));
  ASSERT_TRUE(all_finite(wild));
  for (const auto& t : wild.texels)
    for (int c = 0; c < 3; ++c) {
      ASSERT_GE(t[c], 0.0f);
      ASSERT_LE(t[c], 1.0f);
    }
  // At a reduced working size too (basic_size below the frame).
  State reduced_size;
  // A basic_size of 15 on a 30-row frame gives the half-size working image.
  reduced_size.input.ca_reduction.basic_size = 15.0f;
  // A copy of the reduced-size State with the amount at 0, so the result should again be the
  // source.
  expect_near(run_ca([&] {
                State s = reduced_size;
                s.input.ca_reduction.amount.value = 0.0f;
                return s;
              }(),
                     src),
              src, 2e-3f, 0.0f, "amount 0 at half size");
}

TEST_F(EffectKernels, CAReductionStandardInvariants) {
  // At the frame's size and at half of it.
  for (float basic : {0.0f, frame_height / 2.0f}) {
    State state;
    state.input.ca_reduction.enabled = true;
    if (basic > 0.0f) state.input.ca_reduction.basic_size = basic;
    SCOPED_TRACE("basic size " + std::to_string(state.input.ca_reduction.basic_size));
    expect_standard_invariants(ca_reduction, state);
  }
}

}  // namespace
}  // namespace vorantel
