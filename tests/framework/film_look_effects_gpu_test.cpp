// The film-look effect kernels as the chain runs them: their derived values, what they bind, and
// the invariants of the whole effects (defaults, copies without a profile, the print LUT following
// the State, no NaN or infinity for finite input).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "FilmLookReference.h"
#include "vorantel/State.h"
#include "vorantel/framework/CameraExposureComp.h"
#include "vorantel/framework/CameraProfileKernel.h"
#include "vorantel/framework/ColorHeadKernel.h"
#include "vorantel/framework/FilmBaseProfileKernel.h"
#include "vorantel/framework/FilmExpandKernel.h"
#include "vorantel/framework/FilmNormalizeKernel.h"
#include "vorantel/framework/FilmPrintKernel.h"
#include "vorantel/framework/FilmSaturationKernel.h"

namespace vorantel {
namespace {

using namespace film_look_test;

/* ---- derived values ------------------------------------------------------------------------------ */

TEST(FilmLookDerived, SlidersBecomeKernelValues) {
  // Each slider gets a distinct value so every derived field can be traced. Percentage sliders are
  // divided by 100 (saturation 40 -> 0.4, blacks 10 -> 0.1, whites 90 -> 0.9, preserve_exposure 30
  // -> 0.3, opacity 60 -> 0.6). The three filter sliders are divided by 50 (yellow 25 -> 0.5,
  // magenta -50 -> -1, cyan 5 -> 0.1).
  State state;
  state.input.camera.exposure.compensation = -1.25f;
  state.print_options.saturation.value = 40.0f;
  state.expand.blacks.value = 10.0f;
  state.expand.whites.value = 90.0f;
  // The pair supplies the mode (1) and the impact (0.5), which expand.mode and expand.impact are
  // expected to carry unchanged.
  state.expand.value = {1, 0.5f};
  auto& head = state.print_options.color_head;
  head.yellow.value = 25.0f;
  head.magenta.value = -50.0f;
  head.cyan.value = 5.0f;
  head.preserve_exposure.value = 30.0f;
  head.blending.opacity.value = 60.0f;

  // Exposure compensation passes through unscaled, so exact equality is used.
  EXPECT_EQ(CameraExposureComp::derive(state).exposure, -1.25f);
  const auto saturation = FilmSaturationKernel::derive(state);
  // The saturation level is expected at 0 whatever the sliders hold; only the saturation factor
  // follows the slider.
  EXPECT_EQ(saturation.level, 0.0f);
  EXPECT_FLOAT_EQ(saturation.saturation, 0.4f);
  const auto expand = FilmExpandKernel::derive(state);
  EXPECT_FLOAT_EQ(expand.black_point, 0.1f);
  EXPECT_FLOAT_EQ(expand.white_point, 0.9f);
  EXPECT_EQ(expand.impact, 0.5f);
  EXPECT_EQ(expand.mode, 1);
  auto h = ColorHeadKernel::derive(state);
  EXPECT_FLOAT_EQ(h.yellow, 0.5f);
  EXPECT_FLOAT_EQ(h.magenta, -1.0f);
  EXPECT_FLOAT_EQ(h.cyan, 0.1f);
  // Compensation is expected at exactly 1 although no slider sets it.
  EXPECT_EQ(h.compensation, 1.0f);
  EXPECT_FLOAT_EQ(h.preserve_exposure, 0.3f);
  EXPECT_FLOAT_EQ(h.opacity, 0.6f);
  EXPECT_EQ(h.blending, 0) << "Normal without preserve_density";
  head.preserve_density = true;
  // The mode field gets a non-default value to show that derive ignores it. Blending comes only
  // from preserve_density: 0 without it, 2 with it.
  head.blending.mode = 5;  // not read
  EXPECT_EQ(ColorHeadKernel::derive(state).blending, 2) << "Color with preserve_density";
}

TEST(FilmLookDerived, PrintOpacityAndLutArguments) {
  struct Case {
    float exposure, contrast_value, density_value;
    bool emulation;
    float opacity;
  };
  // Kernel values: tonal contrast value / 100, colour density value / 100.
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, false, 0.0f},                   // ln 1
      {0.0f, 0.2f, 0.0f, false, std::log(2.0f)},         // s = 0.002
      {0.0f, 0.0f, -0.2f, false, std::log(2.0f)},
      {0.0f, 0.0f, 0.0f, true, 1.0f},                    // emulation
      {0.0104f, 0.0f, 0.0f, false, 1.0f},                // s = 0.0034667 >= (e - 1) / 500
      {0.0102f, 0.0f, 0.0f, false, std::log(2.7f)},      // s = 0.0034 just below
      {0.0f, 0.0f, 0.3f, false, std::log(2.5f)},         // s = 0.003
      {-3.0f, 50.0f, 100.0f, false, 1.0f},
  };
  // The case comments fit opacity = ln(1 + 500 s) capped at 1, with s taken from exposure / 3 and
  // from the absolute contrast and density kernel values, and emulation forcing 1. For example,
  // exposure 0.0102 gives s = 0.0034 and ln(1 + 1.7) = ln 2.7. Exposure 0.0104 gives s =
  // 0.0034667, which passes (e - 1) / 500 and caps the opacity at 1.
  for (const Case c : cases) {
    State state;
    state.print_options.exposure = c.exposure;
    state.print_options.tonal_contrast.value = c.contrast_value;
    state.print_options.color_density.value = c.density_value;
    state.print_options.print_film_emulation = c.emulation;
    // The streamed values name the failing case; 2e-5 absorbs the float logarithm.
    EXPECT_NEAR(FilmPrintKernel::derive(state).opacity, c.opacity, 2e-5f) << c.exposure << " " << c.contrast_value;
  }
  // A separate State checks the LUT arguments that the profile derives, rather than the opacity.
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
  // Tonal contrast 25 becomes 0.25 here; per the message, the doubling happens inside the kernel,
  // not in derive.
  EXPECT_FLOAT_EQ(d.contrast, 0.25f) << "the kernel doubles it";
  EXPECT_EQ(d.print_density, 3.0f);
  EXPECT_FLOAT_EQ(d.color_density, -0.4f);
  // The contrast print model is expected to map to model 100; the other tests here use 200 for a
  // default State.
  EXPECT_EQ(d.model, 100);
}

