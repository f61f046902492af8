// Shared pieces of the kernel tests: one OpenCL queue for the whole executable, host images with
// upload and download, and the plain CPU references of the base library's reads (reflected integer
// reads, bilinear, bicubic, box, resampling positions, half-float rounding).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/opencl/OpenCLApi.h"

namespace vorantel::kernels_test {

// A context and an in-order queue on the first OpenCL device, made once per executable.
class Queue {
 public:
  static const void* get() {
    static Queue queue;
    return queue.queue_;
  }

  ~Queue() {
    if (queue_ != nullptr) clReleaseCommandQueue(queue_);
    if (context_ != nullptr) clReleaseContext(context_);
  }

 private:
  Queue() {
    cl_uint platforms = 0;
    if (clGetPlatformIDs(0, nullptr, &platforms) != CL_SUCCESS || platforms == 0) return;
    std::vector<cl_platform_id> ids(platforms);
    clGetPlatformIDs(platforms, ids.data(), nullptr);
    for (auto platform : ids) {
      cl_device_id device = nullptr;
      if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS) continue;
      cl_int status = CL_SUCCESS;
      context_ = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
      if (status != CL_SUCCESS) continue;
      queue_ = clCreateCommandQueue(context_, device, 0, &status);
      if (status == CL_SUCCESS) return;
      queue_ = nullptr;
    }
  }

  cl_context context_ = nullptr;
  cl_command_queue queue_ = nullptr;
};

// A second queue on the test queue's context, or on a context of its own; released with the object.
class ExtraQueue {
 public:
  explicit ExtraQueue(bool same_context) {
    auto main_queue = static_cast<cl_command_queue>(const_cast<void*>(Queue::get()));
    cl_device_id device = nullptr;
    clGetCommandQueueInfo(main_queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr);
    cl_int status = CL_SUCCESS;
    if (same_context) {
      clGetCommandQueueInfo(main_queue, CL_QUEUE_CONTEXT, sizeof(context_), &context_, nullptr);
      clRetainContext(context_);
    } else {
      context_ = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    }
    queue_ = clCreateCommandQueue(context_, device, 0, &status);
  }
  ~ExtraQueue() {
    clReleaseCommandQueue(queue_);
    clReleaseContext(context_);
  }
  const void* get() const { return queue_; }

 private:
  cl_context context_ = nullptr;
  cl_command_queue queue_ = nullptr;
};

#define VORANTEL_REQUIRE_DEVICE() \
  if (vorantel::kernels_test::Queue::get() == nullptr) GTEST_SKIP() << "no OpenCL device"

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
  float& operator[](int i) { return (&r)[i]; }
  float operator[](int i) const { return (&r)[i]; }
};

inline Rgba operator+(Rgba p, Rgba q) { return {p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a}; }
inline Rgba operator*(Rgba p, float s) { return {p.r * s, p.g * s, p.b * s, p.a * s}; }
// a + (b - a) * t, the device's mix.
inline Rgba mix(Rgba p, Rgba q, float t) {
  return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgba> texels;

  Image() = default;
  Image(int w, int h, Rgba fill = {}) : width(w), height(h), texels(static_cast<std::size_t>(w * h), fill) {}

  Rgba& at(int x, int y) { return texels[static_cast<std::size_t>(y * width + x)]; }
  const Rgba& at(int x, int y) const { return texels[static_cast<std::size_t>(y * width + x)]; }

  // The base library's integer read: -c below 0, then 2n - c - 1 at or past n, then clamped.
  Rgba read(int x, int y) const { return at(reflect(x, width), reflect(y, height)); }

  static int reflect(int c, int n) {
    if (c < 0) c = -c;
    if (c >= n) c = 2 * n - c - 1;
    return std::clamp(c, 0, n - 1);
  }
};

// Random texels in [lo, hi), alpha included.
inline Image random_image(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
  Image image(w, h);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  for (auto& t : image.texels) t = {dist(rng), dist(rng), dist(rng), dist(rng)};
  return image;
}

