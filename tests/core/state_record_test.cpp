/*
 * Checks the State record: the defaults of every slider, section flag and plain field, the shared
 * default_state instance including under concurrent first use, copying, assignment and deep
 * equality. It also checks apply_feature_mask, which writes the include flags and input.enabled
 * from a bit mask and leaves every other field alone. The table-driven tests carry a label per row
 * so a failure names the field.
 */
#include "vorantel/State.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vorantel {
namespace {

using Slider = State::Slider;

// Prints value, min, max, kernel_min and kernel_max, so a mismatch shows which part differs.
void expect_slider(const Slider& actual, const Slider& expected, const char* what) {
  EXPECT_EQ(actual, expected) << what << ": got {" << actual.value << ", " << actual.min << ", "
                              << actual.max << ", " << actual.kernel_min << ", " << actual.kernel_max
                              << "}";
}

TEST(StateDefaults, SlidersCarryTheirRangesAndKernelRanges) {
  const State s;
  const struct {
    // actual is a reference into s, so s must outlive the table; expected is held by value.
    const Slider& actual;
    Slider expected;
    const char* what;
  } cases[] = {
      {s.input.wb.temperature, {0, -100, 100, -0.8f, 0.8f}, "wb.temperature"},
      {s.input.wb.tint, {0, -100, 100, -0.8f, 0.8f}, "wb.tint"},
      {s.input.ca_reduction.amount, {50, 0, 100, 0, 1}, "ca_reduction.amount"},
      {s.input.ca_reduction.details, {50, 0, 100, 0, 6}, "ca_reduction.details"},
      {s.film.opacity, {100, 0, 100, 0, 1}, "film.opacity"},
      {s.film.compression_impact, {100, 0, 100, 0, 1}, "film.compression_impact"},
      {s.print_options.tonal_contrast, {0, -50, 50, -0.5f, 0.5f}, "print.tonal_contrast"},
      {s.print_options.color_density, {0, -100, 100, -1, 1}, "print.color_density"},
      {s.print_options.saturation, {100, 0, 100, 0, 1}, "print.saturation"},
      {s.print_options.color_head.yellow, {0, -50, 50, -1, 1}, "color_head.yellow"},
      {s.print_options.color_head.magenta, {0, -50, 50, -1, 1}, "color_head.magenta"},
      {s.print_options.color_head.cyan, {0, -50, 50, -1, 1}, "color_head.cyan"},
      {s.print_options.color_head.preserve_exposure, {100, 0, 100, 0, 1}, "color_head.preserve_exposure"},
      {s.print_options.color_head.blending.opacity, {100, 0, 100, 0, 1}, "color_head.blending.opacity"},
      {s.grain_options.resolution_factor, {50, 100, 0, 0.01f, 8}, "grain.resolution_factor"},
      {s.halation_options.exposure.threshold, {80, 0, 100, 0, 1}, "halation.threshold"},
      {s.halation_options.exposure.low, {0, 0, 100, 0, 0.95f}, "halation.low"},
      {s.halation_options.exposure.high, {80, 0, 100, 0.05f, 1}, "halation.high"},
      {s.halation_options.local_diffusion, {15, 0, 100, 0, 16}, "halation.local_diffusion"},
      {s.halation_options.hue, {50, 0, 100, 0, 1}, "halation.hue"},
      {s.halation_options.power, {40, 0, 100, -0.5f, 2}, "halation.power"},
      {s.halation_options.smoothness, {0, 0, 100, 0, 1}, "halation.smoothness"},
      {s.halation_options.blue_compensation, {0, 0, 100, 0, 1}, "halation.blue_compensation"},
      {s.halation_options.global_diffusion, {15, 0, 100, 0, 1.5f}, "halation.global_diffusion"},
      {s.halation_options.opacity, {80, 0, 100, 0, 1}, "halation.opacity"},
      {s.bloom_options.lights_mask_level, {100, 0, 100, 0, 1}, "bloom.lights_mask_level"},
      {s.bloom_options.edges_mask.details_radius, {50, 0, 100, 0, 1}, "bloom.details_radius"},
      {s.bloom_options.bloom.diffusion_amount, {70, 0, 100, 0, 1}, "bloom.diffusion_amount"},
      {s.bloom_options.bloom.brightness_amplify, {50, 0, 100, 0, 1.1f}, "bloom.brightness_amplify"},
      {s.bloom_options.falloff, {30, 0, 100, 0, 1}, "bloom.falloff"},
      {s.bloom_options.saturation, {100, 0, 100, 0, 1}, "bloom.saturation"},
      {s.bloom_options.impact, {60, 0, 100, 0, 1}, "bloom.impact"},
      {s.vignette_options.gradient[0], {50, 0, 100, 0, 1}, "vignette.gradient[0]"},
      {s.vignette_options.gradient[1], {100, 0, 100, 0, 1}, "vignette.gradient[1]"},
      {s.vignette_options.exposure, {-0.25f, -2, 2, 0, 1}, "vignette.exposure"},
      {s.vignette_options.ratio, {0, -100, 100, 0, 1}, "vignette.ratio"},
      {s.vignette_options.opacity, {100, 0, 100, 0, 1}, "vignette.opacity"},
      {s.film_breath.exposure.impact, {10, 0, 100, 0, 0.2f}, "film_breath.exposure"},
      {s.film_breath.contrast.impact, {10, 0, 100, 0, 4}, "film_breath.contrast"},
      {s.film_breath.color.impact, {10, 0, 100, 0, 5}, "film_breath.color"},
      {s.film_breath.impact, {100, 0, 100, 0, 1}, "film_breath.impact"},
      {s.gate_weave.translate_curve_x.impact, {10, 0, 100, 0, 0.0025f}, "gate_weave.translate_curve_x"},
      {s.gate_weave.translate_curve_y.impact, {10, 0, 100, 0, 0.0025f}, "gate_weave.translate_curve_y"},
      {s.gate_weave.rotate.impact, {5, 0, 100, 0, 0.01f}, "gate_weave.rotate"},
      {s.gate_weave.impact, {100, 0, 100, 0, 1}, "gate_weave.impact"},
      {s.blur_options.radius_r, {4, 0, 120, 0, 1}, "blur.radius_r"},
      {s.blur_options.radius_g, {4, 0, 120, 0, 1}, "blur.radius_g"},
      {s.blur_options.radius_b, {4, 0, 120, 0, 1}, "blur.radius_b"},
      {s.output.opacity, {100, 0, 100, 0, 1}, "output.opacity"},
  };
  for (const auto& c : cases) expect_slider(c.actual, c.expected, c.what);
}

// The flag rows show that every section except film_breath, gate_weave, blur and color_checker is
// included by default, and which of the included ones start enabled.
TEST(StateDefaults, SectionFlagsAndPlainValues) {
  const State s;
  EXPECT_TRUE(s.enabled);

  // Section switches: {include, enabled}.
  const struct {
    bool include, enabled, expected_include, expected_enabled;
    const char* what;
  } flags[] = {
      {s.input.include, s.input.enabled, true, false, "input"},
      {s.input.camera.include, s.input.camera.enabled, true, true, "camera"},
      {s.input.ca_reduction.include, s.input.ca_reduction.enabled, true, false, "ca_reduction"},
      {s.film.include, s.film.enabled, true, true, "film"},
      {s.expand.include, s.expand.enabled, true, true, "expand"},
      {s.print_options.include, s.print_options.enabled, true, true, "print"},
      {s.print_options.print_media.include, s.print_options.print_media.enabled, true, true, "print_media"},
      {s.print_options.color_head.include, s.print_options.color_head.enabled, true, true, "color_head"},
      {s.grain_options.include, s.grain_options.enabled, true, false, "grain"},
      {s.halation_options.include, s.halation_options.enabled, true, false, "halation"},
      {s.bloom_options.include, s.bloom_options.enabled, true, false, "bloom"},
      {s.vignette_options.include, s.vignette_options.enabled, true, false, "vignette"},
      {s.film_breath.include, s.film_breath.enabled, false, false, "film_breath"},
      {s.gate_weave.include, s.gate_weave.enabled, false, false, "gate_weave"},
      {s.blur_options.include, s.blur_options.enabled, false, false, "blur"},
      {s.color_checker_options.include, s.color_checker_options.enabled, false, false, "color_checker"},
      {s.output.false_colors.include, s.output.false_colors.enabled, true, false, "false_colors"},
  };
  for (const auto& f : flags) {
    EXPECT_EQ(f.include, f.expected_include) << f.what;
    EXPECT_EQ(f.enabled, f.expected_enabled) << f.what;
  }

  EXPECT_TRUE(s.input.precision_half);
  EXPECT_TRUE(s.input.space_active);
  // The -3 here matches the min the JSON test reads from state/input/camera/exposure.
  EXPECT_EQ(s.input.camera.exposure, (State::Camera::Exposure{true, 0, -3, 3, 4}));
  EXPECT_EQ(s.input.ca_reduction.basic_size, 720.0f);

  EXPECT_FALSE(s.expand.auto_enabled);
  EXPECT_EQ(s.expand.blacks, (State::Cut{0, -20, 30}));
  EXPECT_EQ(s.expand.whites, (State::Cut{100, 30, 120}));
  EXPECT_EQ(s.expand.value, (State::Expand::Value{0, 1}));
  EXPECT_EQ(s.expand.clipping, (State::Expand::Clipping{0.001f, 0.001f}));

  EXPECT_FALSE(s.print_options.cineon_print_space);
  EXPECT_EQ(s.print_options.print_density, 4.0f);
  EXPECT_EQ(s.print_options.exposure, 0.0f);
  EXPECT_FALSE(s.print_options.print_film_emulation);
  EXPECT_EQ(s.print_options.print_model, 200);
  EXPECT_EQ(s.print_options.color_head.blending.mode, 0);
  EXPECT_FALSE(s.print_options.color_head.preserve_density);
  EXPECT_FALSE(s.print_options.color_head.colors_gang);

  const auto& g = s.grain_options;
  EXPECT_EQ(g.canvas_size, (State::Grain::CanvasSize{5200, 3100}));
  EXPECT_EQ(g.scale, (State::Segment{1, 1, 12}));
  EXPECT_EQ(g.amount, (State::Segment{20, 0, 100}));
  EXPECT_EQ(g.shadows, (State::Segment{50, 0, 100}));
  EXPECT_EQ(g.midtones, (State::Segment{75, 0, 100}));
  EXPECT_EQ(g.highlights, (State::Segment{50, 0, 100}));
  EXPECT_EQ(g.color, (State::Segment{50, 0, 100}));
  EXPECT_EQ(g.cluster_size, 1.6f);
  EXPECT_EQ(g.rotation, 1.0f);
  EXPECT_TRUE(g.is_colored);
  EXPECT_TRUE(g.is_clustered);
  EXPECT_EQ(g.resolution_type, 0);
  EXPECT_EQ(g.type, 0);

  EXPECT_EQ(s.halation_options.basic_size, 1080.0f);
  // Halation, bloom and vignette all start with the same mask view.
  EXPECT_EQ(s.halation_options.mask_view, (State::MaskView{false, 1}));
  EXPECT_EQ(s.bloom_options.basic_size, 1080.0f);
  EXPECT_EQ(s.bloom_options.mask_view, (State::MaskView{false, 1}));
  EXPECT_EQ(s.bloom_options.edges_mask.edge_radius, 5.0f);
  EXPECT_EQ(s.bloom_options.edges_mask.edge_width, 4.0f);
  EXPECT_EQ(s.bloom_options.edges_mask.edge_strength, 2.0f);
  EXPECT_EQ(s.bloom_options.bloom.thresholds, (State::Bloom::Thresholds{80, 0, 100}));
  EXPECT_EQ(s.bloom_options.bloom.inverse_mask.edge_radius, 32.0f);

  EXPECT_EQ(s.vignette_options.mask_view, (State::MaskView{false, 1}));
  EXPECT_EQ(s.vignette_options.position, (State::Vignette::Position{{0, 0}, false}));

  EXPECT_EQ(s.film_breath.period, 3);
  EXPECT_EQ(s.film_breath.length, 24);
  const auto& w = s.gate_weave;
  EXPECT_TRUE(w.auto_zoom);
  EXPECT_EQ(w.period, 3);
  EXPECT_EQ(w.length, 24);
  EXPECT_EQ(w.scale, 1.0f);
  EXPECT_EQ(w.translate_x, 0.0f);
  EXPECT_EQ(w.translate_y, 0.0f);
  EXPECT_EQ(w.angle, 0.0f);

  EXPECT_FALSE(s.blur_options.legacy);
  EXPECT_TRUE(s.blur_options.gang);
  EXPECT_EQ(s.color_checker_options.kind, 0);
  EXPECT_TRUE(s.output.include);
  EXPECT_TRUE(s.output.space_active);

  EXPECT_EQ(s.export_options.options.resolution, 1);
  // Of the eight flags only the last is on, matching enabled.camera_profile, which the JSON test
  // reads as true and which is the last of the eight enabled keys there.
  EXPECT_EQ(s.export_options.enabled, (State::Export::Enabled{false, false, false, false, false, false, false, true}));
}

TEST(StateDefaults, EveryProfileReferenceIsUnset) {
  const State s;
  // The same checks run over the camera, film and print media profile references.
  for (const State::CLutFile* f : {&s.input.camera.profile, &s.film.profile, &s.print_options.print_media.profile}) {
    EXPECT_FALSE(f->is_exist);
    EXPECT_TRUE(f->normalize);
    for (std::uint64_t hash : {f->id_hash, f->path_hash, f->cache_dir_hash, f->storage_dir_hash}) {
      // All-ones is the unset hash, and the JSON test expects its decimal form.
      EXPECT_EQ(hash, 0xFFFFFFFFFFFFFFFFull);
    }
  }
}

TEST(StateDefaults, FilmAndPrintMediaDifferOnlyInCompression) {
  const State s;
  EXPECT_TRUE(s.film.compression_enabled);
  EXPECT_FALSE(s.print_options.print_media.compression_enabled);
  // The print media record is copied, its one known difference is flipped, and the whole record is
  // compared, so any other differing field fails.
  State::FilmProfile media = s.print_options.print_media;
  media.compression_enabled = true;
  EXPECT_EQ(media, s.film);
}

// One address on two calls, equal to a fresh State, shows that default_state hands out a single
// shared instance holding the defaults.
TEST(StateDefaults, SharedDefaultIsOneObjectEqualToAFreshState) {
  const State& first = default_state();
  EXPECT_EQ(&first, &default_state());
  EXPECT_EQ(first, State{});
}

// Eight threads call default_state together and must all get the same address. This races the
// first construction only when no earlier test in the process has already called it.
TEST(StateDefaults, ConcurrentFirstCallsSeeOneObject) {
  std::vector<const State*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &default_state(); });
  }
  // Joining every thread before reading seen makes each thread's write visible here.
  for (auto& t : threads) t.join();
  for (const State* p : seen) EXPECT_EQ(p, &default_state());
}

