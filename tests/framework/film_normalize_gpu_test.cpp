// Film normalize on the OpenCL device: the kernel in both directions against its CPU reference,
// values the curves give by hand, the standard invariants.
#include <gtest/gtest.h>

#include <string>

#include "FilmLookReference.h"
#include "vorantel/framework/FilmNormalizeKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

TEST_F(EffectKernels, NormalizeAgainstItsReference) {
  const Image src = wide_frame(13, 9, 211);
  // Direction false decodes Rec.709 and then encodes sRGB, and true does the reverse, as the hand
  // cases in the next test show: 0.5 gives 0.5465 one way and 0.4559 the other.
  for (bool direction : {false, true}) {
    for (Size s : destination_sizes) {
      // Each destination size is checked against normalize_ref applied to the source as
      // map_sampled resamples it to that size, so the curve and the resampling are tested
      // together.
      const auto destination = blank(s.w, s.h);
      run("kernel_vorantel_clut_normalize", upload(src), destination,
          [&](CommandEncoder& e) { FilmNormalizeKernel::bind_normalize(e, direction); });
      expect_near(download(destination),
                  map_sampled(src, s.w, s.h, [&](Rgba c) { return normalize_ref(c, direction); }), 2e-5f, 2e-5f,
                  "direction " + std::to_string(direction) + " " + size_text(s));
    }
  }
}

TEST_F(EffectKernels, NormalizeByHand) {
  // 0.5: Rec.709 decoding 0.2596, sRGB encoding 0.5465; the other way 0.7055 then 0.4559. 0.05 takes
  // the linear decoding segment. 0 and 1 stay; negatives take both linear segments.
  struct Case {
    bool direction;
    float in, out, tolerance;
  };
  // The zero cases have tolerance 0, so 0 must come out exactly. For -0.1, direction false divides
  // by 4.5 and multiplies by 12.92, giving about -0.2871; direction true gives about -0.03483.
  const Case cases[] = {{false, 0.5f, 0.5465f, 2e-4f}, {true, 0.5f, 0.4559f, 2e-4f}, {false, 0.05f, 0.1068f, 2e-4f},
                        {false, 0.0f, 0.0f, 0.0f},      {true, 0.0f, 0.0f, 0.0f},      {false, 1.0f, 1.0f, 1e-5f},
                        {true, 1.0f, 1.0f, 1e-5f},      {false, -0.1f, -0.1f / 4.5f * 12.92f, 1e-6f},
                        {true, -0.1f, -0.1f * 4.5f / 12.92f, 1e-6f}};
  for (const Case c : cases) {
    const auto destination = blank(1, 1);
    // Alpha enters as 0.5 and must come out exactly 0.5. Only red is compared, though all three
    // colour channels carry the input.
    run("kernel_vorantel_clut_normalize", upload(Image(1, 1, {c.in, c.in, c.in, 0.5f})), destination,
        [&](CommandEncoder& e) { FilmNormalizeKernel::bind_normalize(e, c.direction); });
    const Rgba t = download(destination).at(0, 0);
    EXPECT_NEAR(t.r, c.out, c.tolerance) << c.in << " direction " << c.direction;
    EXPECT_EQ(t.a, 0.5f);
  }
}

TEST_F(EffectKernels, NormalizeStandardInvariants) {
  for (bool direction : {false, true}) {
    const Effect effect{"normalize " + std::to_string(direction),
                        [direction](const State&, const Image& source) {
                          // The direction given at construction must be the one get_direction
                          // reports. The kernel runs at the source's own size.
                          FilmNormalizeKernel kernel(Queue::get(), nullptr, nullptr, direction);
                          EXPECT_EQ(kernel.get_direction(), direction);
                          return run_effect_kernel(kernel, source, source.width, source.height);
                        },
                        texel_reference([direction](const State&, Rgba c) { return normalize_ref(c, direction); }),
                        2e-5f, 2e-5f};
    // Both checks use a default State, because the direction comes from the lambda's capture and
    // not from the State.
    expect_matches_reference(effect, State{});
    expect_standard_invariants(effect, State{});
  }
}

}  // namespace
}  // namespace vorantel
