// The effect kernels of the input stage and halation on the OpenCL device: their derived values,
// each GPU kernel against a CPU reference, and the invariants of the whole effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "KernelTestSupport.h"
#include "shared/EffectUtils.h"
#include "shared/WhiteBalance.h"
#include "vorantel/State.h"
#include "vorantel/framework/CAReductionKernel.h"
#include "vorantel/framework/HalationKernel.h"
#include "vorantel/framework/WBKernel.h"
#include "vorantel/gpu/CommandEncoder.h"

namespace vorantel {
namespace {

using namespace kernels_test;
namespace k = vorantel::kernels;

// Mirrors safe_smoothstep. Equal edges give a step at e0: for edges 0.5 and 0.5, x = 0.49 gives 0
// and x = 0.5 gives 1, with no 0 / 0. Otherwise t is clamped, so for edges 0 and 1, x = 0.25 gives
// 0.0625 × 2.5 = 0.15625.
float smoothstep_ref(float e0, float e1, float x) {
  if (e0 == e1) return x < e0 ? 0.0f : 1.0f;
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
float mixf(float a, float b, float t) { return a + (b - a) * t; }
// Luma with the 0.299, 0.587, 0.114 weights, applied to a texel's RGB.
float lum_ref(Rgba c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

// f receives destination coordinates. References whose inputs differ in size from the output read
// them through sampled(...) inside f.
Image map_image(const Image& src, int w, int h, const std::function<Rgba(int, int)>& f) {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.at(x, y) = f(x, y);
  (void)src;
  return out;
}

// Runs a GPU kernel by name with its arguments from index 2 bound by bind.
void run(const std::string& name, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, std::function<void(CommandEncoder&)> bind) {
  // Arguments 0 and 1 are the source and destination given here, so bind starts at index 2.
  Kernel kernel(Queue::get(), name, source, destination, false, "");
  // bind is captured by value, so it lives as long as the kernel's handler. The handler returns a
  // default-constructed Size.
  kernel.setup_handler = [bind](CommandEncoder& encoder) {
    bind(encoder);
    return CommandEncoder::Size{};
  };
  kernel.process();
}

// Returns false at the first NaN or infinity in any of the four channels, alpha included.
bool all_finite(const Image& image) {
  for (const auto& t : image.texels)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(t[c])) return false;
  return true;
}

TextureDesc frame(std::size_t w, std::size_t h) {
  return TextureDesc{w, h, 1, 4, TextureDesc::rgba32float, TextureDesc::texture_2d, TextureDesc::read_write, ""};
}

/* ---- derived values -------------------------------------------------------------------------- */

TEST(HalationDerived, DefaultStateOnEverySourceSize) {
  // Each case gives a source size and basic_size with the expected working size, ratio and blur
  // radius.
  struct Case {
    std::size_t w, h;
    float basic_size;
    std::size_t working_w, working_h;
    float ratio, radius;
  };
  // A source taller than basic_size is scaled down to that height, keeping its aspect: 3840x2160
  // gives 1920x1080, and 1000x750 at 500 gives 1000 × 500 / 750 = 666.7, truncated to 666. A
  // shorter source is kept, and the ratio drops to 720 / 1080 with a smaller radius.
  const Case cases[] = {
      {1920, 1080, 1080.0f, 1920, 1080, 1.0f, 2.574015f},
      {3840, 2160, 1080.0f, 1920, 1080, 1.0f, 2.574015f},
      {1280, 720, 1080.0f, 1280, 720, 720.0f / 1080.0f, 1.774015f},
      {1000, 750, 500.0f, 666, 500, 1.0f, 2.574015f},
  };
  for (const auto& c : cases) {
    State state;
    state.halation_options.basic_size = c.basic_size;
    const TextureDesc source = frame(c.w, c.h);
    // derive reads only the source description and also accepts nullptr, as the next test shows.
    const auto d = HalationKernel::derive(state, &source);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(d.working.width, c.working_w) << what;
    EXPECT_EQ(d.working.height, c.working_h) << what;
    EXPECT_EQ(d.working.mem_flags, 8u) << what;
    EXPECT_EQ(d.working.pixel_format, TextureDesc::rgba32float) << what;
    EXPECT_EQ(d.mask.pixel_format, TextureDesc::rgba16float) << what;
    EXPECT_EQ(d.mask.width, c.working_w) << what;
    EXPECT_FLOAT_EQ(d.ratio, c.ratio) << what;
    EXPECT_NEAR(d.radius, c.radius, 1e-5f) << what;
    EXPECT_NEAR(d.first_radius.x, c.radius, 1e-5f) << what;
    // The first blur uses the radius and half of it; the second uses 1.5 and 0.75 times the
    // radius.
    EXPECT_NEAR(d.first_radius.y, c.radius * 0.5f, 1e-5f) << what;
    EXPECT_EQ(d.first_radius.z, 0.0f) << what;
    EXPECT_EQ(d.first_radius.w, 0.0f) << what;
    EXPECT_NEAR(d.second_radius.x, c.radius * 1.5f, 1e-5f) << what;
    EXPECT_NEAR(d.second_radius.y, c.radius * 0.75f, 1e-5f) << what;
    // Independent of the size.
    EXPECT_EQ(d.low, 0.0f);
    EXPECT_FLOAT_EQ(d.high, 0.81f);
    EXPECT_EQ(d.dilation_size, 4u);
    EXPECT_FLOAT_EQ(d.p, 1.5f);
    EXPECT_FLOAT_EQ(d.first_transform.slope[0], 9.525f);
    EXPECT_FLOAT_EQ(d.first_transform.slope[1], 6.525f);
    EXPECT_FLOAT_EQ(d.first_transform.slope[2], 4.0f);
    EXPECT_EQ(d.first_transform.slope[3], 0.0f);
    EXPECT_FLOAT_EQ(d.scattering_amp, 0.5f);
    EXPECT_NEAR(d.layer_exponent, 1.4541667f, 1e-6f);
    EXPECT_FLOAT_EQ(d.impact, 0.8f);
  }
  // The 1920x1080 radii as stated to the last digit.
  const TextureDesc hd = frame(1920, 1080);
  // With the default State the radius is 2.574015, so second_radius is 1.5 × 2.574015 = 3.8610225
  // and half of that, 1.9305112.
  const auto d = HalationKernel::derive(State{}, &hd);
  EXPECT_NEAR(d.second_radius.x, 3.8610225f, 1e-5f);
  EXPECT_NEAR(d.second_radius.y, 1.9305112f, 1e-5f);
}

TEST(HalationDerived, DilationSizeAndScatteringAtTheSliderEnds) {
  struct Case {
    float high, power;
    std::size_t dilation;
    float amp;
  };
  // The slider ends: high 0 gives dilation 6, and power 0 gives amplitude 1. High 100 with power
  // 100 gives dilation 4, and power 100 gives 1 / 3.5. The defaults above give 4 and 0.5.
  for (const Case c : {Case{0.0f, 0.0f, 6u, 1.0f}, Case{100.0f, 100.0f, 4u, 1.0f / 3.5f}}) {
    State state;
    state.halation_options.exposure.high.value = c.high;
    state.halation_options.power.value = c.power;
    const auto d = HalationKernel::derive(state, nullptr);
    EXPECT_EQ(d.dilation_size, c.dilation) << c.high;
    EXPECT_FLOAT_EQ(d.scattering_amp, c.amp) << c.power;
    // With no source description the ratio is 1.
    EXPECT_EQ(d.ratio, 1.0f);
  }
  // second_transform takes no State; its values are fixed.
  const auto& t = HalationKernel::second_transform();
  EXPECT_EQ(t.slope, (std::array<float, 4>{3.35f, 2.35f, 1.0f, 0.0f}));
  EXPECT_EQ(t.enabled, (std::array<std::uint32_t, 4>{1, 1, 0, 0}));
}

TEST(CAReductionDerived, DefaultStateAndWorkingSizes) {
  const State state;
  // With the default State these frames are brought down to 1280x720 when larger and left as they
  // are when not larger.
  for (auto [w, h, ww, wh] : {std::tuple{1920, 1080, 1280, 720}, std::tuple{1280, 720, 1280, 720},
                              std::tuple{640, 360, 640, 360}, std::tuple{3840, 2160, 1280, 720}}) {
    const TextureDesc source = frame(w, h);
    const auto d = CAReductionKernel::derive(state, &source);
    EXPECT_EQ(d.working.width, std::size_t(ww));
    EXPECT_EQ(d.working.height, std::size_t(wh));
    // Unlike halation, which sets its own mem_flags, CA reduction keeps the source's.
    EXPECT_EQ(d.working.mem_flags, source.mem_flags) << "the source's description is kept";
  }
  // The values below do not depend on a size, so no source description is needed.
  const auto d = CAReductionKernel::derive(state, nullptr);
  EXPECT_FLOAT_EQ(d.amount, 0.5f);
  EXPECT_FLOAT_EQ(d.details, 3.0f);
  EXPECT_FLOAT_EQ(d.blur_radius.x, 3.0f);
  EXPECT_EQ(d.blur_radius.w, 0.0f);
  EXPECT_FLOAT_EQ(d.overlay_details, 0.75f);
  EXPECT_EQ(d.averaging_size, 3u);
  EXPECT_EQ(CAReductionKernel::blur_transform().slope, (std::array<float, 4>{12.75f, 12.75f, 12.75f, 0.0f}));
}

/* ---- GPU kernels against CPU references ----------------------------------------------------- */

class EffectKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Queue::get() == nullptr) GTEST_SKIP() << "no OpenCL device";
  }
};