// The source lives on the heap and is destroyed before the copy's strings are read, so the copy
// must not depend on it.
TEST(StateCopy, CopyIsIndependentAndOutlivesItsSource) {
  auto source = std::make_unique<State>();
  source->halation_options.opacity.value = 33;
  State copy = *source;
  EXPECT_EQ(copy, *source);

  copy.halation_options.opacity.value = 44;
  EXPECT_EQ(source->halation_options.opacity.value, 33);

  // Only the pointer value is compared, not the data behind it: the copy must hold the same
  // forward pointer its source held.
  const float* lut_data = source->input.space.transform_lut.forward.data;
  source.reset();
  EXPECT_EQ(copy.input.space.id, "rec_709_g22");
  EXPECT_EQ(copy.input.space.name, "Rec.709");
  EXPECT_EQ(copy.input.space.transform_lut.forward.data, lut_data);

  // Assigning to a State that already differs must make it equal to copy.
  State assigned;
  assigned.enabled = false;
  assigned = copy;
  EXPECT_EQ(assigned, copy);
}

// Changes deep in the tree, a string in input.space and one export flag, must each make the States
// unequal; b = a resets b between the two checks.
TEST(StateCopy, InequalityIsSeenInDeepFields) {
  State a;
  State b;
  b.input.space.name = "Other";
  EXPECT_NE(a, b);
  b = a;
  b.export_options.enabled.camera_profile = false;
  EXPECT_NE(a, b);
}

