// Pass and resample kernels on the OpenCL device, against a CPU reference of their sampling.

#include "PoclQueue.h"

#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/ResampleKernel.h"

#include <array>
#include <functional>

namespace {

using gpu_test::PoclQueue;
using Pixel = std::array<float, 4>;

// The source image as the kernels read it: integer positions reflected at the edges, then clamped.
struct Image {
  // Held by reference, so the vector must outlive the Image; it holds w * h texels of four floats,
  // row by row.
  const std::vector<float>& p;
  int w, h;
  // Reflection mirrors without repeating the edge on the low side (x = -1 reads 1) but repeats it
  // on the high side (x = w reads w - 1). The clamp then catches positions more than one
  // reflection out: with w = 5, x = -12 reflects to 12, then to -3, and clamps to 0.
  Pixel at(int x, int y) const {
    if (x < 0) x = -x;
    if (x >= w) x = 2 * w - x - 1;
    if (y < 0) y = -y;
    if (y >= h) y = 2 * h - y - 1;
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    const float* q = &p[(std::size_t(y) * w + x) * 4];
    return {q[0], q[1], q[2], q[3]};
  }
};

// Per-channel linear blend, alpha included: t = 0 gives a, t = 1 gives b.
Pixel mix(const Pixel& a, const Pixel& b, float t) {
  Pixel r;
  for (int c = 0; c < 4; ++c) r[c] = a[c] + (b[c] - a[c]) * t;
  return r;
}

// Weights are the fractional parts. At (1.5, 1.5) both are 0.5, so the result is the mean of
// texels (1,1), (2,1), (1,2) and (2,2). At the last column px is 0, so the reflected u + 1 tap
// gets no weight.
Pixel bilinear(const Image& img, float x, float y) {
  const int u = int(std::floor(x)), v = int(std::floor(y));
  const float px = x - float(u), py = y - float(v);
  return mix(mix(img.at(u, v), img.at(u + 1, v), px), mix(img.at(u, v + 1), img.at(u + 1, v + 1), px), py);
}

// Cubic B-spline weights. They sum to 1 for any t, and at t = 0 they are 1/6, 4/6, 1/6 and 0, so
// even an integer position blends in its neighbours rather than returning the texel itself.
Pixel cubic(float t, const Pixel& a, const Pixel& b, const Pixel& c, const Pixel& d) {
  const float w0 = (1.0f / 6.0f) * (t * (t * (-t + 3.0f) - 3.0f) + 1.0f);
  const float w1 = (1.0f / 6.0f) * (t * t * (3.0f * t - 6.0f) + 4.0f);
  const float w2 = (1.0f / 6.0f) * (t * (t * (-3.0f * t + 3.0f) + 3.0f) + 1.0f);
  const float w3 = (1.0f / 6.0f) * t * t * t;
  Pixel r;
  for (int k = 0; k < 4; ++k) r[k] = a[k] * w0 + b[k] * w1 + c[k] * w2 + d[k] * w3;
  return r;
}

// Each of four rows, py - 1 to py + 2, is filtered across px - 1 to px + 2 by fx, then the four
// row results are filtered down by fy.
Pixel bicubic(const Image& img, float x, float y) {
  const int px = int(std::floor(x)), py = int(std::floor(y));
  const float fx = x - float(px), fy = y - float(py);
  Pixel rows[4];
  for (int j = -1; j <= 2; ++j)
    rows[j + 1] = cubic(fx, img.at(px - 1, py + j), img.at(px, py + j), img.at(px + 1, py + j), img.at(px + 2, py + j));
  return cubic(fy, rows[0], rows[1], rows[2], rows[3]);
}

// Plain 3x3 mean around the floored position: the fraction is ignored, and alpha is always 1
// whatever the source holds.
Pixel box_average(const Image& img, float x, float y) {
  const int px = int(std::floor(x)), py = int(std::floor(y));
  Pixel sum{};
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) {
      const Pixel q = img.at(px + i, py + j);
      for (int c = 0; c < 3; ++c) sum[c] += q[c];
    }
  return {sum[0] / 9.0f, sum[1] / 9.0f, sum[2] / 9.0f, 1.0f};
}

using Sampler = std::function<Pixel(const Image&, float, float)>;

// Destination texel (x, y) samples the source at corners-on-corners coordinates.
std::vector<float> reference(const std::vector<float>& src, int sw, int sh, int dw, int dh, const Sampler& sample) {
  const Image img{src, sw, sh};
  std::vector<float> out(std::size_t(dw) * dh * 4);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      // Corners on corners: x = 0 maps to 0 and x = dw - 1 to sw - 1. For 4 to 7, x = 3 gives 3 /
      // 6 * 3 = 1.5.
      const float cx = float(x) / float(dw - 1) * float(sw - 1);
      const float cy = float(y) / float(dh - 1) * float(sh - 1);
      const Pixel p = sample(img, cx, cy);
      std::copy(p.begin(), p.end(), &out[(std::size_t(y) * dw + x) * 4]);
    }
  return out;
}

