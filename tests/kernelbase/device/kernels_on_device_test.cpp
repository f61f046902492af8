// The base library and its kernels on the OpenCL device (PoCL here), through the back end, against
// plain CPU references: reflected reads, resampling, buffer/texture transfer in both precisions,
// 1D and 3D images, and hash/maths agreeing with the host build of the same headers.

#include "vorantel/gpu/DeviceCache.h"
#include "vorantel/gpu/Function.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"

#include "vorantel/gpu/kernels/common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace k = vorantel::kernels;
using vorantel::CommandEncoder;
using vorantel::MemoryHolder;
using vorantel::TextureDesc;
using vorantel::TextureHolder;
using Texture = std::shared_ptr<TextureHolder>;
using Pixel = std::array<float, 4>;

// The test program: the library's headers and probes, embedded in this executable.
const std::string kProgram = "KernelbaseProbe.cl";

// One cache for the whole executable, built on the first call as a function-local static; every
// SetUp and TearDown goes through it, so each queue taken in SetUp is handed back to the same
// object.
vorantel::gpu_device_cache& device_cache()
{
  static vorantel::gpu_device_cache cache;
  return cache;
}

// Values in [0, 1) with many significant bits, different in every channel.
std::vector<float> test_pixels(std::size_t count, float seed = 0.0f)
{
  // Four floats per pixel, row-major RGBA; each float is the fractional part of 0.1234567 * (7i +
  // 3) + seed, so i = 0 with seed 0 gives about 0.3703701, and neighbouring floats step by about
  // 0.864 modulo 1.
  std::vector<float> p(count * 4);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::fmod(0.1234567f * float(i * 7 + 3) + seed, 1.0f);
  return p;
}

// Half floats keep 11 significant bits.
bool half_close(float actual, float exact) { return std::abs(actual - exact) <= std::abs(exact) / 1024.0f + 1e-7f; }

// Uses the absolute tolerance for float results, or the relative half_close bound for half
// results, in which case tolerance is ignored; the size check is an ASSERT, so a mismatch returns
// from this helper only and the calling test goes on.
void expect_all(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance, bool half,
                const std::string& what)
{
  ASSERT_EQ(actual.size(), expected.size()) << what;
  int reported = 0;
  // Stops after five failures, so a wholly wrong image reports five lines, each giving its float
  // index and its pixel index i / 4.
  for (std::size_t i = 0; i < actual.size() && reported < 5; ++i) {
    const bool ok = half ? half_close(actual[i], expected[i]) : std::abs(actual[i] - expected[i]) <= tolerance;
    if (!ok) {
      ADD_FAILURE() << what << ": float " << i << " (pixel " << i / 4 << ") is " << actual[i] << ", expected "
                    << expected[i];
      ++reported;
    }
  }
}

// CPU reference of a float RGBA image: integer reads reflected at the borders, then clamped.
struct Image {
  // Holds w * h pixels as row-major RGBA floats, and at() relies on that size.
  std::vector<float> p;
  int w = 0, h = 0;

  // Mirrors without repeating the edge texel: c = -3, n = 7 gives 3, and c = 9, n = 9 gives 8;
  // anything beyond one reflection leaves the range and is clamped, e.g. c = -20, n = 6 becomes
  // 20, then -9, then 0.
  static int reflect(int c, int n)
  {
    if (c < 0) c = -c;
    if (c >= n) c = 2 * n - c - 1;
    return std::clamp(c, 0, n - 1);
  }
  Pixel at(int x, int y) const
  {
    // Both axes are reflected before indexing, so any integer pair is a valid read; y uses h and x
    // uses w.
    const float* q = &p[(std::size_t(reflect(y, h)) * w + reflect(x, w)) * 4];
    return {q[0], q[1], q[2], q[3]};
  }
};

Pixel lerp(const Pixel& a, const Pixel& b, float t)
{
  Pixel r;
  for (int c = 0; c < 4; ++c) r[c] = a[c] + (b[c] - a[c]) * t;
  return r;
}

