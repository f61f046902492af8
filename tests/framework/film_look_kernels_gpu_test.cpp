// The film-look GPU kernels on the OpenCL device, each launched as a plain Kernel against a CPU
// reference written from the algorithm (FilmLookReference.h): one table of cases per kernel, odd
// frame sizes and destinations of other sizes, the LUT kernels with small 3D textures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "FilmLookReference.h"
#include "vorantel/gpu/CommandEncoder.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {
namespace {

using namespace film_look_test;

// Runs a GPU kernel by name with its arguments from index 2 bound by bind.
void run(const std::string& name, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, const std::function<void(CommandEncoder&)>& bind) {
  // Every launch here passes false and an empty string as the last two constructor arguments.
  Kernel kernel(Queue::get(), name, source, destination, false, "");
  // The handler binds the test's arguments at launch; bind is captured by value, so the handler
  // keeps its own copy.
  kernel.setup_handler = [bind](CommandEncoder& encoder) {
    bind(encoder);
    return CommandEncoder::Size{};
  };
  kernel.process();
}

// Destination sizes for a 13x9 source: the same, smaller, and one texel high.
struct Size {
  int w, h;
};
// The 6x1 destination has a single row, so resampling runs with no vertical extent to interpolate
// over.
constexpr Size sizes[] = {{13, 9}, {7, 5}, {6, 1}};

std::string size_text(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

class FilmLookKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Queue::get() == nullptr) GTEST_SKIP() << "no OpenCL device";
  }
};

TEST_F(FilmLookKernels, CameraExposureComp) {
  const Image src = wide_frame(13, 9, 201);
  // Exposures cover zero, both signs and a fractional stop, each at all three destination sizes.
  for (float exposure : {0.0f, 1.0f, -1.0f, 2.5f}) {
    for (Size s : sizes) {
      const auto destination = blank(s.w, s.h);
      run("kernel_vorantel_camera_exposure_comp", upload(src), destination, [&](CommandEncoder& e) { e.set(exposure, 2); });
      expect_near(download(destination), map_sampled(src, s.w, s.h, [&](Rgba c) { return camera_exposure_ref(c, exposure); }),
                  2e-5f, 1e-5f, "exposure " + std::to_string(exposure) + " " + size_text(s));
    }
  }
  // One stop doubles (0.3 -> 0.6, 0.6 -> 1.0 clamped), minus one halves; alpha is kept.
  const auto destination = blank(2, 1);
  // Image(2, 1, colour) puts the same colour in both texels; texel 1 is the one read back.
  run("kernel_vorantel_camera_exposure_comp", upload(Image(2, 1, {0.3f, 0.6f, 0.2f, 0.25f})), destination,
      [](CommandEncoder& e) { e.set(1.0f, 2); });
  const Rgba t = download(destination).at(1, 0);
  EXPECT_NEAR(t.r, 0.6f, 1e-6f);
  // 0.6 doubled is 1.2, which clamps to exactly 1, hence EXPECT_EQ.
  EXPECT_EQ(t.g, 1.0f);
  EXPECT_NEAR(t.b, 0.4f, 1e-6f);
  // Alpha 0.25 passes through, unaffected by the exposure.
  EXPECT_EQ(t.a, 0.25f);
}

