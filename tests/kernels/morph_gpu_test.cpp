// Dilation, erosion and saturation average on the OpenCL device against CPU references of the two
// line passes (the first writes an rgba16float pass texture, so the reference rounds there too).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "KernelTestSupport.h"
#include "shared/ColorUtils.h"
#include "vorantel/gpu/MorphKernel.h"

namespace vorantel {
namespace {

using namespace kernels_test;

// Picks the reference, the kernel class and the label for each case; saturation stands for
// SaturationAverage.
enum class Morph { dilate, erode, saturation };

// The source texel under destination texel g: g / (dst - 1) * src, truncated.
int centre(int g, int destination, int source) {
  // A one-texel destination maps to texel 0 instead of dividing by zero. For g 10 of 31 over 23
  // texels, 10/30·23 = 7.67, which truncates to 7; g = destination − 1 gives the source size
  // itself, one past the last texel, and that index goes to in.read as it is.
  const float f = destination > 1 ? static_cast<float>(g) / static_cast<float>(destination - 1) : 0.0f;
  return static_cast<int>(f * static_cast<float>(source));
}

// Computes one output texel of a one-dimensional pass along (sx, sy), reading 2·size + 1 texels
// centred on (cx, cy); size 0 reads only the centre.
Rgba line_reference(Morph kind, const Image& in, int cx, int cy, int size, int sx, int sy) {
  // Averages the a and b of Lab over the line, keeps the centre's lightness and alpha, and
  // converts back to RGB.
  if (kind == Morph::saturation) {
    float sa = 0.0f, sb = 0.0f, n = 0.0f;
    for (int j = -size; j <= size; ++j) {
      const Rgba p = in.read(cx + j * sx, cy + j * sy);
      const auto lab = kernels::IMPrgb2lab(kernels::make_float3(p.r, p.g, p.b));
      sa += lab.y;
      sb += lab.z;
      n += 1.0f;
    }
    const Rgba c = in.read(cx, cy);
    auto lab = kernels::IMPrgb2lab(kernels::make_float3(c.r, c.g, c.b));
    lab.y = sa / n;
    lab.z = sb / n;
    const auto rgb = kernels::IMPlab2rgb(lab);
    return {rgb.x, rgb.y, rgb.z, c.a};
  }
  const bool dilate = kind == Morph::dilate;
  // Dilation takes maxima starting from 0, and erosion takes minima starting from 1. A dilated
  // channel is therefore never below 0 and an eroded one never above 1, even when the input lies
  // outside [0, 1].
  Rgba out = dilate ? Rgba{0, 0, 0, 0} : Rgba{1, 1, 1, 1};
  for (int j = -size; j <= size; ++j) {
    const Rgba p = in.read(cx + j * sx, cy + j * sy);
    for (int c = 0; c < 4; ++c) out[c] = dilate ? std::fmax(out[c], p[c]) : std::fmin(out[c], p[c]);
  }
  return out;
}

// destination is taken by value: it gives the output size, is overwritten on each iteration, and
// comes back unchanged when iterations is 0, as the 0-iteration case expects.
Image morph_reference(Morph kind, const Image& src, Image destination, int size, int iterations) {
  Image input = src;
  for (int i = 0; i < iterations; ++i) {
    // The horizontal pass is already at destination size, so both passes resample through centre.
    Image pass(destination.width, destination.height);
    for (int y = 0; y < pass.height; ++y)
      for (int x = 0; x < pass.width; ++x)
        pass.at(x, y) = line_reference(kind, input, centre(x, pass.width, input.width),
                                       centre(y, pass.height, input.height), size, 1, 0);
    // Rounds to half precision as the device's rgba16float pass texture does; without this step,
    // the vertical pass would read finer values than the device does.
    pass = to_half(pass);
    for (int y = 0; y < destination.height; ++y)
      for (int x = 0; x < destination.width; ++x)
        destination.at(x, y) = line_reference(kind, pass, centre(x, destination.width, pass.width),
                                              centre(y, destination.height, pass.height), size, 0, 1);
    // Later iterations read the previous result, at destination size, rather than the original
    // source.
    input = destination;
  }
  return destination;
}

std::unique_ptr<MorphKernel> make(Morph kind, const std::shared_ptr<TextureHolder>& source,
                                  const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                                  std::size_t iterations) {
  switch (kind) {
    case Morph::dilate: return std::make_unique<DilateKernel>(Queue::get(), source, destination, size, iterations);
    case Morph::erode: return std::make_unique<ErodeKernel>(Queue::get(), source, destination, size, iterations);
    default: return std::make_unique<SaturationAverage>(Queue::get(), source, destination, size, iterations);
  }
}

const char* name(Morph kind) {
  return kind == Morph::dilate ? "dilate" : kind == Morph::erode ? "erode" : "saturation average";
}

TEST(Morphology, AgainstReference) {
  VORANTEL_REQUIRE_DEVICE();
  // Source w×h, destination dw×dh, line half-width, iteration count, and whether one texture
  // serves as both source and destination.
  struct Case {
    int w, h, dw, dh, size, iterations;
    bool in_place;
  };
  // Covers size 0, two iterations in place, growing and shrinking, a 1×9 destination, and zero
  // iterations.
  const std::vector<Case> cases = {
      {37, 23, 37, 23, 2, 1, false}, {37, 23, 37, 23, 0, 1, false}, {29, 19, 29, 19, 3, 2, true},
      {23, 17, 31, 13, 1, 1, false}, {33, 21, 1, 9, 2, 1, false},  {37, 23, 37, 23, 1, 0, false},
  };
  for (Morph kind : {Morph::dilate, Morph::erode, Morph::saturation}) {
    for (const auto& c : cases) {
      // Values outside [0, 1] meet the start colours of dilation and erosion.
      const Image src = kind == Morph::saturation ? random_image(c.w, c.h, 61) : random_image(c.w, c.h, 61, -0.5f, 1.5f);
      // When not in place, the destination starts with unrelated texels, which the zero-iteration
      // case must leave untouched.
      const Image before = c.in_place ? src : random_image(c.dw, c.dh, 62);
      const auto destination = upload(before);
      const auto source = c.in_place ? destination : upload(src);
      make(kind, source, destination, static_cast<std::size_t>(c.size), static_cast<std::size_t>(c.iterations))
          ->process();
      // The Lab round trip of the saturation average needs 2e-3, while min and max only select
      // input values.
      const float tolerance = kind == Morph::saturation ? 2e-3f : 1e-6f;
      expect_near(download(destination), morph_reference(kind, src, before, c.size, c.iterations), tolerance,
                  kind == Morph::saturation ? 0.0f : 1e-6f,
                  std::string(name(kind)) + " size " + std::to_string(c.size) + " iterations " +
                      std::to_string(c.iterations) + " to " + std::to_string(c.dw) + "x" + std::to_string(c.dh));
    }
  }
}

TEST(Morphology, StartColoursBoundTheResult) {
  VORANTEL_REQUIRE_DEVICE();
  // With size 0 each output is one clamped texel stored at half precision: −2.0 dilates to 0 and
  // 3.5 erodes to 1.
  const Image src = random_image(15, 9, 63, -3.0f, 4.0f);
  const auto dilated = blank(15, 9);
  const auto eroded = blank(15, 9);
  DilateKernel(Queue::get(), upload(src), dilated, 0, 1).process();
  ErodeKernel(Queue::get(), upload(src), eroded, 0, 1).process();
  const Image d = download(dilated), e = download(eroded);
  for (std::size_t i = 0; i < src.texels.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      ASSERT_EQ(d.texels[i][c], to_half(std::fmax(src.texels[i][c], 0.0f)));
      ASSERT_EQ(e.texels[i][c], to_half(std::fmin(src.texels[i][c], 1.0f)));
    }
}

TEST(Morphology, SaturationAverageStaysInTheUnitCube) {
  VORANTEL_REQUIRE_DEVICE();
  // Inputs from −1 to 2 leave the unit cube; only the three colour channels must come back inside
  // [0, 1].
  const Image src = random_image(17, 11, 64, -1.0f, 2.0f);
  const auto destination = blank(17, 11);
  SaturationAverage(Queue::get(), upload(src), destination, 2, 1).process();
  const Image got = download(destination);
  for (std::size_t i = 0; i < got.texels.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_GE(got.texels[i][c], 0.0f);
      ASSERT_LE(got.texels[i][c], 1.0f);
    }
  }
}

// Construction with null textures succeeds; the error surfaces as runtime_error in process, and
// the kernel name is still available.
TEST(Morphology, MissingTexturesThrow) {
  VORANTEL_REQUIRE_DEVICE();
  DilateKernel no_destination(Queue::get(), upload(random_image(5, 5, 65)), nullptr, 1, 1);
  EXPECT_THROW(no_destination.process(), std::runtime_error);
  ErodeKernel no_source(Queue::get(), nullptr, blank(5, 5), 1, 1);
  EXPECT_THROW(no_source.process(), std::runtime_error);
  EXPECT_EQ(no_source.get_kernel_name(), "kernel_erode");
  EXPECT_EQ(SaturationAverage(Queue::get(), nullptr, nullptr, 3, 2).get_kernel_name(), "kernel_saturation_average");
}

}  // namespace
}  // namespace vorantel