TEST_F(EffectKernels, HalationMaskAndContrast) {
  const Image src = random_image(13, 9, 101, -0.2f, 1.3f);
  struct Case {
    float low, high;
  };
  // Ordinary edges, edges outside 0..1 (the mask clamps them) and equal edges (a plain step).
  for (const Case c : {Case{0.1f, 0.7f}, Case{-0.5f, 1.5f}, Case{0.5f, 0.5f}}) {
    // The mask is written at 7x5 from a 13x9 source, so the reference samples the source at the
    // mask size.
    const auto mask = blank(7, 5);
    run("kernel_halation_mask", upload(src), mask, [&](CommandEncoder& e) {
      e.set(c.low, 2);
      e.set(c.high, 3);
    });
    // The kernel clamps the edges, so the case -0.5, 1.5 becomes 0, 1 and the mask is 1 −
    // smoothstep(0, 1, s).
    const float lo = std::clamp(c.low, 0.0f, 1.0f), hi = std::clamp(c.high, 0.0f, 1.0f);
    const Image want_mask = map_image(src, 7, 5, [&](int x, int y) {
      Rgba s = sampled(src, 7, 5, x, y);
      Rgba o;
      // The mask is inverted: channels above the high edge give 0, those below the low edge give
      // 1.
      for (int i = 0; i < 3; ++i) o[i] = 1.0f - smoothstep_ref(lo, hi, s[i]);
      o.a = s.a;
      return o;
    });
    const std::string what = "low " + std::to_string(c.low) + " high " + std::to_string(c.high);
    expect_near(download(mask), want_mask, 2e-5f, 1e-5f, "mask, " + what);

    const auto contrast = blank(13, 9);
    run("kernel_halation_contrast", upload(src), contrast, [&](CommandEncoder& e) {
      // The contrast pass gets the low edge capped at 1. Its reference uses 1 as the upper edge,
      // so the case 0.5, 0.5 gives a smooth ramp from 0.5 to 1, not a step.
      e.set(std::min(c.low, 1.0f), 2);
      e.set(c.high, 3);
    });
    const Image want_contrast = map_image(src, 13, 9, [&](int x, int y) {
      Rgba s = src.at(x, y), o;
      for (int i = 0; i < 3; ++i) o[i] = smoothstep_ref(std::min(c.low, 1.0f), 1.0f, s[i]);
      o.a = s.a;
      return o;
    });
    expect_near(download(contrast), want_contrast, 2e-5f, 1e-5f, "contrast, " + what);
  }
}