TEST_F(FilmLookKernels, Normalize) {
  const Image src = wide_frame(13, 9, 211);
  for (bool direction : {false, true}) {
    for (Size s : sizes) {
      const auto destination = blank(s.w, s.h);
      run("kernel_vorantel_clut_normalize", upload(src), destination, [&](CommandEncoder& e) { e.set(direction, 2); });
      expect_near(download(destination), map_sampled(src, s.w, s.h, [&](Rgba c) { return normalize_ref(c, direction); }),
                  2e-5f, 2e-5f, "direction " + std::to_string(direction) + " " + size_text(s));
    }
  }
  // Values the curves give by hand; 0 and 1 stay, negatives take both linear segments.
  struct Case {
    bool direction;
    float in, out, tolerance;
  };
  // Direction false maps -0.1 to -0.1 / 4.5 * 12.92 ≈ -0.2871, and direction true maps it to -0.1
  // * 4.5 / 12.92 ≈ -0.0348, so the two directions undo each other on negative input. 0 must be
  // exact both ways and 1 within 1e-5.
  const Case cases[] = {{false, 0.5f, 0.5465f, 2e-4f}, {true, 0.5f, 0.4559f, 2e-4f}, {false, 0.05f, 0.1068f, 2e-4f},
                        {false, 0.0f, 0.0f, 0.0f},      {true, 0.0f, 0.0f, 0.0f},      {false, 1.0f, 1.0f, 1e-5f},
                        {true, 1.0f, 1.0f, 1e-5f},      {false, -0.1f, -0.1f / 4.5f * 12.92f, 1e-6f},
                        {true, -0.1f, -0.1f * 4.5f / 12.92f, 1e-6f}};
  for (const Case c : cases) {
    const auto destination = blank(1, 1);
    // A grey texel is used and only red is checked; alpha 0.5 must come through unchanged.
    run("kernel_vorantel_clut_normalize", upload(Image(1, 1, {c.in, c.in, c.in, 0.5f})), destination,
        [&](CommandEncoder& e) { e.set(c.direction, 2); });
    const Rgba t = download(destination).at(0, 0);
    EXPECT_NEAR(t.r, c.out, c.tolerance) << c.in << " direction " << c.direction;
    EXPECT_EQ(t.a, 0.5f);
  }
}

// Renders a print LUT of n entries from an identity LUT.
Lut render_print_lut(int n, const PrintArgs& p) {
  // Starting from an identity LUT makes each output texel the print curve evaluated at that
  // texel's own coordinates.
  const auto identity = Lut::identity(n).upload();
  // The destination is prefilled with -7, a value no print texel should take, so any texel the
  // kernel leaves unwritten fails the comparison.
  const auto destination = Lut::constant(n, -7.0f).upload();
  run("kernel_film_print_lut", identity, destination, [&](CommandEncoder& e) {
    // Arguments 2 to 7 follow the PrintArgs order: exposure, emulation, contrast, print density,
    // colour density, model.
    e.set(p.exposure, 2);
    e.set(p.emulation, 3);
    e.set(p.contrast, 4);
    e.set(p.print_density, 5);
    e.set(p.color_density, 6);
    e.set(p.model, 7);
  });
  return download_lut(destination);
}

TEST_F(FilmLookKernels, PrintLut) {
  // Exposures between rows, on rows and beyond +-3 (both indices clamped to the table), both models
  // with and without emulation, contrast both ways (0.25 counts double), colour density both ways.
  const PrintArgs cases[] = {
      {0.0f, false, 0.0f, 4.0f, 0.0f, 200},    {0.0f, true, 0.0f, 4.0f, 0.0f, 200},
      {1.5f, false, 0.0f, 4.0f, 0.0f, 200},    {-1.5f, true, 0.0f, 4.0f, 0.0f, 100},
      {2.25f, true, 0.0f, 4.0f, 0.0f, 200},    {3.0f, false, 0.0f, 4.0f, 0.0f, 100},
      {4.5f, false, 0.0f, 4.0f, 0.0f, 200},    {-4.5f, true, 0.0f, 4.0f, 0.0f, 100},
      {0.0f, false, 0.25f, 4.0f, 0.0f, 200},   {0.0f, false, -0.25f, 2.0f, 0.0f, 200},
      {0.5f, true, 0.1f, 4.0f, 0.5f, 100},     {-0.7f, false, -0.4f, 4.0f, -0.8f, 7},
  };
  // Each case renders a 9-entry LUT and checks every texel in all four channels, reporting at most
  // five failures per case.
  for (const PrintArgs& p : cases) {
    const Lut got = render_print_lut(9, p);
    const Lut in = Lut::identity(9);
    const std::string what = "exposure " + std::to_string(p.exposure) + " emulation " + std::to_string(p.emulation) +
                             " model " + std::to_string(p.model) + " contrast " + std::to_string(p.contrast) +
                             " density " + std::to_string(p.color_density);
    int failures = 0;
    for (std::size_t i = 0; i < got.texels.size(); ++i) {
      const Rgba want = print_texel_ref(in.texels[i], p);
      for (int c = 0; c < 4; ++c)
        if (std::fabs(got.texels[i][c] - want[c]) > 2e-5f && failures++ < 5)
          ADD_FAILURE() << what << " texel " << i << " channel " << c << ": got " << got.texels[i][c] << ", want "
                        << want[c];
    }
  }
  // Exposure 0 without emulation is the identity; with emulation v * 0.88597 + 0.0516.
  const Lut plain = render_print_lut(5, {});
  const Lut emulated = render_print_lut(5, {0.0f, true, 0.0f, 4.0f, 0.0f, 200});
  const Lut identity = Lut::identity(5);
  for (std::size_t i = 0; i < plain.texels.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      ASSERT_NEAR(plain.texels[i][c], identity.texels[i][c], 1e-6f);
      ASSERT_NEAR(emulated.texels[i][c], identity.texels[i][c] * 0.88597f + 0.0516f, 1e-6f);
    }
  // Beyond three stops the three-stop curve.
  const Lut three = render_print_lut(5, {3.0f, false, 0.0f, 4.0f, 0.0f, 200});
  const Lut four_and_a_half = render_print_lut(5, {4.5f, false, 0.0f, 4.0f, 0.0f, 200});
  for (std::size_t i = 0; i < three.texels.size(); ++i)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(three.texels[i][c], four_and_a_half.texels[i][c]);
}