// Mixing opacity follows exp(-0.5 x^2) with x = 2 * iso_index, the formula the kernel test also
// computes on the host. ISO ±0.5 gives x = ±1 and exp(-0.5) = 0.60653; ISO 2 gives x = 4 and
// exp(-8) = 3.3546e-4. The result is 1 at 0 and symmetric in the sign of the ISO index.
TEST(FilmLookDerived, ProfileMixingAndLutSlots) {
  State::FilmProfile record;
  for (auto [iso, mixing] : {std::pair{0.0f, 1.0f}, std::pair{-0.5f, 0.60653066f}, std::pair{0.5f, 0.60653066f},
                             std::pair{2.0f, 3.3546263e-4f}}) {
    record.iso_index = iso;
    const auto d = FilmBaseProfileKernel::derive(record);
    EXPECT_NEAR(d.mixing_opacity, mixing, 1e-7f) << iso;
    EXPECT_EQ(d.iso_index, iso);
  }
  // The two percentages are divided by 100, and both flags pass through unchanged, including
  // compression switched off.
  record.opacity.value = 40.0f;
  record.compression_impact.value = 25.0f;
  record.compensate_paper = true;
  record.compression_enabled = false;
  const auto d = FilmBaseProfileKernel::derive(record);
  EXPECT_FLOAT_EQ(d.opacity, 0.4f);
  EXPECT_FLOAT_EQ(d.compression_impact, 0.25f);
  EXPECT_TRUE(d.compensate_paper);
  EXPECT_FALSE(d.compression_enabled);

  // A missing slot gets the normal LUT, else the first present; no LUT at all is no profile. The
  // textures are only compared by address, so any non-null pointer stands for one.
  const auto t = [](std::uintptr_t n) {
    // The aliasing constructor with an empty owner yields a pointer that owns nothing, so the
    // made-up addresses are never deleted.
    return std::shared_ptr<TextureHolder>(std::shared_ptr<void>(), reinterpret_cast<TextureHolder*>(n));
  };
  const auto a = t(0x10), b = t(0x20), c = t(0x30);
  using L = FilmBaseProfileKernel::Luts;
  struct Case {
    L in, out;
  };
  // Tracing the cases: with only normal (b) present, every slot takes b. In (a, null, c) the
  // missing normal is filled from the first present LUT, a. With only over (c) present, all three
  // become c. A missing over slot takes normal, giving (a, b, b).
  const Case cases[] = {{{a, b, c}, {a, b, c}}, {{nullptr, b, nullptr}, {b, b, b}}, {{a, nullptr, c}, {a, a, c}},
                        {{nullptr, nullptr, c}, {c, c, c}}, {{a, b, nullptr}, {a, b, b}}};
  for (const Case& k : cases) {
    const auto resolved = FilmBaseProfileKernel::resolve_luts(k.in);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, k.out);
  }
  // An empty set yields no value at all, rather than three null slots.
  EXPECT_FALSE(FilmBaseProfileKernel::resolve_luts({}).has_value());
}