// CPU model of kernel_halation_layer. in is the full-size source texel; ir, h and hm are the
// sampled resampled, halation and mask textures. alpha is how far the brighter of ir and h rises
// above in, per channel. Red is boosted and tied to green, and the result is shaped by an exponent
// from scattering.
Rgba layer_reference(Rgba in, Rgba ir, Rgba h, Rgba hm, bool mask_mode, float impact, float scattering, float amp,
                     float defringe) {
  // A negative base gives 0 instead of a NaN from pow.
  const auto spow = [](float b, float e) { return std::pow(std::max(b, 0.0f), e); };
  const float mask = lum_ref(hm);
  Rgba alpha;
  for (int c = 0; c < 4; ++c) alpha[c] = std::clamp(std::max(std::max(ir[c], h[c]), in[c]) - in[c], 0.0f, 1.0f);
  alpha.r = std::clamp(std::max(1.2f * alpha.r, alpha.g), 0.0f, 1.0f);
  // Green is capped at 0.892 times the boosted red, which keeps the added light reddish.
  alpha.g = std::min(0.892f * alpha.r, alpha.g);
  // For scattering 0.225, e = (1.87 − 0.125) / 1.2 = 1.4541667, the layer_exponent that derive
  // gives for the default State.
  const float e = (1.87f - scattering / 1.8f) / 1.2f;
  for (int c = 0; c < 4; ++c) alpha[c] = std::clamp(spow(alpha[c], e), 0.0f, 1.0f);
  // The luma of the mask texel blends between the source and the source plus the added light.
  Rgba result = mix(in, in + alpha, mask);
  const float luminance = 0.631f * in.r + 0.1845f * in.g + 0.1845f * in.b;
  // mixf(luminance, 0, 1 − scattering) equals luminance × scattering. With scattering 1.5 this
  // rises above the luminance, and with 0 the scattering steps have no effect.
  const float scattering_mask = mixf(luminance, 0.0f, 1.0f - scattering);
  const Rgba tmp = result;
  // red_impact is taken before red is reshaped. It weights how much of the scattered result is
  // kept, so dark red keeps almost none of it.
  const float red_impact = spow(result.r, 2.4f);
  result.r = mixf(result.r, std::clamp(spow(result.r, 0.2f * amp), 0.0f, 1.0f), scattering_mask);
  result.g = mixf(result.g, std::clamp(spow(result.g, 0.95f), 0.0f, 1.0f), scattering_mask);
  result.b = mixf(result.b, std::clamp(spow(result.b, 1.1f), 0.0f, 1.0f), scattering_mask);
  result = mix(tmp, result, red_impact);
  Rgba added;
  // Only the light gained over the source, clamped to 0..1, goes on. Green's share is moved toward
  // 0.732 × min(red, green) as red grows.
  for (int c = 0; c < 4; ++c) added[c] = std::clamp(result[c] - in[c], 0.0f, 1.0f);
  added.g = mixf(0.732f * std::min(added.r, added.g), added.g, added.r);
  result = in + added;
  // Defringe pulls blue toward 0 in proportion to the added red.
  if (defringe > 0.0f) result.b = mixf(result.b, 0.0f, defringe * added.r);
  result = mix(in, result, impact);
  if (mask_mode)
    for (int c = 0; c < 4; ++c) result[c] = std::clamp(result[c] - in[c], 0.0f, 1.0f);
  result.a = in.a;
  return result;
}