// Sizes must match before any value is compared. At most five differences are reported, and the
// negated <= counts a NaN on either side as a difference.
void expect_near_all(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance,
                     const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  int reported = 0;
  for (std::size_t i = 0; i < actual.size() && reported < 5; ++i)
    if (!(std::abs(actual[i] - expected[i]) <= tolerance)) {
      ADD_FAILURE() << what << ": float " << i << " is " << actual[i] << ", expected " << expected[i];
      ++reported;
    }
}

// Adds nothing: queue, upload, download and desc all come from PoclQueue.
class KernelsOnDevice : public PoclQueue {};

TEST_F(KernelsOnDevice, PassCopiesEqualSizesExactly) {
  const auto pixels = gpu_test::test_pixels(13, 7);
  auto source = upload(pixels, 13, 7);
  auto destination = vorantel::TextureHolder::Make(queue, desc(13, 7));
  // With equal sizes and the true flag the output must equal the input bit for bit, not just
  // within a tolerance.
  vorantel::PassKernel(queue, source, destination, true).process();
  EXPECT_EQ(download(*destination), pixels);
}

TEST_F(KernelsOnDevice, PassRescalesBilinearlyOverTheWholeDestination) {
  // 4x4 -> 7x7: texel (3, 3) samples (1.5, 1.5), the mean of the four middle texels.
  const auto small = gpu_test::test_pixels(4, 4);
  auto destination = vorantel::TextureHolder::Make(queue, desc(7, 7));
  vorantel::PassKernel(queue, upload(small, 4, 4), destination).process();
  const auto out = download(*destination);
  for (int c = 0; c < 4; ++c) {
    const auto at = [&](int x, int y) { return small[(std::size_t(y) * 4 + x) * 4 + c]; };
    EXPECT_NEAR(out[(3 * 7 + 3) * 4 + c], (at(1, 1) + at(2, 1) + at(1, 2) + at(2, 2)) / 4.0f, 1e-5f);
  }
  // Sizes that are no multiple of a work group, up and down.
  for (auto [sw, sh, dw, dh] : {std::array{5, 3, 17, 11}, std::array{23, 19, 9, 6}}) {
    const auto pixels = gpu_test::test_pixels(std::size_t(sw), std::size_t(sh));
    auto target = vorantel::TextureHolder::Make(queue, desc(std::size_t(dw), std::size_t(dh)));
    // Built without textures and handed them in process, which tests the two-argument overload.
    vorantel::PassKernel kernel(queue, nullptr, nullptr);
    kernel.process(upload(pixels, std::size_t(sw), std::size_t(sh)), target);
    expect_near_all(download(*target), reference(pixels, sw, sh, dw, dh, bilinear), 1e-4f,
                    "pass " + std::to_string(sw) + "x" + std::to_string(sh));
  }
}

TEST_F(KernelsOnDevice, ResampleModesMatchTheirReferenceAtAnySize) {
  // The position of each sampler matches the mode number given to ResampleKernel and kernel_name:
  // 0 bilinear, 1 bicubic, 2 box average.
  const Sampler samplers[] = {bilinear, bicubic, box_average};
  struct Size {
    int sw, sh, dw, dh;
  };
  // The first size is the identity. Every position is then an integer, yet bicubic and box average
  // still blend neighbours, so their references differ from the source.
  for (const Size s : {Size{9, 7, 9, 7}, Size{5, 3, 17, 11}, Size{33, 21, 10, 6}}) {
    const auto pixels = gpu_test::test_pixels(std::size_t(s.sw), std::size_t(s.sh));
    auto source = upload(pixels, std::size_t(s.sw), std::size_t(s.sh));
    for (int mode = 0; mode < 3; ++mode) {
      auto destination = vorantel::TextureHolder::Make(queue, desc(std::size_t(s.dw), std::size_t(s.dh)));
      vorantel::ResampleKernel(queue, source, destination, mode).process();
      expect_near_all(download(*destination), reference(pixels, s.sw, s.sh, s.dw, s.dh, samplers[mode]), 1e-4f,
                      vorantel::ResampleKernel::kernel_name(mode) + " " + std::to_string(s.sw) + "x" +
                          std::to_string(s.sh) + " to " + std::to_string(s.dw) + "x" + std::to_string(s.dh));
    }
  }
}

TEST_F(KernelsOnDevice, LaunchWithAnEmptyGridRunsNothing) {
  const auto pixels = gpu_test::test_pixels(3, 3);
  auto source = upload(pixels, 3, 3);
  auto destination = upload(std::vector<float>(3 * 3 * 4, -1.0f), 3, 3);
  // Dispatches the pass kernel directly, so the encoder's returned grid size decides the launch.
  vorantel::Function function(queue, "kernel_vorantel_pass", true, "");
  for (const auto size : {vorantel::CommandEncoder::Size{0, 3, 1}, vorantel::CommandEncoder::Size{3, 0, 1},
                          vorantel::CommandEncoder::Size{3, 3, 0}, vorantel::CommandEncoder::Size{}}) {
    // Each grid has at least one zero extent. The launch must neither throw nor write: the -1 fill
    // checked at the end would show any texel a kernel touched.
    EXPECT_NO_THROW(function.execute([&](vorantel::CommandEncoder& encoder) {
      encoder.set(source, 0);
      encoder.set(destination, 1);
      return size;
    }));
  }
  EXPECT_EQ(download(*destination), std::vector<float>(3 * 3 * 4, -1.0f));
}

}  // namespace
