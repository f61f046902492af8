// Film print on the OpenCL device: the opacity and LUT arguments derive() gives, the LUT kernel on
// small identity LUTs against its CPU reference (exposure rows, the clamp beyond three stops, both
// models, emulation, contrast, colour density), the application through a LUT with its lookup
// convention, and the whole effect: defaults return the input, the LUT follows every set_state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FilmLookReference.h"
#include "vorantel/State.h"
#include "vorantel/framework/FilmPrintKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

TEST(FilmPrintDerived, Opacity) {
  struct Case {
    float exposure, contrast_value, density_value;  // kernel values: contrast and density / 100
    bool emulation;
    float opacity;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, false, 0.0f},               // ln 1: no correction, no print
      {0.0f, 0.2f, 0.0f, false, std::log(2.0f)},     // s = 0.002
      {0.0f, 0.0f, -0.2f, false, std::log(2.0f)},    // |colour density|
      {0.0f, 0.0f, 0.3f, false, std::log(2.5f)},     // s = 0.003
      {0.0102f, 0.0f, 0.0f, false, std::log(2.7f)},  // s = 0.0034, just below (e - 1) / 500
      {0.0104f, 0.0f, 0.0f, false, 1.0f},            // s = 0.0034667, above it
      {-3.0f, 50.0f, 100.0f, false, 1.0f},
      {0.0f, 0.0f, 0.0f, true, 1.0f},                // emulation
  };
  for (const Case c : cases) {
    State state;
    state.print_options.exposure = c.exposure;
    state.print_options.tonal_contrast.value = c.contrast_value;
    state.print_options.color_density.value = c.density_value;
    state.print_options.print_film_emulation = c.emulation;
    EXPECT_NEAR(FilmPrintKernel::derive(state).opacity, c.opacity, 2e-5f) << c.exposure << " " << c.contrast_value;
  }
}

TEST(FilmPrintDerived, LutArguments) {
  State state;
  state.print_options.exposure = 2.25f;
  state.print_options.tonal_contrast.value = 25.0f;
  state.print_options.color_density.value = -40.0f;
  state.print_options.print_density = 3.0f;
  state.print_options.print_film_emulation = true;
  state.print_options.print_model = State::contrast_print_model;
  const auto d = impl::FilmPrintKernelProfile::derive(state);
  EXPECT_EQ(d.exposure, 2.25f);
  EXPECT_TRUE(d.print_film_emulation);
  EXPECT_FLOAT_EQ(d.contrast, 0.25f) << "the kernel doubles it";
  EXPECT_EQ(d.print_density, 3.0f);
  EXPECT_FLOAT_EQ(d.color_density, -0.4f);
  EXPECT_EQ(d.model, 100);
}

impl::FilmPrintKernelProfile::Derived derived(const PrintArgs& p) {
  return {p.exposure, p.emulation, p.contrast, p.print_density, p.color_density, p.model};
}

// Renders a print LUT of n entries from an identity LUT.
Lut render_print_lut(int n, const PrintArgs& p) {
  const auto identity = Lut::identity(n).upload();
  const auto destination = Lut::constant(n, -7.0f).upload();
  run("kernel_film_print_lut", identity, destination,
      [&](CommandEncoder& e) { impl::FilmPrintKernelProfile::bind_print_lut(e, derived(p)); });
  return download_lut(destination);
}

void expect_print_lut(const Lut& got, const PrintArgs& p, const std::string& what) {
  const Lut in = Lut::identity(got.n);
  int failures = 0;
  for (std::size_t i = 0; i < got.texels.size(); ++i) {
    const Rgba want = print_texel_ref(in.texels[i], p);
    for (int c = 0; c < 4; ++c)
      if (std::fabs(got.texels[i][c] - want[c]) > 2e-5f && failures++ < 5)
        ADD_FAILURE() << what << " texel " << i << " channel " << c << ": got " << got.texels[i][c] << ", want "
                      << want[c];
  }
}