TEST_F(FilmLookKernels, PrintApplication) {
  // A per-channel curve LUT; colours inside, at the ends and outside the cube (clamped to the edge).
  const Lut lut(17, [](float r, float g, float b) { return Rgba{r * r, std::sqrt(g), 1.0f - b, 0.5f}; });
  const Image src = wide_frame(13, 9, 221);
  // Opacity 0 must leave the input, 1 must give the pure LUT colour, and 0.4 a linear mix of the
  // two.
  for (float opacity : {1.0f, 0.4f, 0.0f}) {
    for (Size s : sizes) {
      const auto destination = blank(s.w, s.h);
      const auto texture = lut.upload();
      run("kernel_film_print", upload(src), destination, [&](CommandEncoder& e) {
        e.set(texture, 2);
        e.set(opacity, 3);
      });
      expect_near(download(destination), map_sampled(src, s.w, s.h, [&](Rgba c) {
                    Rgba out = mix(c, lut.read(c), opacity);
                    out.a = c.a;
                    return out;
                  }),
                  2e-5f, 1e-5f, "opacity " + std::to_string(opacity) + " " + size_text(s));
    }
  }
  // The lookup convention of stored LUTs: 0.25 reads 0.24609 from a 65-entry identity, 0.5, 0 and 1
  // read themselves.
  const auto identity = Lut::identity(65).upload();
  const auto destination = blank(4, 1);
  run("kernel_film_print", upload(Image(4, 1, {0.25f, 0.5f, 0.0f, 1.0f})), destination, [&](CommandEncoder& e) {
    e.set(identity, 2);
    e.set(1.0f, 3);
  });
  const Image got = download(destination);
  for (int x = 0; x < 4; ++x) {
    EXPECT_NEAR(got.at(x, 0).r, 0.24609375f, 1e-5f);
    EXPECT_NEAR(got.at(x, 0).g, 0.5f, 1e-6f);
    EXPECT_NEAR(got.at(x, 0).b, 0.0f, 1e-6f);
  }
}

TEST_F(FilmLookKernels, Saturation) {
  const Image src = wide_frame(13, 9, 231);
  // Saturation 1 leaves the colour as it is and 0 gives full grey. Values in between scale the
  // distance from luma by the square of the factor.
  for (float saturation : {1.0f, 0.0f, 0.5f, 0.8f}) {
    for (Size s : sizes) {
      const auto destination = blank(s.w, s.h);
      run("kernel_film_saturation", upload(src), destination, [&](CommandEncoder& e) {
        // Argument 2 is the level, held at 0 as FilmSaturationKernel::derive produces it.
        e.set(0.0f, 2);
        e.set(saturation, 3);
      });
      const Image got = download(destination);
      expect_near(got, map_sampled(src, s.w, s.h, [&](Rgba c) { return saturation_ref(c, saturation); }), 2e-6f,
                  1e-6f, "saturation " + std::to_string(saturation) + " " + size_text(s));
    }
  }
  // 0.5 keeps a quarter of the colourfulness; 0 the grey; alpha always 1.
  const Rgba in{0.8f, 0.4f, 0.2f, 0.3f};
  const float grey = luma(in.r, in.g, in.b);
  for (float saturation : {0.5f, 0.0f}) {
    const auto destination = blank(1, 1);
    run("kernel_film_saturation", upload(Image(1, 1, in)), destination, [&](CommandEncoder& e) {
      e.set(0.0f, 2);
      e.set(saturation, 3);
    });
    const Rgba t = download(destination).at(0, 0);
    const float keep = saturation * saturation;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(t[c], grey + keep * (in[c] - grey), 1e-6f);
    EXPECT_EQ(t.a, 1.0f);
  }
}