// Expected include flags, in one row per mask.
struct MaskCase {
  // The mask passed to apply_feature_mask; the other members are the expected flags after applying
  // it.
  std::uint32_t mask;
  bool input_include, input_enabled, camera, ca_reduction, film, expand, print, color_head, print_media,
      false_colors, grain, halation, bloom, vignette, film_breath, gate_weave, output, blur, color_checker;
};

// Runs WritesTheIncludeFlags once per MaskCase row supplied by the instantiation below.
class FeatureMask : public ::testing::TestWithParam<MaskCase> {};

// For example, the 0x0 row expects every flag false except camera and ca_reduction, which keep
// their true defaults, while the 0xFFFFF row expects every flag true.
TEST_P(FeatureMask, WritesTheIncludeFlags) {
  const MaskCase& c = GetParam();
  // Starts from a default State, whose include flags are mostly true, so a false expectation shows
  // the mask clearing a flag.
  const State s = apply_feature_mask(State{}, c.mask);
  EXPECT_EQ(s.input.include, c.input_include);
  // input.enabled is checked alongside the include flags because the mask writes it too; the test
  // below shows that other sections' enabled flags are left as they were.
  EXPECT_EQ(s.input.enabled, c.input_enabled);
  EXPECT_EQ(s.input.camera.include, c.camera);
  EXPECT_EQ(s.input.ca_reduction.include, c.ca_reduction);
  EXPECT_EQ(s.film.include, c.film);
  EXPECT_EQ(s.expand.include, c.expand);
  EXPECT_EQ(s.print_options.include, c.print);
  EXPECT_EQ(s.print_options.color_head.include, c.color_head);
  EXPECT_EQ(s.print_options.print_media.include, c.print_media);
  EXPECT_EQ(s.output.false_colors.include, c.false_colors);
  EXPECT_EQ(s.grain_options.include, c.grain);
  EXPECT_EQ(s.halation_options.include, c.halation);
  EXPECT_EQ(s.bloom_options.include, c.bloom);
  EXPECT_EQ(s.vignette_options.include, c.vignette);
  EXPECT_EQ(s.film_breath.include, c.film_breath);
  EXPECT_EQ(s.gate_weave.include, c.gate_weave);
  EXPECT_EQ(s.output.include, c.output);
  EXPECT_EQ(s.blur_options.include, c.blur);
  EXPECT_EQ(s.color_checker_options.include, c.color_checker);
}