inline TextureDesc desc_2d(int w, int h, TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
  return TextureDesc{static_cast<std::size_t>(w), static_cast<std::size_t>(h), 1, 4, format, TextureDesc::texture_2d,
                     TextureDesc::read_write, ""};
}

inline std::shared_ptr<TextureHolder> upload(const Image& image) {
  return TextureHolder::Make(Queue::get(), desc_2d(image.width, image.height),
                             reinterpret_cast<const float*>(image.texels.data()));
}

inline std::shared_ptr<TextureHolder> blank(int w, int h) {
  return upload(Image(w, h, {-7.0f, -7.0f, -7.0f, -7.0f}));
}

// Reads back an rgba32float texture.
inline Image download(const std::shared_ptr<TextureHolder>& texture) {
  Image image(static_cast<int>(texture->get_width()), static_cast<int>(texture->get_height()));
  const Error e = texture->get_bytes(image.texels.data(), image.texels.size() * sizeof(Rgba));
  EXPECT_FALSE(e) << e.message();
  return image;
}

inline std::vector<float> download(const std::shared_ptr<MemoryHolder>& buffer) {
  std::vector<float> values(buffer->get_length() / sizeof(float));
  const Error e = buffer->get_bytes(values.data(), buffer->get_length());
  EXPECT_FALSE(e) << e.message();
  return values;
}

// Round to the nearest half-float (ties to even), as a write to an rgba16float texture does.
inline float to_half(float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  const std::uint32_t sign = u & 0x80000000u;
  std::uint32_t a = u & 0x7fffffffu;
  if (a >= 0x7f800000u) return f;
  if (a >= 0x477ff000u) return sign ? -INFINITY : INFINITY;
  if (a < 0x38800000u) {  // half subnormals: multiples of 2^-24
    const float q = std::nearbyint(std::fabs(f) * 16777216.0f) / 16777216.0f;
    return sign ? -q : q;
  }
  a += 0x0fffu + ((a >> 13) & 1u);
  a &= ~0x1fffu;
  a |= sign;
  float r = 0.0f;
  std::memcpy(&r, &a, 4);
  return r;
}

inline Image to_half(Image image) {
  for (auto& t : image.texels)
    for (int c = 0; c < 4; ++c) t[c] = to_half(t[c]);
  return image;
}

// Round as a saturating write to an rgba16float texture does: finite values beyond the half range
// are kept at +-65504, infinities and NaN pass.
inline Image to_half_saturated(Image image) {
  constexpr float half_max = 65504.0f;
  for (auto& t : image.texels)
    for (int c = 0; c < 4; ++c) t[c] = to_half(std::isfinite(t[c]) ? std::clamp(t[c], -half_max, half_max) : t[c]);
  return image;
}

inline Rgba bilinear(const Image& img, float x, float y) {
  const float u = std::floor(x), v = std::floor(y);
  const int iu = static_cast<int>(u), iv = static_cast<int>(v);
  const Rgba top = mix(img.read(iu, iv), img.read(iu + 1, iv), x - u);
  const Rgba bottom = mix(img.read(iu, iv + 1), img.read(iu + 1, iv + 1), x - u);
  return mix(top, bottom, y - v);
}

inline float bspline(int k, float t) {
  switch (k) {
    case 0: return (1.0f / 6.0f) * (t * (t * (-t + 3.0f) - 3.0f) + 1.0f);
    case 1: return (1.0f / 6.0f) * (t * t * (3.0f * t - 6.0f) + 4.0f);
    case 2: return (1.0f / 6.0f) * (t * (t * (-3.0f * t + 3.0f) + 3.0f) + 1.0f);
    default: return (1.0f / 6.0f) * (t * t * t);
  }
}