// Integer coordinates sit on texel centres, with no half-texel shift: x = 1.5 blends texels 1 and
// 2 equally. The neighbour past the right or bottom edge is the reflected texel, e.g. in a 2-wide
// image x = 1.0 pairs texel 1 with reflect(2, 2) = 1.
Pixel bilinear(const Image& img, float x, float y)
{
  const int u = int(std::floor(x)), v = int(std::floor(y));
  const float px = x - float(u), py = y - float(v);
  return lerp(lerp(img.at(u, v), img.at(u + 1, v), px), lerp(img.at(u, v + 1), img.at(u + 1, v + 1), px), py);
}

// Uniform cubic B-spline weights for the taps at offsets -1 to 2; they sum to 1, and at t = 0 they
// are 1/6, 4/6, 1/6 and 0, so even an exact texel centre is smoothed with its neighbours.
Pixel spline(float t, const Pixel& a, const Pixel& b, const Pixel& c, const Pixel& d)
{
  const float w[4] = {(1 - t) * (1 - t) * (1 - t) / 6.0f, (3 * t * t * t - 6 * t * t + 4) / 6.0f,
                      (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6.0f, t * t * t / 6.0f};
  Pixel r;
  for (int i = 0; i < 4; ++i) r[i] = a[i] * w[0] + b[i] * w[1] + c[i] * w[2] + d[i] * w[3];
  return r;
}

// Filters the 4 x 4 neighbourhood from floor - 1 to floor + 2, first along x for each of the four
// rows, then the four row results along y.
Pixel bicubic(const Image& img, float x, float y)
{
  const int px = int(std::floor(x)), py = int(std::floor(y));
  const float fx = x - float(px), fy = y - float(py);
  Pixel rows[4];
  for (int j = -1; j <= 2; ++j)
    rows[j + 1] = spline(fx, img.at(px - 1, py + j), img.at(px, py + j), img.at(px + 1, py + j), img.at(px + 2, py + j));
  return spline(fy, rows[0], rows[1], rows[2], rows[3]);
}

// Averages the 3 x 3 block centred on the floored position; only red, green and blue are summed,
// and alpha is set to 1, which the constant-image test checks.
Pixel box_average(const Image& img, float x, float y)
{
  const int px = int(std::floor(x)), py = int(std::floor(y));
  Pixel sum{0, 0, 0, 0};
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += img.at(px + i, py + j)[c];
  return {sum[0] / 9.0f, sum[1] / 9.0f, sum[2] / 9.0f, 1.0f};
}

// Corners on corners; a destination axis of one texel samples the source's first texel there.
float source_coord(int gid, int destination, int source)
{
  // Maps the first destination texel to 0 and the last to source - 1: gid 3 of 7 onto a 4-wide
  // source gives 3 / 6 * 3 = 1.5; a one-texel destination always gives 0.
  return destination <= 1 ? 0.0f : float(gid) / float(destination - 1) * float(source - 1);
}

// Filter::pass models the pass kernel, which copies at equal sizes and otherwise is treated as
// bilinear by resample_reference.
enum class Filter { pass, bilinear, bicubic, box };

std::vector<float> resample_reference(const Image& img, int dw, int dh, Filter filter)
{
  std::vector<float> out(std::size_t(dw) * dh * 4);
  // Only the pass case uses this; the other filters resample even when the sizes agree.
  const bool same = img.w == dw && img.h == dh;
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const float cx = source_coord(x, dw, img.w), cy = source_coord(y, dh, img.h);
      Pixel p;
      switch (filter) {
        case Filter::pass: p = same ? img.at(x, y) : bilinear(img, cx, cy); break;
        case Filter::bilinear: p = bilinear(img, cx, cy); break;
        case Filter::bicubic: p = bicubic(img, cx, cy); break;
        case Filter::box: p = box_average(img, cx, cy); break;
      }
      // Stores the pixel row-major into the dw x dh output.
      std::copy(p.begin(), p.end(), &out[(std::size_t(y) * dw + x) * 4]);
    }
  return out;
}