TEST_F(EffectKernels, HalationLayer) {
  // Full-size source with negative and over-range values; smaller working textures are sampled.
  const Image src = random_image(11, 8, 111, -0.2f, 1.6f);
  const Image resampled = random_image(6, 4, 112, 0.0f, 1.5f);
  const Image halation = random_image(6, 4, 113, 0.0f, 1.5f);
  const Image mask = random_image(6, 4, 114);
  struct Case {
    bool mask_mode;
    float impact, scattering, amp, defringe;
  };
  // The cases cover normal and mask mode with the default-like values, scattering 1.5 beyond 1
  // with defringe, and scattering 0 with full defringe.
  for (const Case c : {Case{false, 0.8f, 0.225f, 0.5f, 0.0f}, Case{true, 0.8f, 0.225f, 0.5f, 0.0f},
                       Case{false, 1.0f, 1.5f, 1.0f / 3.5f, 0.6f}, Case{false, 0.5f, 0.0f, 1.0f, 1.0f}}) {
    const auto destination = blank(11, 8);
    // The bound textures must outlive the launch.
    const auto r = upload(resampled), h = upload(halation), m = upload(mask);
    run("kernel_halation_layer", upload(src), destination, [&](CommandEncoder& e) {
      e.set(r, 2);
      e.set(h, 3);
      e.set(m, 4);
      e.set(c.mask_mode, 5);
      e.set(c.impact, 6);
      e.set(0.8f, 7);
      e.set(0.0f, 8);
      e.set(0.81f, 9);
      e.set(c.scattering, 10);
      e.set(c.amp, 11);
      e.set(c.defringe, 12);
      e.set(0.5f, 13);
    });
    const Image want = map_image(src, 11, 8, [&](int x, int y) {
      return layer_reference(src.at(x, y), sampled(resampled, 11, 8, x, y), sampled(halation, 11, 8, x, y),
                             sampled(mask, 11, 8, x, y), c.mask_mode, c.impact, c.scattering, c.amp, c.defringe);
    });
    const Image got = download(destination);
    // The finiteness check comes first, because a NaN would only show up as a tolerance failure in
    // the comparison.
    EXPECT_TRUE(all_finite(got));
    expect_near(got, want, 1e-4f, 1e-4f,
                "mask mode " + std::to_string(c.mask_mode) + " scattering " + std::to_string(c.scattering));
  }
}

