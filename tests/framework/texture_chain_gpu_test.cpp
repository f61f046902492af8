// The texture items of the chains: halation and bloom or their mixer, vignette, the two grains in
// Base, gate weave in Post; which exist for a feature mask, in which order, how they are switched
// and what the chain writes with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "vorantel/State.h"
#include "vorantel/framework/Film.h"

namespace vorantel {
namespace {

using namespace kernels_test;

std::shared_ptr<processor::Film> make_film(const State& state) {
  return std::make_shared<processor::Film>(Queue::get(), state, nullptr, nullptr, false, "");
}

// Each test is skipped when Queue::get() returns null, because these tests need an OpenCL device.
class TextureChain : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Queue::get() == nullptr) GTEST_SKIP() << "no OpenCL device";
  }
};

// Collects the kernel of each item in item order. Comparing the result with an expected vector
// checks both which items exist and their order. shared_ptr equality compares pointers, so each
// item must be the very object held in Film's named member.
std::vector<std::shared_ptr<Kernel>> kernels_of(const vorantel::Filter& filter) {
  std::vector<std::shared_ptr<Kernel>> kernels;
  for (const auto& item : filter.get_items()) kernels.push_back(item->kernel);
  return kernels;
}

// Each case gives a feature mask and the expected base and post items as accessors. The expected
// pointers are read from the film built for that mask, so only identity and order are compared.
TEST_F(TextureChain, FeatureMasksGiveTheirItemsInRunOrder) {
  using K = std::shared_ptr<Kernel>;
  struct Case {
    std::uint32_t mask;
    std::vector<K (*)(const processor::Film&)> base, post;
  };
  const auto ca = [](const processor::Film& f) -> K { return f.base->ca_reduction; };
  const auto wb = [](const processor::Film& f) -> K { return f.base->white_balance; };
  const auto halation = [](const processor::Film& f) -> K { return f.base->halation; };
  const auto bloom = [](const processor::Film& f) -> K { return f.base->bloom; };
  const auto mixer = [](const processor::Film& f) -> K { return f.base->halation_bloom_mixer; };
  const auto vignette = [](const processor::Film& f) -> K { return f.base->vignette; };
  const auto film_grain = [](const processor::Film& f) -> K { return f.base->film_grain; };
  const auto scan_grain = [](const processor::Film& f) -> K { return f.base->scan_grain; };
  const auto blend = [](const processor::Film& f) -> K { return f.post->output_blend; };
  const auto weave = [](const processor::Film& f) -> K { return f.post->gate_weave; };
  const auto fc_in = [](const processor::Film& f) -> K { return f.post->false_colors_input_transform; };
  const auto fc = [](const processor::Film& f) -> K { return f.post->false_colors; };
  const auto fc_out = [](const processor::Film& f) -> K { return f.post->false_colors_output_transform; };
  // The camera section brings the base chain's stream transforms and camera kernels too.
  const auto to_working = [](const processor::Film& f) -> K { return f.base->input_transform; };
  const auto exposure = [](const processor::Film& f) -> K { return f.base->camera_exposure; };
  const auto camera = [](const processor::Film& f) -> K { return f.base->camera_profile; };
  const auto to_stream = [](const processor::Film& f) -> K { return f.base->output_transform; };
  // For example, 0xa00 (bloom's 0x800 together with 0x200) gives the mixer alone, and 0xe05 is
  // 0x605 plus 0x800, so halation is replaced by the mixer. 0x10000 puts the output blend before
  // the weave. 0x2 adds the stream transforms to base and wraps false colours in post.
  const Case cases[] = {
      {0x605, {ca, wb, halation}, {}},
      {0x800, {bloom}, {}},
      {0xa00, {mixer}, {}},
      {0xe05, {ca, wb, mixer}, {}},
      {0x1000, {vignette}, {}},
      {0x100, {film_grain, scan_grain}, {}},
      {0x1b05, {ca, wb, mixer, vignette, film_grain, scan_grain}, {}},
      {0x8000, {}, {weave}},
      {0x18000, {}, {blend, weave}},
      {0x19b05, {ca, wb, mixer, vignette, film_grain, scan_grain}, {blend, weave}},
      {0x2000, {}, {fc}},                                // no camera: no stream transforms
      {0x2001, {wb}, {fc}},
      {0x2003, {to_working, exposure, camera, wb, to_stream}, {fc_in, fc, fc_out}},  // the camera brings the transforms
      {0x1a003, {to_working, exposure, camera, wb, to_stream}, {blend, weave, fc_in, fc, fc_out}},
  };
  for (const Case& c : cases) {
    const auto film = make_film(apply_feature_mask(State{}, c.mask));
    std::vector<K> base, post;
    for (auto f : c.base) base.push_back(f(*film));
    for (auto f : c.post) post.push_back(f(*film));
    EXPECT_EQ(kernels_of(*film->base), base) << std::hex << c.mask;
    EXPECT_EQ(kernels_of(*film->post), post) << std::hex << c.mask;
    // If a member were null, the null would appear in both vectors and the lists would still
    // match. Requiring each expected base kernel to be non-null rules that out.
    for (const auto& k : base) EXPECT_NE(k, nullptr) << std::hex << c.mask;
    // The mixer member exists exactly when both bits of 0xa00 are set, whatever the other bits
    // are.
    EXPECT_EQ(film->base->halation_bloom_mixer != nullptr, (c.mask & 0xa00) == 0xa00) << std::hex << c.mask;
  }
}