// Each test gets a command queue from the shared cache, on the first device of any type. Helpers
// wrap texture and buffer creation, kernel launch and readback against that queue.
class KernelbaseOnDevice : public ::testing::Test {
 protected:
  void SetUp() override
  {
    auto& cache = device_cache();
    const auto devices = cache.get_device_list(vorantel::gpu_device_cache::gpu | vorantel::gpu_device_cache::cpu |
                                               vorantel::gpu_device_cache::other);
    // Skipping here skips the test body; queue stays null, and TearDown checks for that before
    // returning it.
    if (devices.empty()) GTEST_SKIP() << "no OpenCL device";
    queue = cache.get_command_queue(vorantel::gpu_device_cache::get_device_id(devices.front()));
    ASSERT_NE(queue, nullptr);
  }
  void TearDown() override
  {
    if (queue) device_cache().return_command_queue(queue);
  }

  // Always four channels and read_write; only the size, the format and the dimensionality vary
  // between callers.
  static TextureDesc desc(std::size_t w, std::size_t h, std::size_t d, TextureDesc::Type type,
                          TextureDesc::PixelFormat format = TextureDesc::rgba32float)
  {
    TextureDesc t;
    t.width = w;
    t.height = h;
    t.depth = d;
    t.channels = 4;
    t.pixel_format = format;
    t.type = type;
    t.mem_flags = TextureDesc::read_write;
    return t;
  }
  // A null pixels pointer creates the texture without uploading data; the tests read such textures
  // only after a kernel has written them.
  Texture texture2d(std::size_t w, std::size_t h, const float* pixels = nullptr,
                    TextureDesc::PixelFormat format = TextureDesc::rgba32float)
  {
    return TextureHolder::Make(queue, desc(w, h, 1, TextureDesc::texture_2d, format), pixels);
  }
  std::shared_ptr<MemoryHolder> buffer(const void* bytes, std::size_t length)
  {
    return MemoryHolder::Make(queue, bytes, length, 1);
  }
  // The vector is sized from the buffer's byte length; a failed read is reported as a non-fatal
  // failure, and the vector is still returned.
  template <class T>
  std::vector<T> read(const MemoryHolder& memory)
  {
    std::vector<T> out(memory.get_length() / sizeof(T));
    const auto error = memory.get_bytes(out.data(), memory.get_length());
    EXPECT_FALSE(error) << error.message();
    return out;
  }
  // Tests call this only on rgba32float textures, where it yields one float per channel; half
  // textures are read through download instead.
  std::vector<float> texture_bytes(const TextureHolder& texture)
  {
    std::vector<float> out(texture.get_length() / sizeof(float));
    const auto error = texture.get_bytes(out.data(), texture.get_length());
    EXPECT_FALSE(error) << error.message();
    return out;
  }
  // Builds the named kernel from the embedded program and executes it; the block binds arguments
  // by index and returns the global work size, which every caller here sets to one work item per
  // output element.
  void run(const std::string& name, const std::function<CommandEncoder::Size(CommandEncoder&)>& block)
  {
    vorantel::Function(queue, name, true, kProgram).execute(block);
  }
  // A 2D texture of any format as packed floats, through "kernel_texture_to_buffer".
  std::vector<float> download(const Texture& texture)
  {
    // 16 bytes per texel is four 32-bit floats, so the kernel turns any texture format into packed
    // rgba32 floats, with one work item per texel.
    auto out = buffer(nullptr, texture->get_width() * texture->get_height() * 16);
    run("kernel_texture_to_buffer", [&](CommandEncoder& e) {
      e.set(texture, 0);
      e.set(out, 1);
      return CommandEncoder::Size{texture->get_width(), texture->get_height(), 1};
    });
    return read<float>(*out);
  }

  // Opaque handle from the device cache, shared by every helper; it stays null until SetUp
  // succeeds.
  const void* queue = nullptr;
};