inline Rgba bicubic(const Image& img, float x, float y) {
  const float px = std::floor(x), py = std::floor(y);
  const int ix = static_cast<int>(px), iy = static_cast<int>(py);
  Rgba out;
  for (int j = 0; j < 4; ++j) {
    Rgba row;
    for (int i = 0; i < 4; ++i) row = row + img.read(ix - 1 + i, iy - 1 + j) * bspline(i, x - px);
    out = out + row * bspline(j, y - py);
  }
  return out;
}

inline Rgba box(const Image& img, float x, float y) {
  const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  Rgba sum;
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) sum = sum + img.read(ix + i, iy + j);
  sum = sum * (1.0f / 9.0f);
  sum.a = 1.0f;
  return sum;
}

// Source position of destination texel g: corners on corners.
inline float resample_position(int g, int destination, int source) {
  if (destination <= 1) return 0.0f;
  return static_cast<float>(g) / static_cast<float>(destination - 1) * static_cast<float>(source - 1);
}

enum class Filter { bilinear, bicubic, box };

// The source at the destination's texel: itself for equal sizes, else filtered.
inline Rgba sampled(const Image& src, int dw, int dh, int x, int y, Filter filter = Filter::bilinear) {
  if (src.width == dw && src.height == dh) return src.at(x, y);
  const float sx = resample_position(x, dw, src.width), sy = resample_position(y, dh, src.height);
  if (filter == Filter::bicubic) return bicubic(src, sx, sy);
  if (filter == Filter::box) return box(src, sx, sy);
  return bilinear(src, sx, sy);
}

// The source filtered to dw x dh even when the sizes agree (the resample kernels).
inline Image resample(const Image& src, int dw, int dh) {
  Image out(dw, dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      out.at(x, y) = bilinear(src, resample_position(x, dw, src.width), resample_position(y, dh, src.height));
  return out;
}

// The pass kernel: sampled at the destination size.
inline Image pass(const Image& src, int dw, int dh) {
  Image out(dw, dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) out.at(x, y) = sampled(src, dw, dh, x, y);
  return out;
}

// The device's read of a one-channel plane: 0 beyond the buffer's ends, rows run on.
inline float read_plane(const std::vector<float>& plane, int w, int h, int x, int y) {
  const int index = y * w + x;
  if (index < 0 || index >= w * h) return 0.0f;
  return plane[static_cast<std::size_t>(index)];
}

inline float plane_bicubic(const std::vector<float>& plane, int w, int h, float x, float y) {
  const float px = std::floor(x), py = std::floor(y);
  const int ix = static_cast<int>(px), iy = static_cast<int>(py);
  float out = 0.0f;
  for (int j = 0; j < 4; ++j) {
    float row = 0.0f;
    for (int i = 0; i < 4; ++i) row += read_plane(plane, w, h, ix - 1 + i, iy - 1 + j) * bspline(i, x - px);
    out += row * bspline(j, y - py);
  }
  return out;
}

// |got - want| <= abs_tol + rel_tol * |want| for every component of every texel.
inline void expect_near(const Image& got, const Image& want, float abs_tol, float rel_tol = 0.0f,
                        const std::string& what = "") {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  int failures = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      for (int c = 0; c < 4; ++c) {
        const float g = got.at(x, y)[c], w = want.at(x, y)[c];
        const bool ok =
            g == w || (std::isnan(w) && std::isnan(g)) || std::fabs(g - w) <= abs_tol + rel_tol * std::fabs(w);
        if (!ok && failures++ < 8)
          ADD_FAILURE() << what << " texel (" << x << ", " << y << ") channel " << c << ": got " << g << ", want "
                        << w;
      }
  EXPECT_EQ(failures, 0) << what;
}

inline void expect_equal(const Image& got, const Image& want, const std::string& what = "") {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  EXPECT_EQ(std::memcmp(got.texels.data(), want.texels.data(), got.texels.size() * sizeof(Rgba)), 0)
      << what << ": not bit for bit";
}

}  // namespace vorantel::kernels_test