// Drops alpha for the float3 helpers of the shared headers.
k::float3 f3(Rgba c) { return k::make_float3(c.r, c.g, c.b); }

// CPU model of the fringe mask. p rises with the path texture's sum where the highlight texel lies
// in 0.5..1 of luma and is 0 where its luma is 0. The source is compared with a copy of itself
// turned to hue 0 and greyed as the hue grows.
Rgba ca_overlay_reference(Rgba src, Rgba path, Rgba hl, float amount, float details) {
  const float luminance = lum_ref(hl);
  const float luminance_path = path.r + path.g + path.b;
  const float threshold = smoothstep_ref(0.5f, 1.0f, luminance);
  const float threshold_invert =
      mixf(0.0f, 1.0f - (threshold - smoothstep_ref(0.0f, 0.2f, 1.0f - luminance)), threshold);
  const float p = mixf(0.0f, smoothstep_ref(0.2f, 1.0f, luminance_path), threshold_invert);
  // The colour compared with: red keeps its saturation, a quarter turn of hue on is grey.
  k::float3 hsv = k::ZVKrgb2hsv(f3(src));
  // lx is 4 × hue clamped, so from a quarter turn of hue on, the comparison colour is pure grey.
  const float lx = std::clamp(4.0f * hsv.x, 0.0f, 1.0f);
  const float hue = hsv.x;
  hsv.x = 0.0f;
  const k::float3 rgb = k::ZVKhsv2rgb(hsv);
  const float grey = lum_ref(src);
  Rgba col{mixf(rgb.x, grey, lx), mixf(rgb.y, grey, lx), mixf(rgb.z, grey, lx), src.a};
  // The weight falls with the cube of the hue and scales with amount. Amount 0 gives w = 0, so col
  // equals src and every channel of the output is 0.
  const float w = std::clamp(2.0f * amount * std::clamp(1.0f - 0.7f * hue * hue * hue, 0.0f, 1.0f), 0.0f, 1.0f);
  col = mix(src, col, p * w);
  Rgba out;
  // With details 0.75 the difference is scaled by 6: a difference of 0.1 becomes 0.6, and
  // smoothstep turns that into 0.648.
  for (int c = 0; c < 3; ++c) out[c] = smoothstep_ref(0.0f, 1.0f, (src[c] - col[c]) * (details * 8.0f));
  out.a = src.a;
  return out;
}

TEST_F(EffectKernels, CAReductionOverlay) {
  const Image src = random_image(12, 9, 121);
  Image path = random_image(12, 9, 122, 0.0f, 0.6f);
  Image highlights = random_image(12, 9, 123, 0.3f, 1.0f);
  // A pure red texel next to its grey and purple neighbours; a texel without highlights.
  Image s = src;
  // Pure red has hue 0 and lx 0, so it is compared with itself, a difference of 0 and an output
  // red of 0.
  s.at(0, 0) = {1, 0, 0, 1};
  s.at(1, 0) = {0.6f, 0.2f, 0.9f, 1};
  // A black highlight texel gives luma 0, so threshold and threshold_invert are 0 and p is 0
  // there.
  highlights.at(2, 0) = {0, 0, 0, 1};
  for (float amount : {0.5f, 1.0f, 0.0f}) {
    const auto destination = blank(12, 9);
    const auto path_texture = upload(path), highlights_texture = upload(highlights);
    run("kernel_ca_reduction_overlay", upload(s), destination, [&](CommandEncoder& e) {
      e.set(path_texture, 2);
      e.set(highlights_texture, 3);
      e.set(amount, 4);
      e.set(0.75f, 5);
    });
    const Image want = map_image(s, 12, 9, [&](int x, int y) {
      return ca_overlay_reference(s.at(x, y), path.at(x, y), highlights.at(x, y), amount, 0.75f);
    });
    const Image got = download(destination);
    expect_near(got, want, 1e-4f, 1e-4f, "amount " + std::to_string(amount));
    EXPECT_EQ(got.at(0, 0).r, 0.0f) << "a pure red texel is compared with itself";
    if (amount == 0.0f) {
      for (const auto& t : got.texels) ASSERT_EQ(t.r + t.g + t.b, 0.0f) << "amount 0 leaves no fringe mask";
    }
  }
}