// Each case places the destination window so that reads fall outside the source on some side;
// destination texel (x, y) must equal the reflected source texel (x + offset.x, y + offset.y) bit
// for bit.
TEST_F(KernelbaseOnDevice, IntegerReadsReflectAtTheBorders)
{
  struct Case {
    int sw, sh, dw, dh;
    vorantel::int2 offset;
  } cases[] = {
      {7, 5, 13, 11, {-3, -3}},  // every border, corners included
      {4, 3, 4, 3, {-7, 0}},     // -w - 3 lands on w - 4
      {9, 6, 9, 6, {9, 6}},      // w .. 2w - 1 mirror back onto the image
      {5, 5, 5, 5, {-1, -1}},
      {6, 3, 6, 3, {-20, 17}},   // beyond one reflection: clamped to the edge
      {1, 1, 3, 2, {-1, -1}},
  };
  for (const Case& c : cases) {
    const auto pixels = test_pixels(std::size_t(c.sw) * c.sh);
    auto source = texture2d(c.sw, c.sh, pixels.data());
    auto destination = texture2d(c.dw, c.dh);
    run("probe_read_offset", [&](CommandEncoder& e) {
      e.set(source, 0);
      e.set(destination, 1);
      e.set(c.offset, 2);
      return CommandEncoder::Size{std::size_t(c.dw), std::size_t(c.dh), 1};
    });
    // The reference wraps the same vector that was uploaded, so exact equality is expected.
    const Image img{pixels, c.sw, c.sh};
    std::vector<float> expected;
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x) {
        const Pixel p = img.at(x + c.offset.x, y + c.offset.y);
        expected.insert(expected.end(), p.begin(), p.end());
      }
    EXPECT_EQ(texture_bytes(*destination), expected) << c.sw << "x" << c.sh << " offset " << c.offset.x << ","
                                                     << c.offset.y;
  }
}

// Every resampling kernel, at every size pair, writes into float and half destinations and is
// checked against resample_reference; half destinations round on write, so they are checked with
// the relative half_close bound instead of 1e-5.
TEST_F(KernelbaseOnDevice, ResamplingKernelsMatchTheirReference)
{
  const struct {
    const char* name;
    Filter filter;
  } kernels[] = {{"kernel_vorantel_pass", Filter::pass},
                 {"kernel_bilinear", Filter::bilinear},
                 {"kernel_bicubic", Filter::bicubic},
                 {"kernel_box_average", Filter::box}};
  struct Size {
    int sw, sh, dw, dh;
  } sizes[] = {
      {13, 7, 13, 7},   // equal sizes: pass copies, the filters still filter
      {4, 4, 7, 7},     // (3, 3) samples (1.5, 1.5)
      {2, 1, 3, 2},     // the right column reads past the edge
      {33, 21, 10, 6},  // downscale
      {5, 3, 17, 11},   // upscale, no multiple of a work group
      {9, 5, 1, 4},     // one-texel axis: the source's first column
      {6, 9, 5, 1},
  };
  for (const bool half : {false, true}) {
    for (const Size& s : sizes) {
      const auto pixels = test_pixels(std::size_t(s.sw) * s.sh);
      auto source = texture2d(s.sw, s.sh, pixels.data());
      const Image img{pixels, s.sw, s.sh};
      for (const auto& kernel : kernels) {
        // Only the destination format changes between the two passes; the source stays
        // rgba32float.
        auto destination = texture2d(s.dw, s.dh, nullptr, half ? TextureDesc::rgba16float : TextureDesc::rgba32float);
        vorantel::Kernel(queue, kernel.name, source, destination, true, kProgram).process();
        const auto expected = resample_reference(img, s.dw, s.dh, kernel.filter);
        const std::string what = std::string(kernel.name) + (half ? " half " : " float ") + std::to_string(s.sw) +
                                 "x" + std::to_string(s.sh) + " to " + std::to_string(s.dw) + "x" +
                                 std::to_string(s.dh);
        // Only the pass kernel at equal sizes into a float destination is a plain copy, so only it
        // is compared bit for bit; all other results go through download, so half destinations
        // read back as floats.
        if (kernel.filter == Filter::pass && s.sw == s.dw && s.sh == s.dh && !half) {
          EXPECT_EQ(texture_bytes(*destination), pixels) << what;
        } else {
          expect_all(download(destination), expected, 1e-5f, half, what);
        }
      }
    }
  }
}