// Field order of each row as in MaskCase. Without the input bit the camera and
// reduction flags keep their defaults (true).
INSTANTIATE_TEST_SUITE_P(
    Masks, FeatureMask,
    ::testing::Values(
        MaskCase{0x605, true, true, false, true, false, false, false, false, false, false, false, true, false, false,
                 false, false, false, false, false},
        MaskCase{0x0, false, false, true, true, false, false, false, false, false, false, false, false, false, false,
                 false, false, false, false, false},
        MaskCase{0x4000, false, false, true, true, false, false, true, true, false, false, false, false, false, false,
                 true, false, false, false, false},
        MaskCase{0x4040, false, false, true, true, false, false, true, true, true, false, false, false, false, false,
                 true, false, false, false, false},
        MaskCase{0x40, false, false, true, true, false, false, false, false, false, false, false, false, false, false,
                 false, false, false, false, false},
        MaskCase{0xC0, false, false, true, true, false, false, false, true, true, false, false, false, false, false,
                 false, false, false, false, false},
        MaskCase{0x60, false, false, true, true, false, false, true, false, true, false, false, false, false, false,
                 false, false, false, false, false},
        MaskCase{0xFFFFF, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
                 true, true, true, true},
        MaskCase{0xDB9BB, true, true, true, false, true, true, true, true, false, true, true, false, true, true, false,
                 true, true, true, true}));