TEST_F(TextureChain, MixerIsOnWhileEitherEffectIsEnabledAndUntouchedWhenNeither) {
  State state = apply_feature_mask(State{}, 0xa00);
  const auto film = make_film(state);
  auto& base = *film->base;
  // For mask 0xa00 the mixer is the only base item, so item 0 is the mixer's.
  const auto& item = base.get_items()[0];
  EXPECT_TRUE(item->enabled) << "added on, left alone while neither is enabled";
  EXPECT_FALSE(item->emplace);
  struct Step {
    bool halation, bloom, on;
    float marker;  // impact value of this step's State
    float kept;    // the mixer's State copy after the step
  };
  // The first three steps each enable at least one effect, so the mixer's State copy takes that
  // step's marker. In the fourth step neither is enabled: the item stays on and the copy stays at
  // 13, not 14.
  const Step steps[] = {{true, false, true, 11.0f, 11.0f},
                        {false, true, true, 12.0f, 12.0f},
                        {true, true, true, 13.0f, 13.0f},
                        {false, false, true, 14.0f, 13.0f}};
  for (const Step& s : steps) {
    state.halation_options.enabled = s.halation;
    state.bloom_options.enabled = s.bloom;
    state.bloom_options.impact.value = s.marker;
    base.update(state);
    EXPECT_EQ(item->enabled, s.on) << s.marker;
    EXPECT_EQ(base.halation_bloom_mixer->get_state().bloom_options.impact.value, s.kept) << s.marker;
  }
  // After the item is switched off by hand, an update with neither effect enabled leaves it off.
  // Update does not force the switch in that case.
  base.set_enabled(base.halation_bloom_mixer, false);
  base.update(state);  // neither enabled: the switch stays as it is
  EXPECT_FALSE(item->enabled);
  // The mask views reach the mixer through set_state.
  state.bloom_options.enabled = true;
  // Per the checks below, the mask-view mode reaches the mixer through get_halation_mask_mode,
  // while the mixer's own stored State keeps mask_view.mode false.
  state.halation_options.mask_view.mode = true;
  base.update(state);
  EXPECT_TRUE(base.halation_bloom_mixer->get_halation_mask_mode());
  EXPECT_FALSE(base.halation_bloom_mixer->get_state().halation_options.mask_view.mode);
}