// A constant image must stay constant under both filters, because the bicubic weights and the box
// average each sum to 1; alpha differs because the box kernel writes 1 while bicubic keeps the
// source's 0.5.
TEST_F(KernelbaseOnDevice, BicubicAndBoxKeepConstants)
{
  const std::vector<float> flat = [] {
    std::vector<float> p;
    for (int i = 0; i < 11 * 6; ++i) p.insert(p.end(), {0.3f, 0.6f, 0.9f, 0.5f});
    return p;
  }();
  auto source = texture2d(11, 6, flat.data());
  for (const char* name : {"kernel_bicubic", "kernel_box_average"}) {
    auto destination = texture2d(7, 9);
    vorantel::Kernel(queue, name, source, destination, true, kProgram).process();
    const auto out = texture_bytes(*destination);
    for (std::size_t i = 0; i < out.size(); i += 4) {
      ASSERT_NEAR(out[i], 0.3f, 1e-6f) << name;
      ASSERT_NEAR(out[i + 2], 0.9f, 1e-6f) << name;
      ASSERT_NEAR(out[i + 3], std::string(name) == "kernel_box_average" ? 1.0f : 0.5f, 1e-6f) << name;
    }
  }
}

// For float textures the texture bytes must match the buffer exactly, which shows that row y stays
// row y. For half textures the round trip through download must match within half precision, since
// the 0 tolerance is ignored when half is set.
TEST_F(KernelbaseOnDevice, BufferTextureKernelsMoveFramesWithoutFlip)
{
  struct Size {
    std::size_t w, h;
  } sizes[] = {{19, 11}, {1, 1}, {65, 3}, {5, 17}};
  for (const bool half : {false, true}) {
    for (const Size s : sizes) {
      const auto pixels = test_pixels(s.w * s.h, 3.0f);
      auto input = buffer(pixels.data(), pixels.size() * sizeof(float));
      auto texture = texture2d(s.w, s.h, nullptr, half ? TextureDesc::rgba16float : TextureDesc::rgba32float);
      run("kernel_buffer_to_texture", [&](CommandEncoder& e) {
        e.set(input, 0);
        e.set(texture, 1);
        return CommandEncoder::Size{s.w, s.h, 1};
      });
      const std::string what = (half ? "half " : "float ") + std::to_string(s.w) + "x" + std::to_string(s.h);
      if (!half) {
        EXPECT_EQ(texture_bytes(*texture), pixels) << what;  // texel (x, y) is pixel (x, y)
      }
      expect_all(download(texture), pixels, 0.0f, half, what);
    }
  }
}

// The reference clamps to the edge: the integer read maps -2 to texel 0 and 12 to texel 8 instead
// of reflecting, and the linear reads put texel centres at (i + 0.5) / w.
TEST_F(KernelbaseOnDevice, OneDimensionalReadsAndCurves)
{
  constexpr int w = 9;
  const auto texels = test_pixels(w);
  auto curve = TextureHolder::Make(queue, desc(w, 1, 1, TextureDesc::texture_1d), texels.data());
  // x: integer position (floored); y: normalised linear read; x, y, z, w: the curve lookup.
  const std::vector<float> where = {-2.0f, 0.0f,        0.0f, 0.25f,  //
                                    3.0f,  0.5f / w,    0.37f, -1.0f,  //
                                    8.0f,  0.37f,       1.0f, 0.5f,   //
                                    12.0f, 1.0f,        0.61f, 7.0f,  //
                                    5.5f,  4.2f / w,    0.05f, 0.0f};
  // Four floats per query gives five queries, and each writes twelve floats: the integer read, the
  // linear read at y, then the curve lookup.
  const int count = int(where.size() / 4);
  auto in = buffer(where.data(), where.size() * sizeof(float));
  auto out = buffer(nullptr, std::size_t(count) * 12 * sizeof(float));
  run("probe_read1d", [&](CommandEncoder& e) {
    e.set(curve, 0);
    e.set(in, 1);
    e.set(out, 2);
    e.set(count, 3);
    return CommandEncoder::Size{std::size_t(count), 1, 1};
  });
  const auto texel = [&](int i, int c) { return texels[std::size_t(std::clamp(i, 0, w - 1)) * 4 + c]; };
  // Coordinate 4.2 / w gives u = 3.7, blending texels 3 and 4 with weight 0.7 on texel 4;
  // coordinate 0.5 / w gives u = 0, which is exactly texel 0.
  const auto linear = [&](float coord, int c) {  // clamp to edge, texel centres at (i + 0.5) / w
    const float u = coord * w - 0.5f;
    const int i = int(std::floor(u));
    return texel(i, c) + (texel(i + 1, c) - texel(i, c)) * (u - float(i));
  };
  std::vector<float> expected;
  for (int i = 0; i < count; ++i) {
    const float* p = &where[std::size_t(i) * 4];
    for (int c = 0; c < 4; ++c) expected.push_back(texel(int(std::floor(p[0])), c));
    for (int c = 0; c < 4; ++c) expected.push_back(linear(p[1], c));
    // The curve lookup reads red at x, green at y and blue at z, and passes w through unchanged,
    // which the exact check after the loop confirms.
    expected.insert(expected.end(), {linear(p[0], 0), linear(p[1], 1), linear(p[2], 2), p[3]});
  }
  const auto actual = read<float>(*out);
  expect_all(actual, expected, 1e-5f, false, "1D reads");
  // The passed-through w must survive bit for bit, not just within 1e-5, including values such as
  // -1 and 7.
  for (int i = 0; i < count; ++i) EXPECT_EQ(actual[std::size_t(i) * 12 + 11], where[std::size_t(i) * 4 + 3]);

  auto copy = TextureHolder::Make(queue, desc(w, 1, 1, TextureDesc::texture_1d), nullptr);
  // The copy kernel over a 1D texture must reproduce every texel exactly.
  vorantel::Kernel(queue, "probe_copy1d", curve, copy, true, kProgram).process();
  EXPECT_EQ(texture_bytes(*copy), texels);
}