/* ---- whole effects --------------------------------------------------------------------------------- */

class FilmLookEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every whole-effect test needs a device; without one the test is skipped, not failed.
    if (Queue::get() == nullptr) GTEST_SKIP() << "no OpenCL device";
  }
};

// A destination size other than the source's makes the kernel resample, which is how the resampled
// cases below are produced.
template <typename K>
Image run_effect(K& kernel, const Image& src, int w, int h) {
  const auto destination = blank(w, h);
  kernel.process(upload(src), destination);
  return download(destination);
}

TEST_F(FilmLookEffects, PrintAtItsDefaultsReturnsTheInput) {
  // With a default State the print opacity derives to 0 (the ln 1 case above), so the output must
  // match the input exactly.
  const Image src = wide_frame(15, 11, 301);
  FilmPrintKernel print(Queue::get(), State{}, nullptr, nullptr);
  expect_equal(run_effect(print, src, 15, 11), src, "print defaults");
}

TEST_F(FilmLookEffects, WithoutAProfileTheProfileKernelsCopy) {
  const Image src = wide_frame(15, 11, 311);
  State state;
  // A non-zero ISO index keeps the copy from being just the effect of default values; with no LUTs
  // installed, each kernel is still expected to copy.
  state.film.iso_index = 1.0f;
  CameraProfileKernel camera(Queue::get(), state, nullptr, nullptr);
  FilmProfileKernel film(Queue::get(), state, nullptr, nullptr);
  FilmPrintProfileKernel media(Queue::get(), state, nullptr, nullptr);
  EXPECT_EQ(camera.get_camera_lut(), nullptr);
  expect_equal(run_effect(camera, src, 15, 11), src, "camera profile");
  expect_equal(run_effect(film, src, 15, 11), src, "film profile");
  expect_equal(run_effect(media, src, 15, 11), src, "print-media profile");
  // A destination of another size gets the pass kernel's resampling.
  expect_near(run_effect(film, src, 8, 5), pass(src, 8, 5), 1e-6f, 0.0f, "film profile, resampled copy");
}