// Final pass: the path and average textures are 6x5 and are sampled up to 12x9. Where the weighted
// path sum rises, the source's Lab a and b move toward those of the average, while L is kept.
TEST_F(EffectKernels, CAReductionFinalPass) {
  const Image src = random_image(12, 9, 131, -0.1f, 1.1f);
  const Image path = random_image(6, 5, 132, 0.0f, 1.0f);
  const Image average = random_image(6, 5, 133);
  const auto destination = blank(12, 9);
  const auto path_texture = upload(path), average_texture = upload(average);
  run("kernel_ca_reduction", upload(src), destination, [&](CommandEncoder& e) {
    e.set(path_texture, 2);
    e.set(average_texture, 3);
  });
  const Image want = map_image(src, 12, 9, [&](int x, int y) {
    const Rgba p = sampled(path, 12, 9, x, y), a = sampled(average, 12, 9, x, y), s = src.at(x, y);
    const float m = smoothstep_ref(0.5f, 1.0f, 1.1f * p.r + 0.8f * p.g + 1.1f * p.b);
    k::float3 lab = k::ZVKrgb2lab(f3(s));
    const k::float3 lab_avg = k::ZVKrgb2lab(f3(a));
    lab.y = mixf(lab.y, lab_avg.y, m);
    lab.z = mixf(lab.z, lab_avg.z, m);
    // ZVKlab2rgb clamps, so source values outside 0..1 come back inside.
    const k::float3 rgb = k::ZVKlab2rgb(lab);
    return Rgba{rgb.x, rgb.y, rgb.z, s.a};
  });
  expect_near(download(destination), want, 2e-4f, 1e-4f);
}

// The kernel starts with a default State and receives the sliders only through set_state, so the
// test checks that set_state rebinds them.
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
    // kernel_value converts the UI values. The worked example below shows temperature 100 acting
    // like the kernel value 0.8 of the host test.
    const float kt = state.input.wb.temperature.kernel_value(), kn = state.input.wb.tint.kernel_value();
    const Image want = map_image(src, 10, 7, [&](int x, int y) {
      const Rgba s = src.at(x, y);
      const k::float3 rgb = k::white_balance(f3(s), kt, kn);
      return Rgba{rgb.x, rgb.y, rgb.z, s.a};
    });
    expect_near(download(destination), want, 2e-5f, 1e-5f, "temperature " + std::to_string(c.temperature));
  }
  // The worked example on the device: a warm shift of a mid grey.
  State warm;
  warm.input.wb.temperature.value = 100.0f;
  const auto destination = blank(2, 2);
  // The mid grey gets 0.6095, 0.4937, 0.3255, the same as temperature 0.8 in the host
  // white-balance test. Alpha 0.25 must pass unchanged.
  WBKernel(Queue::get(), warm, upload(Image(2, 2, {0.5f, 0.5f, 0.5f, 0.25f})), destination).process();
  const Rgba t = download(destination).at(1, 1);
  EXPECT_NEAR(t.r, 0.6095f, 1.5e-3f);
  EXPECT_NEAR(t.g, 0.4937f, 1.5e-3f);
  EXPECT_NEAR(t.b, 0.3255f, 1.5e-3f);
  EXPECT_EQ(t.a, 0.25f);
}

/* ---- whole effects ---------------------------------------------------------------------------- */

