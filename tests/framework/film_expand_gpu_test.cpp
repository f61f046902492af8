// Film expand on the OpenCL device: derive(), the kernel against its CPU reference (Normal,
// Luminosity and Color), levels by hand, the step at equal points, impact 0 in every mode, the
// standard invariants.
#include <gtest/gtest.h>

#include <string>

#include "FilmLookReference.h"
#include "vorantel/State.h"
#include "vorantel/framework/FilmExpandKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

// Blacks and whites are given in hundredths, so 10 and 90 derive to 0.1 and 0.9; the defaults give
// the identity range 0..1 at full impact, mode 0.
TEST(FilmExpandDerived, PointsInHundredths) {
  State state;
  auto d = FilmExpandKernel::derive(state);
  EXPECT_EQ(d.black_point, 0.0f);
  EXPECT_EQ(d.white_point, 1.0f);
  EXPECT_EQ(d.impact, 1.0f);
  EXPECT_EQ(d.mode, 0);
  state.expand.blacks.value = 10.0f;
  state.expand.whites.value = 90.0f;
  // The value's first member is the mode and the second the impact, as the derived mode 1 and
  // impact 0.5 show.
  state.expand.value = {1, 0.5f};
  d = FilmExpandKernel::derive(state);
  EXPECT_FLOAT_EQ(d.black_point, 0.1f);
  EXPECT_FLOAT_EQ(d.white_point, 0.9f);
  EXPECT_EQ(d.impact, 0.5f);
  EXPECT_EQ(d.mode, 1);
}

// Binds derived values directly, so cases can use values a State would not produce, such as points
// outside 0..1.
void run_expand(const Image& src, const std::shared_ptr<TextureHolder>& destination,
                const FilmExpandKernel::Derived& d) {
  run("kernel_film_expand", upload(src), destination, [&](CommandEncoder& e) { FilmExpandKernel::bind_expand(e, d); });
}

TEST_F(EffectKernels, ExpandAgainstItsReference) {
  const Image src = wide_frame(13, 9, 251);
  // Fields are black point, white point, impact, mode; the cases cover points beyond 0..1, equal
  // points (a step) and partial impact.
  const FilmExpandKernel::Derived cases[] = {{0.0f, 1.0f, 1.0f, 0},  {0.1f, 0.9f, 1.0f, 0}, {0.1f, 0.9f, 0.6f, 1},
                                             {-0.2f, 1.2f, 1.0f, 1}, {0.3f, 0.3f, 1.0f, 0}, {0.25f, 0.8f, 0.5f, 2}};
  for (const auto& c : cases) {
    // Each case runs at every destination size, and the reference is sampled to that size.
    for (Size s : destination_sizes) {
      const auto destination = blank(s.w, s.h);
      run_expand(src, destination, c);
      const Image got = download(destination);
      ASSERT_TRUE(all_finite(got));
      expect_near(got,
                  map_sampled(src, s.w, s.h,
                              [&](Rgba t) { return expand_ref(t, c.black_point, c.white_point, c.impact, c.mode); }),
                  2e-5f, 1e-5f,
                  "black " + std::to_string(c.black_point) + " white " + std::to_string(c.white_point) + " mode " +
                      std::to_string(c.mode) + " " + size_text(s));
    }
  }
}

TEST_F(EffectKernels, ExpandLevelsStepAndImpactZero) {
  // 10 and 90: 0.1 -> 0, 0.9 -> 1, 0.5 stays, 0.3 -> 0.25. 30 and 30: a step at 0.3.
  Image probe(2, 1);
  probe.at(0, 0) = {0.1f, 0.9f, 0.5f, 1.0f};
  // With points 0.1 and 0.9, red 0.3 maps to (0.3 − 0.1) / (0.9 − 0.1) = 0.25; with both points at
  // 0.3, 0.3 and 0.31 go to 1 and 0.29 to 0.
  probe.at(1, 0) = {0.3f, 0.29f, 0.31f, 0.4f};
  const auto expanded = blank(2, 1), stepped = blank(2, 1);
  run_expand(probe, expanded, {0.1f, 0.9f, 1.0f, 0});
  run_expand(probe, stepped, {0.3f, 0.3f, 1.0f, 0});
  const Image e = download(expanded), s = download(stepped);
  EXPECT_NEAR(e.at(0, 0).r, 0.0f, 1e-6f);
  EXPECT_NEAR(e.at(0, 0).g, 1.0f, 1e-6f);
  EXPECT_NEAR(e.at(0, 0).b, 0.5f, 1e-6f);
  EXPECT_NEAR(e.at(1, 0).r, 0.25f, 1e-6f);
  EXPECT_EQ(s.at(1, 0).r, 1.0f);
  EXPECT_EQ(s.at(1, 0).g, 0.0f);
  EXPECT_EQ(s.at(1, 0).b, 1.0f);
  // Alpha 0.4 passes through the step unchanged.
  EXPECT_EQ(s.at(1, 0).a, 0.4f);
  // Impact 0 returns the input in all nine modes.
  const Image in = wide_frame(9, 7, 252);
  for (int mode = 0; mode <= 8; ++mode) {
    const auto destination = blank(9, 7);
    // An exact equality check, so impact 0 must leave the input bit for bit in every mode.
    run_expand(in, destination, {0.1f, 0.9f, 0.0f, mode});
    expect_equal(download(destination), in, "impact 0, mode " + std::to_string(mode));
  }
}

TEST_F(EffectKernels, ExpandStandardInvariants) {
  const Effect effect{"expand", run_effect<FilmExpandKernel>, texel_reference([](const State& s, Rgba c) {
                        // The reference derives the same values from the State as the kernel does,
                        // so the State-to-derived path is tested along with the kernel.
                        const auto d = FilmExpandKernel::derive(s);
                        return expand_ref(c, d.black_point, d.white_point, d.impact, d.mode);
                      })};
  State state;
  state.expand.blacks.value = 5.0f;
  state.expand.whites.value = 80.0f;
  for (int mode : {0, 1}) {
    state.expand.value.mode = mode;
    expect_matches_reference(effect, state);
    expect_standard_invariants(effect, state);
  }
  // Equal points at 30 run the step through the whole effect as well.
  state.expand.blacks.value = 30.0f;
  state.expand.whites.value = 30.0f;
  expect_matches_reference(effect, state);
  expect_standard_invariants(effect, state);
}

}  // namespace
}  // namespace vorantel
