// The effect chains built from the State: which items exist, in which order, which run, and what
// the whole Film chain writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "KernelTestSupport.h"
#include "vorantel/State.h"
#include "vorantel/framework/Film.h"

namespace vorantel {
namespace {

using namespace kernels_test;

// The plug-in's State: feature mask 0x605 with halation switched on by its default-on mask.
State plugin_state() {
  // The mask decides which sections exist and only then is halation's enabled flag set, so all
  // three base kernels are present with CA reduction off and white balance and halation on, as the
  // first test checks.
  State state = apply_feature_mask(State{}, 0x605);
  state.halation_options.enabled = true;
  return state;
}

// The two null textures leave source and destination unbound. Tests either hand textures to
// process(src, dst, ...) or bind them with set_source and set_destination before a Filter::process
// call.
std::shared_ptr<processor::Film> make_film(const State& state) {
  return std::make_shared<processor::Film>(Queue::get(), state, nullptr, nullptr, false, "");
}

class Chain : public ::testing::Test {
 protected:
  // Every test in this fixture needs a device. Without one the test is skipped instead of failing.
  void SetUp() override {
    if (Queue::get() == nullptr) GTEST_SKIP() << "no OpenCL device";
  }
};

// Checks the structure of the tree: the Film holds Base then Post, and Base holds its kernels in
// the fixed order CA reduction, white balance, halation.
TEST_F(Chain, FeatureMaskGivesCAReductionWhiteBalanceAndHalationInOrder) {
  const auto film = make_film(plugin_state());
  EXPECT_EQ(film->get_name(), "Film Filter");
  // ASSERT stops the test before the indexing below when the count differs.
  ASSERT_EQ(film->get_items().size(), 2u);
  EXPECT_EQ(film->get_items()[0]->filter, film->base);
  EXPECT_EQ(film->get_items()[1]->filter, film->post);
  for (const auto& item : film->get_items()) {
    EXPECT_TRUE(item->enabled);
    EXPECT_TRUE(item->emplace) << "both sub-filters run in place";
  }
  const auto& base = *film->base;
  EXPECT_EQ(base.get_name(), "Base Filter");
  ASSERT_EQ(base.get_items().size(), 3u);
  EXPECT_EQ(base.get_items()[0]->kernel, base.ca_reduction);
  EXPECT_EQ(base.get_items()[1]->kernel, base.white_balance);
  EXPECT_EQ(base.get_items()[2]->kernel, base.halation);
  // CA reduction is off by default; the mask switches the input on; halation is on.
  EXPECT_FALSE(base.get_items()[0]->enabled);
  EXPECT_TRUE(base.get_items()[1]->enabled);
  EXPECT_TRUE(base.get_items()[2]->enabled);
  EXPECT_EQ(film->post->get_name(), "Post Filter");
  // This mask has no output section, so Post holds no items and has no output_blend kernel.
  EXPECT_TRUE(film->post->get_items().empty()) << "no output section with this mask";
  EXPECT_FALSE(film->post->output_blend);
  film->post->set_blend_source(nullptr);  // no blend kernel: nothing happens
}

// One Film is reused for all eight combinations, so the test checks that update rewrites the flags
// of existing items. Bit 0 is CA reduction, bit 1 the input section, bit 2 halation; for example,
// bits 5 turns CA reduction and halation on and input off.
TEST_F(Chain, EachItemFollowsItsEnabledFlagAtEveryUpdate) {
  const auto film = make_film(plugin_state());
  for (int bits = 0; bits < 8; ++bits) {
    State state = plugin_state();
    state.input.ca_reduction.enabled = (bits & 1) != 0;
    state.input.enabled = (bits & 2) != 0;
    state.halation_options.enabled = (bits & 4) != 0;
    // A different opacity in each round shows that the halation kernel's State copy was refreshed,
    // not left over from the round before.
    state.halation_options.opacity.value = static_cast<float>(bits);
    film->base->update(state);
    const auto& items = film->base->get_items();
    EXPECT_EQ(items[0]->enabled, (bits & 1) != 0) << bits;
    EXPECT_EQ(items[1]->enabled, (bits & 2) != 0) << bits;
    EXPECT_EQ(items[2]->enabled, (bits & 4) != 0) << bits;
    // The kernels' State copies follow every update.
    EXPECT_EQ(film->base->halation->get_state().halation_options.opacity.value, static_cast<float>(bits));
    EXPECT_EQ(film->base->white_balance->get_state().input.enabled, (bits & 2) != 0);
    EXPECT_EQ(film->base->ca_reduction->get_state().input.ca_reduction.enabled, (bits & 1) != 0);
  }
}

// Each case gives a mask and which of the three base kernels must exist for it.
TEST_F(Chain, IncludeFlagsDecideWhichKernelsExist) {
  struct Case {
    std::uint32_t mask;
    bool ca, wb, halation;
  };
  for (const Case c : {Case{0x1, false, true, false}, Case{0x200, false, false, true}, Case{0x205, true, true, true},
                       Case{0xa05, true, true, false} /* halation with bloom runs in their mixer */,
                       Case{0x0, false, false, false}}) {
    const auto film = make_film(apply_feature_mask(State{}, c.mask));
    const auto& base = *film->base;
    EXPECT_EQ(base.ca_reduction != nullptr, c.ca) << std::hex << c.mask;
    EXPECT_EQ(base.white_balance != nullptr, c.wb) << std::hex << c.mask;
    EXPECT_EQ(base.halation != nullptr, c.halation) << std::hex << c.mask;
    const bool mixer = base.halation_bloom_mixer != nullptr;
    // Each existing kernel and the mixer add exactly one item, so with mask 0x0 the list has only
    // the mixer's item, if a mixer exists. The size_t cast makes the bool sum a count.
    EXPECT_EQ(base.get_items().size(), std::size_t(c.ca) + c.wb + c.halation + mixer) << std::hex << c.mask;
  }
}

// CA reduction is already off in plugin_state, so with input and halation off every base item is
// disabled and Post is empty. The destination must then equal the source texel for texel.
TEST_F(Chain, EverythingOffGivesAnExactCopy) {
  State state = plugin_state();
  state.input.enabled = false;
  state.halation_options.enabled = false;
  const Image src = random_image(24, 16, 201, -0.5f, 2.0f);
  const auto destination = blank(24, 16);
  make_film(state)->process(upload(src), destination, false);
  expect_equal(download(destination), src, "all items off");
}

TEST_F(Chain, FilmRunsTheKernelsInOrderIntoTheDestination) {
  State state = plugin_state();
  state.input.ca_reduction.enabled = true;
  state.input.wb.temperature.value = 40.0f;
  // basic_size equal to the 24-line height keeps both effects at full frame size, so the hand-run
  // kernels below see the same working frames.
  state.halation_options.basic_size = 24.0f;
  state.input.ca_reduction.basic_size = 24.0f;
  Image src = random_image(36, 24, 211, 0.0f, 0.6f);
  // A bright 6x4 block gives the effects something above their thresholds to act on.
  for (int y = 8; y < 12; ++y)
    for (int x = 14; x < 20; ++x) src.at(x, y) = {1.0f, 0.9f, 0.8f, 1.0f};

  const auto destination = blank(36, 24);
  make_film(state)->process(upload(src), destination, false);
  const Image got = download(destination);

  // The same kernels, one after the other.
  const auto a = blank(36, 24), b = blank(36, 24), c = blank(36, 24);
  // Intermediate textures a and b carry each kernel's output into the next one. Equality with the
  // Film shows that the chain passes results on in this order and adds nothing of its own.
  CAReductionKernel(Queue::get(), state, nullptr, nullptr).process(upload(src), a);
  WBKernel(Queue::get(), state, nullptr, nullptr).process(a, b);
  HalationKernel(Queue::get(), state, nullptr, nullptr).process(b, c);
  expect_equal(got, download(c), "chain against the kernels run by hand");
  // Alpha must come through the whole chain unchanged at every texel.
  for (std::size_t i = 0; i < src.texels.size(); ++i) ASSERT_EQ(got.texels[i].a, src.texels[i].a);
}

// With nothing enabled in Post, Base writes the destination itself: no scratch frame, and the
// same texels as the run through the scratch frame and Post's copy.
TEST_F(Chain, WithPostIdleBaseWritesTheDestinationDirectly) {
  State state = plugin_state();
  state.halation_options.basic_size = 16.0f;
  const Image src = random_image(24, 16, 221, 0.0f, 1.4f);
  const auto direct = blank(24, 16), through = blank(24, 16);
  const auto film = make_film(state);
  // Only this Film caches textures; the reference Film below keeps its default.
  film->cache_textures = true;
  film->process(upload(src), direct, false);
  // The destination has the source's description and Post is idle, so no scratch frame is
  // allocated.
  EXPECT_FALSE(film->get_ping()) << "no scratch frame";
  EXPECT_EQ(film->base->get_destination(), direct);

  const auto generic = make_film(state);
  generic->set_source(upload(src));
  generic->set_destination(through);
  // The qualified call runs Filter's own process on the textures bound above, which takes the
  // route through the scratch frame and Post's copy.
  generic->Filter::process(false);
  expect_equal(download(direct), download(through), "direct against through the scratch frame");

  // Different descriptions still go through the scratch frame and the closing copy.
  const auto larger = blank(48, 32);
  // A destination of twice the size no longer matches the source, so the same Film now allocates
  // the scratch frame.
  film->process(upload(src), larger, false);
  EXPECT_TRUE(film->get_ping());
}

TEST_F(Chain, OutputBlendReceivesTheUnprocessedFrame) {
  // With the output section the Post chain mixes back the Film's own source.
  State state = apply_feature_mask(State{}, 0x605 | 0x10000);
  state.halation_options.enabled = true;
  state.input.wb.temperature.value = 80.0f;
  // UI opacity 0 blends fully back to the source, so the destination must equal it exactly.
  state.output.opacity.value = 0.0f;
  const auto film = make_film(state);
  ASSERT_TRUE(film->post->output_blend);
  ASSERT_EQ(film->post->get_items().size(), 1u);
  const Image src = random_image(20, 12, 221);
  const auto source = upload(src);
  const auto destination = blank(20, 12);
  film->process(source, destination, false);
  // Pointer equality: the blend kernel receives the very texture passed to process.
  EXPECT_EQ(film->post->output_blend->get_blend_source(), source);
  expect_equal(download(destination), src, "opacity 0 gives the unprocessed frame");

  // Opacity 1: the processed frame, identical to the chain without the output section.
  State full = state;
  full.output.opacity.value = 100.0f;
  const auto with_output = blank(20, 12), without_output = blank(20, 12);
  make_film(full)->process(source, with_output, false);
  State no_output = full;
  // Removing the output section gives the reference for opacity 100, where the blend keeps only
  // the processed frame.
  no_output.output.include = false;
  make_film(no_output)->process(source, without_output, false);
  expect_equal(download(with_output), download(without_output), "opacity 1");
}

// All items are off and the destination is 32x20 for a 16x10 source. The Film resamples, and
// pass(src, 32, 20) computes the expected texels.
TEST_F(Chain, DifferentSizedDestinationIsResampled) {
  const Image src = random_image(16, 10, 231);
  State state = plugin_state();
  state.input.enabled = false;
  state.halation_options.enabled = false;
  const auto destination = blank(32, 20);
  make_film(state)->process(upload(src), destination, false);
  expect_near(download(destination), pass(src, 32, 20), 1e-5f, 0.0f);
}

}  // namespace
}  // namespace vorantel