TEST_F(TextureChain, GrainTypeChoosesTheGrainThatRuns) {
  struct Case {
    int type;
    bool film_added, scan_added;
  };
  // Type 0 runs film grain, type 1 runs scan grain and type 2 runs neither. Both items exist for
  // mask 0x100 in every case; only their switches differ.
  for (const Case c : {Case{0, true, false}, Case{1, false, true}, Case{2, false, false}}) {
    State state = apply_feature_mask(State{}, 0x100);
    state.grain_options.type = c.type;
    const auto base = std::make_shared<processor::Base>(Queue::get(), state, nullptr, nullptr, false, "");
    const auto& items = base->get_items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->enabled, c.film_added) << c.type;
    EXPECT_EQ(items[1]->enabled, c.scan_added) << c.type;
    EXPECT_FALSE(items[0]->emplace);
    EXPECT_FALSE(items[1]->emplace);
    // The amount is 30 on the disabled pass and 40 on the enabled one. This shows that both grain
    // kernels receive each update's State even while their item is off.
    for (const bool enabled : {false, true}) {
      state.grain_options.enabled = enabled;
      state.grain_options.amount.value = enabled ? 40.0f : 30.0f;
      base->update(state);
      EXPECT_EQ(items[0]->enabled, enabled && c.type == 0) << c.type;
      EXPECT_EQ(items[1]->enabled, enabled && c.type == 1) << c.type;
      EXPECT_EQ(base->film_grain->get_state().grain_options.amount.value, state.grain_options.amount.value);
      EXPECT_EQ(base->scan_grain->get_state().grain_options.amount.value, state.grain_options.amount.value);
    }
  }
}

TEST_F(TextureChain, GateWeaveKeepsItsConstructorStateAndFollowsItsSwitch) {
  State state = apply_feature_mask(State{}, 0x8000);
  // The weave is built with translate_x 0.125. After an update with 0.5, it still reports 0.125:
  // the update only switches its item on.
  state.gate_weave.translate_x = 0.125f;
  const auto film = make_film(state);
  const auto& post = *film->post;
  EXPECT_FALSE(post.get_items()[0]->enabled) << "gate weave is off by default";
  EXPECT_FALSE(post.get_items()[0]->emplace);
  State later = state;
  later.gate_weave.enabled = true;
  later.gate_weave.translate_x = 0.5f;
  film->post->update(later);
  EXPECT_TRUE(post.get_items()[0]->enabled);
  EXPECT_EQ(post.gate_weave->get_state().gate_weave.translate_x, 0.125f);

  // Vignette follows its flag and is refreshed.
  State v = apply_feature_mask(State{}, 0x1000);
  const auto with_vignette = make_film(v);
  EXPECT_FALSE(with_vignette->base->get_items()[0]->enabled);
  v.vignette_options.enabled = true;
  v.vignette_options.opacity.value = 20.0f;
  with_vignette->base->update(v);
  EXPECT_TRUE(with_vignette->base->get_items()[0]->enabled);
  EXPECT_TRUE(with_vignette->base->get_items()[0]->emplace);
  EXPECT_EQ(with_vignette->base->vignette->get_state().vignette_options.opacity.value, 20.0f);
}

TEST_F(TextureChain, FalseColorsAndTheirTransformsFollowTheirSwitch) {
  State state = apply_feature_mask(State{}, 0x2003);
  const auto film = make_film(state);
  const auto& items = film->post->get_items();
  ASSERT_EQ(items.size(), 3u);
  // The input and output transforms run in place; the false-colours map between them does not.
  const bool in_place[] = {true, false, true};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(items[i]->enabled) << "false colours are off by default";
    EXPECT_EQ(items[i]->emplace, in_place[i]);
  }
  state.output.false_colors.enabled = true;
  film->post->update(state);
  for (const auto& item : items) EXPECT_TRUE(item->enabled);
  // The input transform takes its colour space from state.input.space.
  EXPECT_EQ(film->post->false_colors_input_transform->get_space().id, state.input.space.id);
  // Without the camera the map runs alone on the frame.
  State plain = apply_feature_mask(State{}, 0x2000);
  plain.output.false_colors.enabled = true;
  const Image src = random_image(32, 18, 921, -0.5f, 2.0f);
  const auto destination = blank(32, 18), want = blank(32, 18);
  // Without the camera bit, the film's output must equal a standalone FalseColorsKernel run on the
  // same source, texel for texel.
  make_film(plain)->process(upload(src), destination, false);
  FalseColorsKernel(Queue::get(), nullptr, nullptr).process(upload(src), want);
  expect_equal(download(destination), download(want), "false colours alone");
}