TEST_F(EffectKernels, PrintLutAgainstItsReference) {
  // Exposures between rows (1.5: rows 4 and 5 half and half; 2.25: 5 and 6, 0.75 of row 5), on the
  // last row, beyond it both ways (the three-stop curve), both models with and without emulation,
  // contrast both ways (0.25 counts double), colour density both ways, an unknown model (normal).
  const PrintArgs cases[] = {
      {0.0f, false, 0.0f, 4.0f, 0.0f, 200},  {0.0f, true, 0.0f, 4.0f, 0.0f, 200},
      {1.5f, false, 0.0f, 4.0f, 0.0f, 200},  {-1.5f, true, 0.0f, 4.0f, 0.0f, 100},
      {2.25f, true, 0.0f, 4.0f, 0.0f, 200},  {3.0f, false, 0.0f, 4.0f, 0.0f, 100},
      {4.5f, false, 0.0f, 4.0f, 0.0f, 200},  {-4.5f, true, 0.0f, 4.0f, 0.0f, 100},
      {0.0f, false, 0.25f, 4.0f, 0.0f, 200}, {0.0f, false, -0.25f, 2.0f, 0.0f, 200},
      {0.5f, true, 0.1f, 4.0f, 0.5f, 100},   {-0.7f, false, -0.4f, 4.0f, -0.8f, 7},
  };
  for (const PrintArgs& p : cases) {
    expect_print_lut(render_print_lut(9, p), p,
                     "exposure " + std::to_string(p.exposure) + " emulation " + std::to_string(p.emulation) +
                         " model " + std::to_string(p.model) + " contrast " + std::to_string(p.contrast) +
                         " density " + std::to_string(p.color_density));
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
  // Beyond three stops exactly the three-stop curve.
  const Lut three = render_print_lut(5, {3.0f, false, 0.0f, 4.0f, 0.0f, 200});
  const Lut beyond = render_print_lut(5, {4.5f, false, 0.0f, 4.0f, 0.0f, 200});
  for (std::size_t i = 0; i < three.texels.size(); ++i)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(three.texels[i][c], beyond.texels[i][c]);
}

TEST_F(EffectKernels, PrintApplicationAndLookups) {
  const Lut lut(17, [](float r, float g, float b) { return Rgba{r * r, std::sqrt(g), 1.0f - b, 0.5f}; });
  const Image src = wide_frame(13, 9, 221);
  const auto texture = lut.upload();
  for (float opacity : {1.0f, 0.4f, 0.0f}) {
    for (Size s : destination_sizes) {
      const auto destination = blank(s.w, s.h);
      run("kernel_film_print", upload(src), destination,
          [&](CommandEncoder& e) { FilmPrintKernel::bind_print(e, {opacity}, texture); });
      expect_near(download(destination), map_sampled(src, s.w, s.h, [&](Rgba c) {
                    Rgba out = mix(c, lut.read(c), opacity);
                    out.a = c.a;
                    return out;
                  }),
                  2e-5f, 1e-5f, "opacity " + std::to_string(opacity) + " " + size_text(s));
    }
  }
  // The convention stored LUTs rely on (no half-texel correction): 0.25 reads 0.24609 from a
  // 65-entry identity (between texels 15 and 16), 0.5, 0 and 1 read themselves.
  const auto identity = Lut::identity(65).upload();
  const auto destination = blank(1, 1);
  run("kernel_film_print", upload(Image(1, 1, {0.25f, 0.5f, 0.0f, 1.0f})), destination,
      [&](CommandEncoder& e) { FilmPrintKernel::bind_print(e, {1.0f}, identity); });
  const Rgba t = download(destination).at(0, 0);
  EXPECT_NEAR(t.r, 0.24609375f, 1e-5f);
  EXPECT_NEAR(t.g, 0.5f, 1e-6f);
  EXPECT_NEAR(t.b, 0.0f, 1e-6f);
  const auto ones = blank(1, 1);
  run("kernel_film_print", upload(Image(1, 1, {1.0f, 1.0f, 1.0f, 1.0f})), ones,
      [&](CommandEncoder& e) { FilmPrintKernel::bind_print(e, {1.0f}, identity); });
  EXPECT_NEAR(download(ones).at(0, 0).r, 1.0f, 1e-6f);
}

TEST_F(EffectKernels, PrintAtItsDefaultsReturnsTheInput) {
  const Image src = wide_frame(15, 11, 301);
  FilmPrintKernel print(Queue::get(), State{}, nullptr, nullptr);
  expect_equal(run_effect_kernel(print, src, 15, 11), src, "print defaults");
}

TEST_F(EffectKernels, PrintRendersItsLutAtTheFirstRun) {
  // Made from a State and run without set_state: the first run renders the LUT from that State.
  State state;
  state.print_options.exposure = -1.5f;
  state.print_options.color_density.value = 30.0f;
  FilmPrintKernel print(Queue::get(), state, nullptr, nullptr);
  const Image src = random_image(9, 7, 341);
  const Image got = run_effect_kernel(print, src, 9, 7);
  const Lut lut = download_lut(print.get_profile()->get_print_lut()->get_texture());
  expect_print_lut(lut, {-1.5f, false, 0.0f, 4.0f, 0.3f, 200}, "first run");
  const float opacity = FilmPrintKernel::derive(state).opacity;
  EXPECT_EQ(opacity, 1.0f);
  expect_near(got, map_sampled(src, 9, 7, [&](Rgba t) {
                Rgba out = mix(t, lut.read(t), opacity);
                out.a = t.a;
                return out;
              }),
              2e-5f, 1e-5f, "first run");
}

TEST_F(EffectKernels, PrintLutFollowsEverySetState) {
  State state;
  FilmPrintKernel print(Queue::get(), state, nullptr, nullptr);
  struct Case {
    float exposure;
    bool emulation;
    float contrast_value;
  };
  for (const Case c : {Case{1.5f, false, 0.0f}, Case{-2.25f, true, 20.0f}, Case{4.5f, false, -30.0f}}) {
    state.print_options.exposure = c.exposure;
    state.print_options.print_film_emulation = c.emulation;
    state.print_options.tonal_contrast.value = c.contrast_value;
    print.set_state(state);
    const Lut got = download_lut(print.get_profile()->get_print_lut()->get_texture());
    expect_print_lut(got, {c.exposure, c.emulation, c.contrast_value / 100.0f, 4.0f, 0.0f, 200},
                     "exposure " + std::to_string(c.exposure));
    // And the frame goes through that LUT at the derived opacity.
    const Image src = random_image(9, 7, 331);
    const float opacity = FilmPrintKernel::derive(state).opacity;
    expect_near(run_effect_kernel(print, src, 9, 7), map_sampled(src, 9, 7, [&](Rgba t) {
                  Rgba out = mix(t, got.read(t), opacity);
                  out.a = t.a;
                  return out;
                }),
                2e-5f, 1e-5f, "exposure " + std::to_string(c.exposure));
  }
}

TEST_F(EffectKernels, PrintStandardInvariants) {
  const Effect effect{"print", run_effect<FilmPrintKernel>};
  State state;
  state.print_options.exposure = -4.5f;
  state.print_options.tonal_contrast.value = 50.0f;
  state.print_options.color_density.value = -100.0f;
  expect_standard_invariants(effect, state);
  state.print_options.print_film_emulation = true;
  state.print_options.print_model = State::contrast_print_model;
  expect_standard_invariants(effect, state);
}

}  // namespace
}  // namespace vorantel