TEST_F(FilmLookEffects, ProfileKernelsBindTheirRecordsAndSlots) {
  State state;
  state.film.iso_index = -0.5f;
  state.film.compression_enabled = true;
  state.print_options.print_media.compression_enabled = true;
  state.print_options.print_media.compensate_paper = true;
  state.print_options.print_media.iso_index = 0.5f;

  FilmPrintProfileKernel media(Queue::get(), state, nullptr, nullptr);
  EXPECT_TRUE(media.get_options().compression_enabled) << "constructed from the State as it is";
  // Only set_state drops compression for the print media. The film kernel given the same State
  // keeps it.
  media.set_state(state);
  EXPECT_FALSE(media.get_options().compression_enabled) << "the refresh drops compression";
  EXPECT_TRUE(media.get_options().compensate_paper);
  // The print-media kernel reports type 2.
  EXPECT_EQ(media.get_type(), 2);
  EXPECT_EQ(media.get_options().iso_index, 0.5f);

  FilmProfileKernel film(Queue::get(), state, nullptr, nullptr);
  film.set_state(state);
  EXPECT_TRUE(film.get_options().compression_enabled) << "the film keeps it";
  EXPECT_EQ(film.get_options().iso_index, -0.5f);

  // With LUTs installed (only normal and over: the under slot takes the normal LUT).
  const Lut normal(5, [](float r, float g, float b) { return Rgba{r, g * 0.5f, b, 1}; });
  const Lut over = Lut::constant(3, 0.8f);
  // The under slot is left null, so the references below pass the normal LUT in its place.
  film.set_luts({nullptr, normal.upload(), over.upload()});
  media.set_luts({nullptr, normal.upload(), over.upload()});
  const Image src = wide_frame(13, 9, 321);
  // The fields are opacity, ISO index, compression, impact and paper, mirroring the film record:
  // ISO -0.5, compression on, paper off. Opacity and impact are at 1, as the test expects from the
  // default record.
  ProfileArgs film_args{1.0f, -0.5f, true, 1.0f, false};
  expect_near(run_effect(film, src, 13, 9),
              map_sampled(src, 13, 9, [&](Rgba c) { return film_profile_ref(c, normal, normal, over, film_args); }),
              3e-5f, 2e-5f, "film, under slot filled with the normal LUT");
  ProfileArgs media_args{1.0f, 0.5f, false, 1.0f, true};
  // The media effect writes a 7x5 destination, so the LUT path is also checked while resampling.
  expect_near(run_effect(media, src, 7, 5),
              map_sampled(src, 7, 5, [&](Rgba c) { return film_profile_ref(c, normal, normal, over, media_args); }),
              3e-5f, 2e-5f, "print media without compression, paper on");
}

TEST_F(FilmLookEffects, PrintLutFollowsEverySetState) {
  State state;
  FilmPrintKernel print(Queue::get(), state, nullptr, nullptr);
  // The print LUT is compared index by index with a 65-entry identity, so it must have that
  // layout.
  const Lut identity = Lut::identity(65);
  struct Case {
    float exposure;
    bool emulation;
    float contrast_value;
  };
  for (const Case c : {Case{1.5f, false, 0.0f}, Case{-2.25f, true, 20.0f}, Case{4.5f, false, -30.0f}}) {
    state.print_options.exposure = c.exposure;
    state.print_options.print_film_emulation = c.emulation;
    state.print_options.tonal_contrast.value = c.contrast_value;
    // set_state must rebuild the print LUT each time; the LUT read back is the one the profile
    // holds after this call.
    print.set_state(state);
    const Lut got = download_lut(print.get_profile()->get_print_lut());
    // The last three arguments are print density 4, colour density 0 and model 200, the values a
    // default State is expected to derive.
    const PrintArgs args{c.exposure, c.emulation, c.contrast_value / 100.0f, 4.0f, 0.0f, 200};
    int failures = 0;
    // Checking every seventh texel keeps the host reference cheap; failures++ < 5 limits the
    // report to five texels per case.
    for (std::size_t i = 0; i < got.texels.size(); i += 7) {
      const Rgba want = print_texel_ref(identity.texels[i], args);
      for (int k = 0; k < 4; ++k)
        if (std::fabs(got.texels[i][k] - want[k]) > 2e-5f && failures++ < 5)
          ADD_FAILURE() << "exposure " << c.exposure << " texel " << i << ": got " << got.texels[i][k] << ", want "
                        << want[k];
    }
    // And the frame goes through that LUT at the derived opacity.
    const Image src = random_image(9, 7, 331);
    // The opacity is derived from the same State: the emulation case expects 1, the others the
    // logarithmic value.
    const float opacity = FilmPrintKernel::derive(state).opacity;
    expect_near(run_effect(print, src, 9, 7), map_sampled(src, 9, 7, [&](Rgba t) {
                  // The expected frame mixes each input toward its LUT colour by the opacity and
                  // keeps the input alpha.
                  Rgba out = mix(t, got.read(t), opacity);
                  out.a = t.a;
                  return out;
                }),
                2e-5f, 1e-5f, "exposure " + std::to_string(c.exposure));
  }
}