Image run_halation(const State& state, const Image& src) {
  const auto destination = blank(src.width, src.height);
  // The textures go to process instead of the constructor.
  HalationKernel kernel(Queue::get(), state, nullptr, nullptr);
  kernel.process(upload(src), destination);
  return download(destination);
}

// basic_size is the frame height, so that the blurs of a small test frame are as wide as those of
// a 1080-line frame (the radius scales with the working height over basic_size).
State halation_state(int height) {
  State state;
  state.halation_options.enabled = true;
  // basic_size equal to the frame height keeps the working frame at full size.
  state.halation_options.basic_size = static_cast<float>(height);
  return state;
}

TEST_F(EffectKernels, HalationImpactZeroAlphaAndMaskView) {
  const Image src = random_image(40, 24, 151, 0.0f, 1.2f);
  State off = halation_state(24);
  // Opacity 0 makes the impact 0, so the layer returns the source exactly. In mask view, result
  // minus source is then 0 everywhere.
  off.halation_options.opacity.value = 0.0f;
  expect_equal(run_halation(off, src), src, "impact 0 returns the source");
  off.halation_options.mask_view.mode = true;
  const Image black = run_halation(off, src);
  for (std::size_t i = 0; i < black.texels.size(); ++i) {
    ASSERT_EQ(black.texels[i].r + black.texels[i].g + black.texels[i].b, 0.0f);
    ASSERT_EQ(black.texels[i].a, src.texels[i].a);
  }

  State on = halation_state(24);
  const Image normal = run_halation(on, src);
  on.halation_options.mask_view.mode = true;
  const Image mask = run_halation(on, src);
  Image added(40, 24);
  for (std::size_t i = 0; i < src.texels.size(); ++i) {
    ASSERT_EQ(normal.texels[i].a, src.texels[i].a) << "alpha is never changed";
    for (int c = 0; c < 3; ++c)
      added.texels[i][c] = std::clamp(normal.texels[i][c] - src.texels[i][c], 0.0f, 1.0f);
    added.texels[i].a = src.texels[i].a;
  }
  expect_near(mask, added, 1e-5f, 0.0f, "mask view shows only the added light");
  double total = 0;
  for (const auto& t : mask.texels) total += t.r;
  // Guards against both runs being trivially black.
  EXPECT_GT(total, 0.0) << "some light is added";
}

TEST_F(EffectKernels, HalationUniformFrameStaysUniform) {
  // Without and with the softening passes, at full and at half the working size.
  for (float smoothness : {0.0f, 60.0f}) {
    // basic 21 keeps the 33x21 frame at full size; basic 10 runs the inner passes at about half
    // size.
    for (int basic : {21, 10}) {
      State state = halation_state(basic);
      state.halation_options.smoothness.value = smoothness;
      for (float v : {0.0f, 0.6f, 1.0f}) {
        // A frame without edges must stay uniform through resampling, blurs and softening,
        // whatever the level.
        const Image got = run_halation(state, Image(33, 21, {v, v * 0.8f, v * 0.5f, 1.0f}));
        for (const auto& t : got.texels)
          for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(t[c], got.texels[0][c], 2e-5f) << "value " << v << " smoothness " << smoothness;
      }
    }
  }
}

TEST_F(EffectKernels, HalationSpreadsRedFurthestGreenLessBlueNot) {
  // A 3x3 white spot on black. reach(c) scans right from cx + 2, the first texel outside the spot,
  // and returns the furthest offset where channel c rose by more than 1e-3.
  const int w = 61, h = 31, cx = 30, cy = 15;
  Image src(w, h, {0, 0, 0, 1});
  for (int y = cy - 1; y <= cy + 1; ++y)
    for (int x = cx - 1; x <= cx + 1; ++x) src.at(x, y) = {1, 1, 1, 1};
  State state = halation_state(h);
  state.halation_options.local_diffusion.value = 50.0f;
  const Image got = run_halation(state, src);
  ASSERT_TRUE(all_finite(got));
  const auto reach = [&](int c) {
    int r = 0;
    for (int x = cx + 2; x < w; ++x)
      if (got.at(x, cy)[c] - src.at(x, cy)[c] > 1e-3f) r = x - cx;
    return r;
  };
  EXPECT_GT(reach(0), reach(1)) << "red spreads further than green";
  EXPECT_GT(reach(1), 1) << "green spreads";
  // Blue is compared exactly, not within a tolerance.
  for (std::size_t i = 0; i < got.texels.size(); ++i) ASSERT_EQ(got.texels[i].b, src.texels[i].b) << "blue stays";
  // Red carries more light than green everywhere around the spot.
  EXPECT_GT(got.at(cx + 4, cy).r, got.at(cx + 4, cy).g);
}