void run_color_head(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    const ColorHeadArgs& a) {
  run("kernel_color_head", source, destination, [&](CommandEncoder& e) {
    e.set(a.yellow, 2);
    e.set(a.magenta, 3);
    e.set(a.cyan, 4);
    // Argument 5 is the compensation, fixed at 1 as ColorHeadKernel::derive gives it.
    e.set(1.0f, 5);
    e.set(a.preserve_exposure, 6);
    e.set(a.opacity, 7);
    e.set(a.blending, 8);
  });
}

TEST_F(FilmLookKernels, ColorHead) {
  const Image src = wide_frame(13, 9, 241);
  // Each row is yellow, magenta, cyan, preserve_exposure, opacity, blending. The rows cover each
  // filter alone, negative filters, partial opacity and blending modes 0 and 2.
  const ColorHeadArgs cases[] = {
      {0, 0, 0, 1, 1, 0},     {0, 0, 1, 0, 1, 0},         {0, 1, 0, 1, 0.7f, 0}, {1, 0, 0, 0.5f, 1, 2},
      {-1, -0.5f, -0.3f, 0, 1, 0}, {0.4f, -0.2f, 0.6f, 1, 0.6f, 2},
  };
  for (const ColorHeadArgs& a : cases) {
    for (Size s : sizes) {
      const auto destination = blank(s.w, s.h);
      run_color_head(upload(src), destination, a);
      // The colour head is held to a tolerance ten times looser than the other kernels.
      expect_near(download(destination), map_sampled(src, s.w, s.h, [&](Rgba c) { return color_head_ref(c, a); }),
                  2e-4f, 1e-4f,
                  "yellow " + std::to_string(a.yellow) + " magenta " + std::to_string(a.magenta) + " cyan " +
                      std::to_string(a.cyan) + " mode " + std::to_string(a.blending) + " " + size_text(s));
    }
  }
  // Each filter at 1 adds its tint / 765 to a mid grey (preserve_exposure 0, Normal, opacity 1);
  // negative values subtract it.
  struct Tint {
    float yellow, magenta, cyan;
    Rgb add;
  };
  // For example, cyan 1 adds 226 / 765 ≈ 0.2954 to red, 52 / 765 ≈ 0.068 to green and 21 / 765 ≈
  // 0.0275 to blue, giving about (0.695, 0.468, 0.427). Cyan -1 subtracts the same amounts.
  const Tint tints[] = {{0, 0, 1, {226, 52, 21}}, {0, 1, 0, {28, 231, 28}}, {1, 0, 0, {6, 28, 227}},
                        {0, 0, -1, {-226, -52, -21}}};
  for (const Tint& t : tints) {
    const auto destination = blank(1, 1);
    run_color_head(upload(Image(1, 1, {0.4f, 0.4f, 0.4f, 0.7f})), destination, {t.yellow, t.magenta, t.cyan, 0, 1, 0});
    const Rgba got = download(destination).at(0, 0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], 0.4f + t.add[std::size_t(c)] / 765.0f, 2e-4f) << c;
    // Alpha 0.7 passes through unchanged.
    EXPECT_EQ(got.a, 0.7f);
  }
  // preserve_exposure 1 keeps the unfiltered L*; Color mode keeps the input's luma instead.
  const Rgba in{0.5f, 0.45f, 0.4f, 1.0f};
  const auto keep_l = blank(1, 1), color_mode = blank(1, 1);
  // Both runs apply the same magenta and cyan. The first preserves exposure fully in Normal mode;
  // the second uses Color mode (2) without exposure preservation.
  run_color_head(upload(Image(1, 1, in)), keep_l, {0, 0.5f, 0.5f, 1, 1, 0});
  run_color_head(upload(Image(1, 1, in)), color_mode, {0, 0.5f, 0.5f, 0, 1, 2});
  // L* is matched within 1e-2 and luma within 1e-4, so the Color mode check is the tighter one.
  EXPECT_NEAR(rgb_to_lab(rgb_of(download(keep_l).at(0, 0)))[0], rgb_to_lab(rgb_of(in))[0], 1e-2f);
  const Rgba c = download(color_mode).at(0, 0);
  EXPECT_NEAR(luma(c.r, c.g, c.b), luma(in.r, in.g, in.b), 1e-4f);
}