// Builds the expected result from the same non-default State, applies only the changes the 0x605
// row implies, and compares the whole record, so a change to any other field fails. Halation's
// include and enabled stay true, input's and ca_reduction's include keep their true defaults, and
// film_breath, gate_weave, blur and color_checker were already false.
TEST(FeatureMaskOther, LeavesEveryOtherFieldAlone) {
  State s;
  s.halation_options.enabled = true;
  s.halation_options.opacity.value = 12;
  s.input.space.name = "Custom";
  const State masked = apply_feature_mask(s, 0x605);
  EXPECT_TRUE(masked.halation_options.enabled);
  EXPECT_EQ(masked.halation_options.opacity.value, 12);
  EXPECT_EQ(masked.input.space.name, "Custom");

  State expected = s;
  expected.input.enabled = true;
  expected.input.camera.include = false;
  // Each pointer names an include flag that 0x605 clears, so one loop sets them all.
  for (bool* include : {&expected.film.include, &expected.expand.include, &expected.print_options.include,
                        &expected.print_options.color_head.include, &expected.print_options.print_media.include,
                        &expected.output.false_colors.include, &expected.grain_options.include,
                        &expected.bloom_options.include, &expected.vignette_options.include,
                        &expected.output.include}) {
    *include = false;
  }
  EXPECT_EQ(masked, expected);
}

}  // namespace
}  // namespace vorantel