TEST_F(EffectKernels, HalationNeverLeavesNaNForFiniteInput) {
  const Image src = random_image(32, 20, 161, -0.5f, 4.0f);
  State state = halation_state(20);
  // The extremes of the sliders and a source from −0.5 to 4 must still give only finite values.
  state.halation_options.blue_compensation.value = 100.0f;
  state.halation_options.smoothness.value = 60.0f;
  EXPECT_TRUE(all_finite(run_halation(state, src)));
  // Equal mask edges.
  state.halation_options.exposure.low = {50.0f, 0.0f, 100.0f, 0.5f, 0.5f};
  state.halation_options.exposure.high = {50.0f, 0.0f, 100.0f, 0.5f, 0.5f};
  EXPECT_TRUE(all_finite(run_halation(state, src)));
}

TEST_F(EffectKernels, HalationWorksAtTheReducedSize) {
  // basic_size below the frame: inner passes at 40x20, the layer at full size.
  State state = halation_state(20);
  // An 80x40 frame with basic_size 20 runs the inner passes at 40x20.
  const Image src = random_image(80, 40, 171);
  const Image got = run_halation(state, src);
  ASSERT_TRUE(all_finite(got));
  for (std::size_t i = 0; i < src.texels.size(); ++i) ASSERT_EQ(got.texels[i].a, src.texels[i].a);
  HalationKernel kernel(Queue::get(), state, nullptr, nullptr);
  // A kernel built without textures and run with no arguments throws std::runtime_error.
  EXPECT_THROW(kernel.process(), std::runtime_error) << "a run without a source has nothing to bind";
}

Image run_ca(const State& state, const Image& src) {
  const auto destination = blank(src.width, src.height);
  // Unlike run_halation, the textures are given to the constructor and process takes no arguments.
  CAReductionKernel kernel(Queue::get(), state, upload(src), destination);
  kernel.process();
  return download(destination);
}

TEST_F(EffectKernels, CAReductionWholeEffect) {
  Image src = random_image(48, 30, 181);
  // A bright edge with a purple fringe beside it.
  for (int y = 0; y < 30; ++y) {
    // Columns 20 on are white and column 19 is purple, which gives the fringe mask a bright edge
    // with a fringe to act on.
    for (int x = 20; x < 48; ++x) src.at(x, y) = {1, 1, 1, src.at(x, y).a};
    src.at(19, y) = {0.7f, 0.2f, 0.9f, 1.0f};
  }
  State state;
  state.input.ca_reduction.enabled = true;
  const Image reduced = run_ca(state, src);
  ASSERT_TRUE(all_finite(reduced));
  // The purple fringe beside the bright edge loses most of its chroma; the edge stays white.
  const auto chroma = [](Rgba c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); };
  // Rows near the top and bottom are left out of the check.
  for (int y = 4; y < 26; ++y) {
    ASSERT_LT(chroma(reduced.at(19, y)), 0.5f * chroma(src.at(19, y))) << "row " << y;
    ASSERT_NEAR(reduced.at(24, y).g, 1.0f, 1e-3f) << "row " << y;
  }
  for (std::size_t i = 0; i < src.texels.size(); ++i) ASSERT_EQ(reduced.texels[i].a, src.texels[i].a);

  // Amount 0: no fringe mask, the source through the Lab round trip.
  state.input.ca_reduction.amount.value = 0.0f;
  // Amount 0 gives a zero fringe mask, so the final pass mixes nothing and only the Lab round trip
  // remains, hence 2e-3 and not exact equality.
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
  // basic_size 15 on a 30-line frame runs the working passes at half size.
  reduced_size.input.ca_reduction.basic_size = 15.0f;
  expect_near(run_ca([&] {
                State s = reduced_size;
                s.input.ca_reduction.amount.value = 0.0f;
                return s;
              }(),
                     src),
              src, 2e-3f, 0.0f, "amount 0 at half size");
}

}  // namespace
}  // namespace vorantel