TEST_F(KernelbaseOnDevice, ThreeDimensionalReadsAndWrites)
{
  constexpr int w = 5, h = 4, d = 3;
  const auto texels = test_pixels(std::size_t(w) * h * d);
  auto volume = TextureHolder::Make(queue, desc(w, h, d, TextureDesc::texture_3d), texels.data());
  auto copy = TextureHolder::Make(queue, desc(w, h, d, TextureDesc::texture_3d), nullptr);
  vorantel::Kernel(queue, "probe_copy3d", volume, copy, true, kProgram).process();
  EXPECT_EQ(texture_bytes(*copy), texels);

  // Indexes as ((z * h + y) * w + x) * 4, the layout test_pixels filled and the volume was
  // uploaded from.
  const auto texel = [&](int x, int y, int z, int c) {
    x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1), z = std::clamp(z, 0, d - 1);
    return texels[((std::size_t(z) * h + y) * w + x) * 4 + c];
  };
  // Each axis maps a normalised p to p * n - 0.5, so a centre (i + 0.5) / n reads exactly one
  // texel; at p = 0, u = -0.5, and both blended neighbours clamp to texel 0.
  const auto trilinear = [&](float px, float py, float pz, int c) {
    const float u = px * w - 0.5f, v = py * h - 0.5f, s = pz * d - 0.5f;
    const int i = int(std::floor(u)), j = int(std::floor(v)), k = int(std::floor(s));
    const float a = u - float(i), b = v - float(j), g = s - float(k);
    float r = 0.0f;
    for (int dz = 0; dz < 2; ++dz)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          r += texel(i + dx, j + dy, k + dz, c) * (dx ? a : 1 - a) * (dy ? b : 1 - b) * (dz ? g : 1 - g);
    return r;
  };
  // Texel centres read back their texel; in-between points blend eight.
  const std::vector<float> where = {0.5f / w, 0.5f / h, 0.5f / d,  3.5f / w, 2.5f / h, 1.5f / d,
                                    0.3f,     0.55f,    0.8f,      0.0f,     1.0f,     0.5f};
  const int count = int(where.size() / 3);
  auto in = buffer(where.data(), where.size() * sizeof(float));
  // Eight floats per point: the kernel writes two reads of the same point, and the reference
  // expects the trilinear value for both.
  auto out = buffer(nullptr, std::size_t(count) * 8 * sizeof(float));
  run("probe_sample3d", [&](CommandEncoder& e) {
    e.set(volume, 0);
    e.set(in, 1);
    e.set(out, 2);
    e.set(count, 3);
    return CommandEncoder::Size{std::size_t(count), 1, 1};
  });
  std::vector<float> expected;
  for (int i = 0; i < count; ++i)
    for (int twice = 0; twice < 2; ++twice)
      for (int c = 0; c < 4; ++c) expected.push_back(trilinear(where[i * 3], where[i * 3 + 1], where[i * 3 + 2], c));
  expect_all(read<float>(*out), expected, 1e-5f, false, "3D linear reads");
}