TEST_F(FilmLookEffects, NoNaNOrInfinityForFiniteInput) {
  // Each slider is pushed toward an extreme, so every kernel meets harsh but finite settings.
  const Image src = wide_frame(17, 11, 341);
  State state;
  state.input.camera.exposure.compensation = 2.0f;
  state.print_options.exposure = -4.5f;
  state.print_options.tonal_contrast.value = 50.0f;
  state.print_options.color_density.value = -100.0f;
  state.print_options.saturation.value = 30.0f;
  state.print_options.color_head.cyan.value = 50.0f;
  state.print_options.color_head.yellow.value = -50.0f;
  state.print_options.color_head.preserve_density = true;
  state.expand.blacks.value = 30.0f;
  state.expand.whites.value = 30.0f;
  state.film.compensate_paper = true;
  state.film.iso_index = 2.0f;

  CameraExposureComp exposure(Queue::get(), state, nullptr, nullptr);
  CameraProfileKernel camera(Queue::get(), state, nullptr, nullptr);
  // The camera LUT rotates the channels, so the profile kernel really changes the frame instead of
  // copying.
  camera.set_camera_lut(Lut(5, [](float r, float g, float b) { return Rgba{g, b, r, 1}; }).upload());
  // The normalize kernel takes no State; its last argument picks the direction, and the second
  // instance checks the other direction.
  FilmNormalizeKernel normalize(Queue::get(), nullptr, nullptr, false);
  FilmNormalizeKernel normalize_back(Queue::get(), nullptr, nullptr, true);
  FilmPrintKernel print(Queue::get(), state, nullptr, nullptr);
  FilmSaturationKernel saturation(Queue::get(), state, nullptr, nullptr);
  ColorHeadKernel head(Queue::get(), state, nullptr, nullptr);
  FilmExpandKernel expand(Queue::get(), state, nullptr, nullptr);
  FilmProfileKernel film(Queue::get(), state, nullptr, nullptr);
  // All three film slots get LUTs, of different sizes (2, 9 and 2 entries).
  film.set_luts({Lut::constant(2, 0.2f).upload(), Lut::identity(9).upload(), Lut::constant(2, 0.8f).upload()});
  FilmPrintProfileKernel media(Queue::get(), state, nullptr, nullptr);
  // Only the over slot is set for print media, so the other two are filled from it.
  media.set_luts({nullptr, nullptr, Lut::identity(3).upload()});

  const auto check = [&](auto& kernel, const char* name) {
    const Image got = run_effect(kernel, src, 17, 11);
    EXPECT_TRUE(all_finite(got)) << name;
    return got;
  };
  const Image e = check(exposure, "camera exposure");
  // Compensation of +2 would push many inputs above 1, so this asserts that red stays clamped to
  // [0, 1].
  for (const auto& t : e.texels) ASSERT_TRUE(t.r >= 0.0f && t.r <= 1.0f);
  check(camera, "camera profile");
  check(normalize, "normalize");
  check(normalize_back, "normalize, direction set");
  check(print, "print");
  for (const auto& t : check(saturation, "saturation").texels) ASSERT_EQ(t.a, 1.0f) << "saturation writes alpha 1";
  const Image h = check(head, "colour head");
  // Source and destination have the same size, so the colour head must keep each source alpha
  // texel for texel.
  for (std::size_t i = 0; i < src.texels.size(); ++i) ASSERT_EQ(h.texels[i].a, src.texels[i].a);
  check(expand, "expand at 30/30");
  check(film, "film profile");
  check(media, "print-media profile");
}

}  // namespace
}  // namespace vorantel