TEST_F(FilmLookKernels, Expand) {
  const Image src = wide_frame(13, 9, 251);
  struct Case {
    float black, white, impact;
    int mode;
  };
  // The cases include a range widened past 0 and 1, black equal to white at 0.3, and modes 0, 1
  // and 2 at different impacts.
  const Case cases[] = {{0.0f, 1.0f, 1.0f, 0}, {0.1f, 0.9f, 1.0f, 0}, {0.1f, 0.9f, 0.6f, 1},
                        {-0.2f, 1.2f, 1.0f, 1}, {0.3f, 0.3f, 1.0f, 0}, {0.25f, 0.8f, 0.5f, 2}};
  for (const Case c : cases) {
    for (Size s : sizes) {
      const auto destination = blank(s.w, s.h);
      run("kernel_film_expand", upload(src), destination, [&](CommandEncoder& e) {
        e.set(c.black, 2);
        e.set(c.white, 3);
        e.set(c.impact, 4);
        e.set(c.mode, 5);
      });
      const Image got = download(destination);
      // Finiteness is asserted before the comparison, because black equal to white leaves no range
      // to scale over.
      ASSERT_TRUE(all_finite(got));
      expect_near(got, map_sampled(src, s.w, s.h, [&](Rgba t) { return expand_ref(t, c.black, c.white, c.impact, c.mode); }),
                  2e-5f, 1e-5f,
                  "black " + std::to_string(c.black) + " white " + std::to_string(c.white) + " mode " +
                      std::to_string(c.mode) + " " + size_text(s));
    }
  }
  // 10 and 90: 0.1 -> 0, 0.9 -> 1, 0.5 stays, 0.3 -> 0.25. 30 and 30: a step at 0.3.
  const Image levels(4, 1, {0.0f, 0.0f, 0.0f, 1.0f});
  Image probe = levels;
  // With black 0.1 and white 0.9, 0.3 maps to (0.3 - 0.1) / 0.8 = 0.25 and 0.5 to 0.4 / 0.8 = 0.5.
  // Texels 2 and 3 stay black.
  probe.at(0, 0) = {0.1f, 0.9f, 0.5f, 1.0f};
  // With black and white both 0.3 the result is a step: 0.3 itself and 0.31 go to 1, 0.29 goes to
  // 0, and alpha 0.4 is kept.
  probe.at(1, 0) = {0.3f, 0.29f, 0.31f, 0.4f};
  const auto expanded = blank(4, 1), stepped = blank(4, 1);
  // Returns a binder that captures both points by value, with impact 1 and mode 0 fixed.
  const auto bind = [](float black, float white) {
    return [=](CommandEncoder& e) {
      e.set(black, 2);
      e.set(white, 3);
      e.set(1.0f, 4);
      e.set(0, 5);
    };
  };
  run("kernel_film_expand", upload(probe), expanded, bind(0.1f, 0.9f));
  run("kernel_film_expand", upload(probe), stepped, bind(0.3f, 0.3f));
  const Rgba a = download(expanded).at(0, 0), b = download(expanded).at(1, 0), step = download(stepped).at(1, 0);
  EXPECT_NEAR(a.r, 0.0f, 1e-6f);
  EXPECT_NEAR(a.g, 1.0f, 1e-6f);
  EXPECT_NEAR(a.b, 0.5f, 1e-6f);
  EXPECT_NEAR(b.r, 0.25f, 1e-6f);
  EXPECT_EQ(step.r, 1.0f);
  EXPECT_EQ(step.g, 0.0f);
  EXPECT_EQ(step.b, 1.0f);
  EXPECT_EQ(step.a, 0.4f);
  // Impact 0 returns the input in every mode.
  const Image in = random_image(9, 7, 252);
  // Modes 0 to 8 reach beyond the three used above; at impact 0 each must return the input
  // exactly.
  for (int mode = 0; mode <= 8; ++mode) {
    const auto destination = blank(9, 7);
    run("kernel_film_expand", upload(in), destination, [&](CommandEncoder& e) {
      e.set(0.1f, 2);
      e.set(0.9f, 3);
      e.set(0.0f, 4);
      e.set(mode, 5);
    });
    expect_equal(download(destination), in, "impact 0, mode " + std::to_string(mode));
  }
}

