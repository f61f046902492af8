// Fast blur and edge detector on the OpenCL device against CPU references. Their intermediate
// textures are rgba16float, so the references round there too (keeping finite values within the
// half range, as the blur's writes do) and the comparisons allow a few half-float steps (1e-3 for
// values up to 1, relative 2e-3 above).
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "KernelTestSupport.h"
#include "vorantel/gpu/EdgesDetector.h"
#include "vorantel/gpu/FastBlur.h"
#include "vorantel/gpu/ResampleKernel.h"
#include "vorantel/gpu/kernels/types.h"

namespace vorantel {
namespace {

using namespace kernels_test;

// The absolute bound shared by every FastBlur comparison below.
constexpr float half_tolerance = 1e-3f;

// One "kernel_convolve2_line" pass into an image of ow x oh.
Image convolve2(const Image& in, int ow, int oh, const FastBlurSamples& t, float dx, float dy) {
  // Output coordinates index the input directly, with no scaling between the two sizes; at every
  // call here the input has the output's size.
  Image out(ow, oh);
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      Rgba sum;
      // Each offset reads a symmetric pair, +o and −o along (dx, dy), and the pair shares one
      // weight, so t.samples offsets cover 2 × t.samples taps.
      for (int i = 0; i < t.samples; ++i) {
        const float o = t.offsets[static_cast<std::size_t>(i)];
        const Rgba pair = bilinear(in, static_cast<float>(x) + dx * o, static_cast<float>(y) + dy * o) +
                          bilinear(in, static_cast<float>(x) - dx * o, static_cast<float>(y) - dy * o);
        sum = sum + pair * t.weights[static_cast<std::size_t>(i)];
      }
      out.at(x, y) = sum;
    }
  return out;
}

Image fast_blur_reference(const Image& src, int dw, int dh, float radius) {
  // Radius 0 is a plain copy at the destination size with no half rounding.
  if (radius == 0.0f) return pass(src, dw, dh);
  const FastBlurSamples t = fast_blur_samples(radius);
  // The working size is the destination divided by the scale, truncated, and never below 1: 97 x
  // 67 at scale 4 becomes 24 x 16.
  const int ww = std::max(1, static_cast<int>(static_cast<float>(dw) / t.scale));
  const int wh = std::max(1, static_cast<int>(static_cast<float>(dh) / t.scale));
  // At scale 1 the horizontal pass is rounded to half float, as the rgba16float intermediate would
  // be, while the vertical pass writes the destination unrounded.
  if (t.scale == 1.0f) return convolve2(to_half_saturated(convolve2(src, ww, wh, t, 1, 0)), dw, dh, t, 0, 1);
  // Scales above 2 shrink the source with a filtered resample; scale 2 samples it with pass()
  // instead. Either way the working copy is rounded to half.
  const Image work = to_half_saturated(t.scale > 2.0f ? resample(src, ww, wh) : pass(src, ww, wh));
  const Image across = to_half_saturated(convolve2(work, ww, wh, t, 1, 0));
  const Image blurred = to_half_saturated(convolve2(across, ww, wh, t, 0, 1));
  // The blurred working image is resampled back to the destination size without a final half
  // rounding.
  return resample(blurred, dw, dh);
}

TEST(FastBlur, AgainstReferenceAtEveryScale) {
  VORANTEL_REQUIRE_DEVICE();
  struct Case {
    float radius;
    int w, h;        // source
    int dw, dh;      // destination
    float scale;
  };
  const std::vector<Case> cases = {
      {1.0f, 37, 23, 37, 23, 1.0f},   {3.0f, 37, 23, 37, 23, 1.0f},  {10.0f, 41, 29, 41, 29, 1.0f},
      {24.0f, 53, 35, 53, 35, 1.0f},  {25.0f, 61, 43, 61, 43, 2.0f}, {70.0f, 97, 67, 97, 67, 4.0f},
      {100.0f, 97, 67, 97, 67, 8.0f}, {6.0f, 37, 23, 29, 19, 1.0f},  {40.0f, 59, 33, 45, 27, 2.0f},
  };
  for (const auto& c : cases) {
    const Image src = random_image(c.w, c.h, 41);
    const auto destination = blank(c.dw, c.dh);
    FastBlur blur(Queue::get(), upload(src), destination, c.radius);
    // The scale picked from the radius is pinned at its boundaries: 24 still blurs at full size,
    // 25 halves it, 70 quarters it and 100 works at an eighth.
    EXPECT_EQ(blur.get_options().scale, c.scale) << "radius " << c.radius;
    blur.process();
    // Relative tolerance 0, so only the absolute half-float bound applies.
    expect_near(download(destination), fast_blur_reference(src, c.dw, c.dh, c.radius), half_tolerance, 0.0f,
                "radius " + std::to_string(c.radius));
  }
}

TEST(FastBlur, RadiusZeroCopiesAndInPlaceWorks) {
  VORANTEL_REQUIRE_DEVICE();
  // Values from −1 to 4 include many that half float can't hold, so the exact comparison shows
  // radius 0 copies at full precision.
  const Image src = random_image(33, 21, 42, -1.0f, 4.0f);
  const auto destination = blank(33, 21);
  FastBlur blur(Queue::get(), upload(src), destination, 0.0f);
  blur.process();
  expect_equal(download(destination), src, "radius 0");

  const Image smooth = random_image(33, 21, 43);
  const auto texture = upload(smooth);
  blur.set_radius(5.0f);
  // Passing one texture as both source and destination blurs in place, and the call also rebinds
  // the blur's source to it.
  blur.process(texture, texture);
  expect_near(download(texture), fast_blur_reference(smooth, 33, 21, 5.0f), half_tolerance, 0.0f, "in place");
  EXPECT_EQ(blur.get_source(), texture);

  // The same object is reused; radius 60 takes the reduced-size path, where shrinking and
  // resampling back also run in place.
  blur.set_radius(60.0f);
  const Image wide = random_image(71, 45, 44);
  const auto wide_texture = upload(wide);
  blur.process(wide_texture, wide_texture);
  expect_near(download(wide_texture), fast_blur_reference(wide, 71, 45, 60.0f), half_tolerance, 0.0f,
              "in place, reduced");
}

// Highlights beyond the half-float range (70000 in a 30 x 20 patch) stay finite at full size, reduced
// and at the blur slider's largest radius: the intermediates keep them at 65504 where an infinity
// would turn the next weighted sums into NaN.
TEST(FastBlur, HighlightsBeyondTheHalfRangeStayFinite) {
  VORANTEL_REQUIRE_DEVICE();
  // 70000 exceeds the largest finite half float, 65504.
  constexpr float highlight = 70000.0f;
  Image src(96, 64, {0.25f, 0.25f, 0.25f, 1.0f});
  for (int y = 22; y < 42; ++y)
    for (int x = 33; x < 63; ++x) src.at(x, y) = {highlight, highlight, highlight, 1.0f};
  // By the scale boundaries above, 20 blurs at full size and 36 at a reduced size; 120 is the blur
  // slider's largest radius.
  for (const float radius : {20.0f, 36.0f, 120.0f}) {
    const std::string what = "radius " + std::to_string(radius);
    const auto destination = blank(96, 64);
    FastBlur(Queue::get(), upload(src), destination, radius).process();
    const Image got = download(destination);
    // Summing the four channels lets one isfinite check catch an infinity or NaN in any of them.
    const auto finite = [](const Rgba& p) { return std::isfinite(p.r + p.g + p.b + p.a); };
    EXPECT_EQ(std::count_if(got.texels.begin(), got.texels.end(), finite), 96 * 64) << what;
    // The reference saturates at the half range too; texels far above 1 are compared with a 2e-3
    // relative bound.
    expect_near(got, fast_blur_reference(src, 96, 64, radius), half_tolerance, 2e-3f, what);
  }
}

TEST(FastBlur, TinyImagesAndMissingTextures) {
  VORANTEL_REQUIRE_DEVICE();
  // The working size never drops below one texel, even for a radius far wider than the image.
  const Image src = random_image(3, 2, 45);
  const auto destination = blank(3, 2);
  // Radius 500 is far wider than the 3 x 2 image; the working size stays at one texel and the
  // result must still match the reference.
  FastBlur blur(Queue::get(), upload(src), destination, 500.0f);
  blur.process();
  expect_near(download(destination), fast_blur_reference(src, 3, 2, 500.0f), half_tolerance, 0.0f, "3 x 2");

  // A null destination or source is only reported when process() runs, on the blur path and on the
  // radius-0 copy path alike.
  FastBlur unbound(Queue::get(), upload(src), nullptr, 3.0f);
  EXPECT_THROW(unbound.process(), std::runtime_error);
  FastBlur unbound_copy(Queue::get(), nullptr, destination, 0.0f);
  EXPECT_THROW(unbound_copy.process(), std::runtime_error);
}

// ------------------------------------------------------------------------------------------------

// A normalised read with linear filtering and clamped edges.
Rgba linear_normalised(const Image& img, float s, float t) {
  // Maps a normalised coordinate to texel space with the half-texel offset, then blends four
  // neighbours, clamping indices to the edge. At s = 0, u = −0.5, floor −1 and weight 0.5; both
  // taps clamp to column 0, so the edge texel comes back unchanged.
  const float u = s * static_cast<float>(img.width) - 0.5f;
  const float v = t * static_cast<float>(img.height) - 0.5f;
  const float fu = std::floor(u), fv = std::floor(v);
  const auto texel = [&](int x, int y) {
    return img.at(std::clamp(x, 0, img.width - 1), std::clamp(y, 0, img.height - 1));
  };
  const int x = static_cast<int>(fu), y = static_cast<int>(fv);
  const float a = u - fu, b = v - fv;
  return texel(x, y) * ((1 - a) * (1 - b)) + texel(x + 1, y) * (a * (1 - b)) + texel(x, y + 1) * ((1 - a) * b) +
         texel(x + 1, y + 1) * (a * b);
}

// The BT.601 luma weights.
float luma(const Rgba& p) { return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b; }

// The edge kernel's colour and its unthresholded product (to skip texels at the 0.02 threshold).
Image edges_reference(const Image& src, int dw, int dh, float radius, float strength, Image* product = nullptr) {
  Image out(dw, dh);
  if (product) *product = Image(dw, dh);
  // The derivative step is radius source texels, expressed in normalised coordinates so it doesn't
  // depend on the destination size.
  const float dx = radius / static_cast<float>(src.width), dy = radius / static_cast<float>(src.height);
  for (int gy = 0; gy < dh; ++gy)
    for (int gx = 0; gx < dw; ++gx) {
      // gx from 0 to dw − 1 maps onto 0..1 inclusive, so the first and last columns sample the
      // source edges; a 1-wide destination samples only s = 0.
      const float s = dw > 1 ? static_cast<float>(gx) / static_cast<float>(dw - 1) : 0.0f;
      const float t = dh > 1 ? static_cast<float>(gy) / static_cast<float>(dh - 1) : 0.0f;
      const auto L = [&](int i, int j) { return luma(linear_normalised(src, s + i * dx, t + j * dy)); };
      const float l = luma(sampled(src, dw, dh, gx, gy));
      // exp(1 − l²) is at least 1 while l ≤ 1, so the clamp leaves 1 there and only luma above 1
      // attenuates: l = 1.2 gives exp(−0.44), about 0.64.
      const float mask = std::clamp(std::exp(1.0f - l * l), 0.0f, 1.0f);
      // vd is the row below minus the row above and hd the right column minus the left, each over
      // three taps spaced by dx and dy.
      const float vd = L(-1, 1) + L(0, 1) + L(1, 1) - L(-1, -1) - L(0, -1) - L(1, -1);
      const float hd = L(1, 0) + L(1, -1) + L(1, 1) - L(-1, 0) - L(-1, -1) - L(-1, 1);
      // Each squared derivative is scaled by strength and the mask; o, their product, is large
      // only where both directions change.
      const float x = hd * hd * strength * mask, y = vd * vd * strength * mask, o = x * y;
      // Blue becomes 1 once the product passes 0.02; otherwise it carries the product itself.
      const float z = o > 0.02f ? 1.0f : o;
      // Each output is clamped to 0..1, tripled and clamped again: 0.2 becomes 0.6, and anything
      // from 1/3 up becomes 1.
      const auto c3 = [](float v) { return std::clamp(3.0f * std::clamp(v, 0.0f, 1.0f), 0.0f, 1.0f); };
      out.at(gx, gy) = {c3(x), c3(y), c3(z), c3(o)};
      // The raw product is stored in blue so the test can find texels next to the threshold.
      if (product) product->at(gx, gy).b = o;
    }
  return out;
}

TEST(EdgesDetector, DerivativeKernelAgainstReference) {
  VORANTEL_REQUIRE_DEVICE();
  struct Case {
    int w, h, dw, dh;
    float radius, strength;
  };
  const std::vector<Case> cases = {
      {31, 17, 31, 17, 1.0f, 1.0f}, {31, 17, 31, 17, 2.5f, 4.0f}, {37, 23, 20, 11, 1.5f, 2.0f}, {9, 7, 1, 5, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    // Values above 1 exercise the luma attenuation.
    const Image src = random_image(c.w, c.h, 51, 0.0f, 1.6f);
    const auto destination = blank(c.dw, c.dh);
    // The edge kernel is launched alone by name; the setup handler binds radius and strength to
    // arguments 2 and 3.
    Kernel kernel(Queue::get(), "kernel_derivative_edges", upload(src), destination, false, "");
    kernel.setup_handler = [&](CommandEncoder& encoder) {
      encoder.set(c.radius, 2);
      encoder.set(c.strength, 3);
      return CommandEncoder::Size{};
    };
    kernel.process();
    Image product;
    Image want = edges_reference(src, c.dw, c.dh, c.radius, c.strength, &product);
    Image got = download(destination);
    for (std::size_t i = 0; i < want.texels.size(); ++i)
      if (std::fabs(product.texels[i].b - 0.02f) < 1e-3f) got.texels[i].b = want.texels[i].b;
    expect_near(got, want, 2e-4f, 2e-4f, std::to_string(c.w) + "x" + std::to_string(c.h) + " to " +
                                             std::to_string(c.dw) + "x" + std::to_string(c.dh));
  }
}

// The pass order of the detector, replayed with the tested pieces.
Image edges_by_hand(const std::shared_ptr<TextureHolder>& source, int dw, int dh, const EdgesDetector::Options& o) {
  const void* q = Queue::get();
  const int w = static_cast<int>(source->get_width()), h = static_cast<int>(source->get_height());
  const auto blurred = blank(w, h);
  // The pre-blur radius follows detail as (1 − detail) × 15 + 1, so detail 1 gives 1, 0.6 gives 7
  // and 0 gives 16.
  FastBlur(q, source, blurred, (1.0f - o.detail) * 15.0f + 1.0f).process();
  // The edge texture is half float at source size, so smoothing and the resample read the same
  // rounded values the detector's passes would.
  const auto edges = TextureHolder::Make(q, desc_2d(w, h, TextureDesc::rgba16float));
  Kernel kernel(q, "kernel_derivative_edges", blurred, edges, false, "");
  kernel.setup_handler = [&](CommandEncoder& encoder) {
    encoder.set(o.radius, 2);
    encoder.set(o.edge_strength, 3);
    return CommandEncoder::Size{};
  };
  kernel.process();
  // The smoothing blur runs in place on the edge texture.
  FastBlur(q, edges, edges, o.smoothing).process();
  const auto out = blank(dw, dh);
  // A bilinear resample to the destination size is the last step.
  ResampleKernel(q, edges, out, VRTL_Bilinear).process();
  return download(out);
}

TEST(EdgesDetector, PreBlurEdgesSmoothingAndResample) {
  VORANTEL_REQUIRE_DEVICE();
  const std::vector<EdgesDetector::Options> cases = {
      {1.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 3.0f, 2.0f, 8.0f}, {0.6f, 30.0f, 1.0f, 20.0f}};
  // A bright square on a dark ground: edges along its sides.
  Image src(47, 31, {0.1f, 0.1f, 0.1f, 1.0f});
  for (int y = 10; y < 22; ++y)
    for (int x = 15; x < 33; ++x) src.at(x, y) = {0.9f, 0.8f, 0.7f, 1.0f};
  const auto source = upload(src);
  for (const auto& o : cases) {
    const auto destination = blank(40, 25);
    EdgesDetector detector(Queue::get(), o, source, destination);
    detector.process();
    const Image got = download(destination);
    // expect_equal, not expect_near: the detector must run these passes in this order, with these
    // parameters, to match bit for bit.
    expect_equal(got, edges_by_hand(source, 40, 25, o), "detail " + std::to_string(o.detail));
    float peak = 0.0f;
    for (const auto& t : got.texels) peak = std::max(peak, t.r);
    // A positive red peak shows the square's sides produce edges in every case.
    EXPECT_GT(peak, 0.0f);
  }

  // A flat image has no edges.
  const auto destination = blank(20, 12);
  EdgesDetector(Queue::get(), {0.5f, 2.0f, 1.0f, 10.0f}, upload(Image(23, 15, {0.4f, 0.5f, 0.6f, 1.0f})),
                destination)
      .process();
  // For a flat source, the four channels of every texel sum to less than 1e-6.
  for (const auto& t : download(destination).texels) ASSERT_LT(t.r + t.g + t.b + t.a, 1e-6f);

  EdgesDetector unbound(Queue::get(), {}, source, nullptr);
  // A missing destination throws at process(), not at construction.
  EXPECT_THROW(unbound.process(), std::runtime_error);
}

}  // namespace
}  // namespace vorantel