TEST_F(TextureChain, GateWeaveMovesTheBlendedImage) {
  // Output opacity 0 gives the unprocessed frame; the weave after it moves that frame.
  State state = apply_feature_mask(State{}, 0x605 | 0x10000 | 0x8000);
  state.halation_options.enabled = true;
  state.output.opacity.value = 0.0f;
  state.gate_weave.enabled = true;
  state.gate_weave.translate_x = 0.25f;
  const Image src = random_image(32, 16, 901);
  const auto destination = blank(32, 16);
  make_film(state)->process(upload(src), destination, false);
  const auto want = blank(32, 16);
  GateWeaveKernel(Queue::get(), state, nullptr, nullptr).process(upload(src), want);
  expect_equal(download(destination), download(want), "the weave of the unprocessed frame");
}

TEST_F(TextureChain, FilmRunsTheTextureItemsInOrder) {
  State state = apply_feature_mask(State{}, 0x1b05);
  state.halation_options.enabled = true;
  state.bloom_options.enabled = true;
  state.vignette_options.enabled = true;
  state.grain_options.enabled = true;
  // Halation, bloom and CA reduction share basic size 20. The grain canvas is 80×40, twice the
  // 40×20 frame.
  for (auto* basic : {&state.halation_options.basic_size, &state.bloom_options.basic_size,
                      &state.input.ca_reduction.basic_size})
    *basic = 20.0f;
  state.grain_options.canvas_size = {80.0f, 40.0f};
  Image src = random_image(40, 20, 911, 0.0f, 0.6f);
  // A bright 6×5 patch (x 17–22, y 7–11) sits on a 0..0.6 background, giving halation and bloom
  // something to spread.
  for (int y = 7; y < 12; ++y)
    for (int x = 17; x < 23; ++x) src.at(x, y) = {1.0f, 0.9f, 0.8f, 1.0f};

  for (const int type : {0, 1}) {
    state.grain_options.type = type;
    // Both grain timers are seeded with 3 before the film run and again before the manual chain,
    // so both runs draw the same grain.
    FilmGrainGenerator::timer().seed(3);
    ScanGrainKernel::timer().seed(3);
    const auto destination = blank(40, 20);
    make_film(state)->process(upload(src), destination, false);

    FilmGrainGenerator::timer().seed(3);
    ScanGrainKernel::timer().seed(3);
    // Base runs every item in place on one texture; by hand each writes a texture of its own, so
    // the equality shows that no item reads what it has already overwritten (the grain generator
    // reads the unblurred frame).
    const auto a = blank(40, 20), b = blank(40, 20), c = blank(40, 20), x = blank(40, 20);
    // The manual chain is white balance, then the mixer, then the vignette, then the chosen grain,
    // each writing into a fresh texture.
    WBKernel(Queue::get(), state, nullptr, nullptr).process(upload(src), a);
    HalationBloomMixer(Queue::get(), state, nullptr, nullptr).process(a, b);
    VignetteKernel(Queue::get(), state, nullptr, nullptr).process(b, c);
    if (type == 0)
      FilmGrainKernel(Queue::get(), state, nullptr, nullptr).process(c, x);
    else
      ScanGrainKernel(Queue::get(), state, nullptr, nullptr).process(c, x);
    const Image got = download(destination);
    expect_equal(got, download(x), "grain type " + std::to_string(type));
    // Only red and alpha are checked for finiteness here.
    EXPECT_TRUE(std::all_of(got.texels.begin(), got.texels.end(),
                            [](const Rgba& t) { return std::isfinite(t.r) && std::isfinite(t.a); }));
  }
}

}  // namespace
}  // namespace vorantel