TEST_F(FilmLookKernels, FilmProfile) {
  // Uniform LUTs (under 0.2, normal 0.5, over 0.8) make the ISO, compression and paper steps exact;
  // curve LUTs exercise the lookups.
  const Lut uniform_under = Lut::constant(2, 0.2f), uniform_normal = Lut::constant(2, 0.5f),
            uniform_over = Lut::constant(2, 0.8f);
  const Lut curve_under(5, [](float r, float g, float b) { return Rgba{r * 0.8f, g * g, b * 0.5f, 1}; });
  const Lut curve_normal(9, [](float r, float g, float b) { return Rgba{r, std::sqrt(g), 1 - b, 1}; });
  const Lut curve_over(3, [](float r, float g, float b) { return Rgba{std::min(1.0f, r * 1.3f), g, b + 0.1f, 1}; });
  struct LutSet {
    const Lut *under, *normal, *over;
  };
  const LutSet sets[] = {{&uniform_under, &uniform_normal, &uniform_over}, {&curve_under, &curve_normal, &curve_over}};
  // The cases reach ISO ±2 and opacity 0, and cover all four combinations of compression and
  // paper, with impact below 1 once.
  const ProfileArgs cases[] = {
      {1.0f, 0.0f, false, 1.0f, false}, {1.0f, -0.5f, false, 1.0f, false}, {1.0f, 0.5f, false, 1.0f, false},
      {1.0f, -2.0f, true, 1.0f, false}, {1.0f, 2.0f, false, 1.0f, true},   {0.7f, 0.3f, true, 0.6f, true},
      {0.0f, 0.5f, true, 1.0f, true},   {0.0f, 0.0f, false, 1.0f, false},
  };
  const Image src = wide_frame(13, 9, 261);
  for (const LutSet& set : sets) {
    // The three LUTs are uploaded once per set and shared by all cases and sizes.
    const auto under = set.under->upload(), normal = set.normal->upload(), over = set.over->upload();
    for (const ProfileArgs& p : cases) {
      for (Size s : sizes) {
        const auto destination = blank(s.w, s.h);
        run("kernel_vorantel_film_profile", upload(src), destination, [&](CommandEncoder& e) {
          e.set(under, 2);
          e.set(normal, 3);
          e.set(over, 4);
          e.set(p.opacity, 5);
          e.set(p.iso_index, 6);
          // The mixing opacity is computed on the host with the same formula
          // FilmBaseProfileKernel::derive is tested against, exp(-0.5 (2 iso)^2).
          const float x = 2.0f * p.iso_index;
          e.set(std::exp(-0.5f * x * x), 7);
          e.set(p.compression, 8);
          e.set(p.impact, 9);
          e.set(p.paper, 10);
        });
        const Image got = download(destination);
        ASSERT_TRUE(all_finite(got));
        expect_near(got, map_sampled(src, s.w, s.h, [&](Rgba c) {
                      return film_profile_ref(c, *set.under, *set.normal, *set.over, p);
                    }),
                    3e-5f, 2e-5f,
                    "iso " + std::to_string(p.iso_index) + " compression " + std::to_string(p.compression) +
                        " paper " + std::to_string(p.paper) + " opacity " + std::to_string(p.opacity) + " " +
                        size_text(s));
      }
    }
  }
  // ISO -0.5 moves the normal colour 0.3935 of the way to the under one (the reference's own check).
  const Rgba want = film_profile_ref({0.3f, 0.3f, 0.3f, 1}, uniform_under, uniform_normal, uniform_over,
                                     {1.0f, -0.5f, false, 1.0f, false});
  // With uniform LUTs the result is 0.5 + (1 - 0.60653) * (0.2 - 0.5), so 0.39347 is one minus the
  // mixing opacity at ISO -0.5. The red value comes to about 0.3820.
  EXPECT_NEAR(want.r, 0.5f - 0.3f * 0.39347f, 1e-5f);
}

}  // namespace
}  // namespace vorantel