// For each of 257 indices, four hashes and four random values are computed on the device and on
// the host from the same headers, then compared as raw 32-bit words, so any rounding difference
// fails.
TEST_F(KernelbaseOnDevice, HashAndRandomAgreeWithTheHostBitForBit)
{
  constexpr int count = 257;
  auto out = buffer(nullptr, count * 8 * sizeof(std::uint32_t));
  run("probe_hash", [&](CommandEncoder& e) {
    e.set(out, 0);
    e.set(count, 1);
    return CommandEncoder::Size{count, 1, 1};
  });
  const auto actual = read<std::uint32_t>(*out);
  for (int i = 0; i < count; ++i) {
    // The multiply wraps modulo 2^32, spreading small indices over the whole 32-bit range;
    // reinterpreting that as a float gives arbitrary bit patterns instead of small integers.
    const k::uint u = k::uint(i) * 2654435761u;
    const float f = k::uint_as_float(u);
    const k::uint expected[8] = {
        k::hash(u),
        k::hash(k::make_uint2(u, u + 1)),
        k::hash(k::make_uint3(u, u + 1, u + 2)),
        k::hash(k::make_uint4(u, u + 1, u + 2, u + 3)),
        k::float_as_uint(k::random(f)),
        k::float_as_uint(k::random(k::make_float2(f, 1.0f))),
        k::float_as_uint(k::random(k::make_float3(f, 1.0f, 2.0f))),
        k::float_as_uint(k::random(k::make_float4(f, 1.0f, 2.0f, 3.0f))),
    };
    // The ASSERT stops at the first mismatch and names the item and which of the eight values
    // differed.
    for (int j = 0; j < 8; ++j) ASSERT_EQ(actual[std::size_t(i) * 8 + j], expected[j]) << "item " << i << " value " << j;
  }
}

TEST_F(KernelbaseOnDevice, MathsAgreeWithTheHost)
{
  const std::vector<float> xs = {0.05f, 0.2f, 0.33f, 0.5f, 0.61f, 0.8f, 0.95f};
  const int count = int(xs.size());
  auto in = buffer(xs.data(), xs.size() * sizeof(float));
  auto out = buffer(nullptr, xs.size() * 8 * sizeof(float));
  run("probe_maths", [&](CommandEncoder& e) {
    e.set(in, 0);
    e.set(out, 1);
    e.set(count, 2);
    return CommandEncoder::Size{xs.size(), 1, 1};
  });
  std::vector<float> expected;
  for (const float x : xs) {
    // c varies with x in all three channels, so lum and matrix_mul see distinct components.
    const k::float3 c = k::make_float3(x, 0.5f * x, 1.0f - x);
    const k::float3x3 m = k::make_float3x3(k::make_float3(1, 2, 3), k::make_float3(0, 1, 0), k::make_float3(-1, 0, 2));
    // The eight values per input follow the order the kernel writes; the integer conversion
    // truncates toward zero (x = 0.33 gives -1.32, then -1) and is stored as a float.
    expected.insert(expected.end(),
                    {k::linear_log(x + 0.1f, 3.0f, 0.5f, VRTL_Inverse), k::linear_pow(x, 2.2f, 0.0f, VRTL_Inverse, 0.75f),
                     k::linear_log(k::make_float4(x, 2 * x, 0.25f, 1.0f), 2.0f, 1.0f, VRTL_Forward).y,
                     k::fracf(4.5f * x - 2.0f), k::lum(c), k::matrix_mul(m, c).z,
                     float(k::to_int2(k::make_float2(-4.0f * x, 4.0f * x)).x),
                     k::powf(k::make_float3(x, x, x), k::make_float3(1.0f, 2.0f, 0.5f)).z});
  }
  expect_all(read<float>(*out), expected, 2e-5f, false, "maths");
}

}  // namespace
