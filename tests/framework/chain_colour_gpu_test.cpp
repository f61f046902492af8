// The colour side of the base chain (stream transforms, camera, print, normalize, film and
// print-media profiles, the Cineon print log, expand, colour head, saturation): which items exist
// for each section, in which order, which run after an update, what their State copies hold, and
// what the whole chain writes. The deliverables
// build none of these sections (feature mask 0x605); the States here come from
// apply_feature_mask with the colour bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FilmLookReference.h"
#include "vorantel/State.h"
#include "vorantel/framework/Film.h"
#include "vorantel/gpu/StreamLuts.h"

namespace vorantel {
namespace {

using namespace effect_test;
using Base = processor::Base;

// Builds a Film chain on the shared queue without textures; the tests read its base.
std::shared_ptr<processor::Film> make_film(const State& state) {
  return std::make_shared<processor::Film>(Queue::get(), state, nullptr, nullptr, false, "");
}

// Base's items as (member name, enabled), in run order.
using Items = std::vector<std::pair<std::string, bool>>;

// Maps each item's kernel back to the Base member holding it, by pointer. Null members are skipped
// so empty slots never match, and an item matching no member is named "?".
Items items_of(const Base& base) {
  const std::pair<const char*, std::shared_ptr<Kernel>> members[] = {
      {"input_transform", base.input_transform}, {"output_transform", base.output_transform},
      {"cineon_transform", base.cineon_transform},
      {"camera_exposure", base.camera_exposure}, {"camera_profile", base.camera_profile},
      {"ca_reduction", base.ca_reduction},       {"white_balance", base.white_balance},
      {"halation", base.halation},               {"film_print", base.film_print},
      {"film_normalize", base.film_normalize},   {"film_profile", base.film_profile},
      {"print_profile", base.print_profile},     {"film_expand", base.film_expand},
      {"color_head", base.color_head},           {"film_saturation", base.film_saturation},
  };
  Items items;
  for (const auto& item : base.get_items()) {
    std::string name = "?";
    for (const auto& [member, kernel] : members)
      if (kernel && kernel == item->kernel) name = member;
    items.emplace_back(name, item->enabled);
  }
  return items;
}

std::string text(const Items& items) {
  std::string out;
  // Joins name and flag ("+ " on, "- " off) into one string, so order, presence and flags are
  // compared at once and a mismatch prints readably.
  for (const auto& [name, on] : items) out += name + (on ? "+ " : "- ");
  return out;
}

// Applies the mask to a default State and then the optional change; an empty function is skipped.
State masked(std::uint32_t mask, const std::function<void(State&)>& change = {}) {
  State state = apply_feature_mask(State{}, mask);
  if (change) change(state);
  return state;
}

// The feature bits used below; 0x605 is the deliverables' mask that builds none of these sections.
constexpr std::uint32_t input = 0x1, camera = 0x2, film = 0x8, expand = 0x10, print = 0x20, media = 0x40,
                        head = 0x80, breath = 0x4000;

TEST_F(EffectKernels, ColourSideItemsInRunOrderWithTheirFlags) {
  struct Case {
    const char* what;
    State state;
    Items items;
  };
  const auto camera_stream = [](State& s) { s.input.space.type = VRTL_Camera; };
  // Each expected list is the full chain in run order. A member that is not listed is not built at
  // all, as ca_reduction and halation are with only the input and camera bits.
  const Case cases[] = {
      {"camera off unless the stream is a camera's", masked(input | camera),
       {{"input_transform", true},
        {"camera_exposure", false},
        {"camera_profile", false},
        {"white_balance", true},
        {"output_transform", true}}},
      {"camera stream", masked(input | camera, camera_stream),
       {{"input_transform", true},
        {"camera_exposure", true},
        {"camera_profile", true},
        {"white_balance", true},
        {"output_transform", true}}},
      {"stream spaces inactive", masked(input | camera, [](State& s) {
         // With both stream spaces inactive, the two transforms stay in the chain but switch off;
         // white balance stays on.
         s.input.space_active = false;
         s.output.space_active = false;
       }),
       {{"input_transform", false},
        {"camera_exposure", false},
        {"camera_profile", false},
        {"white_balance", true},
        {"output_transform", false}}},
      {"no effect on: the stream transforms rest", masked(input | camera, [](State& s) {
         // With print, film and expand off, the stream transforms rest even though their spaces
         // are active.
         s.print_options.enabled = false;
         s.film.enabled = false;
         s.expand.enabled = false;
       }),
       {{"input_transform", false},
        {"camera_exposure", false},
        {"camera_profile", false},
        {"white_balance", true},
        {"output_transform", false}}},
      {"camera stream, camera disabled",
       masked(input | camera,
              [&](State& s) {
                camera_stream(s);
                // A disabled camera leaves both camera items built and off.
                s.input.camera.enabled = false;
              }),
       {{"input_transform", true},
        {"camera_exposure", false},
        {"camera_profile", false},
        {"white_balance", true},
        {"output_transform", true}}},
      {"camera without the input section", masked(camera, camera_stream), {}},
      {"film: normalize before the profile", masked(film), {{"film_normalize", true}, {"film_profile", true}}},
      {"film without normalize", masked(film, [](State& s) { s.film.profile.normalize = false; }),
       {{"film_normalize", false}, {"film_profile", true}}},
      {"film disabled", masked(film, [](State& s) { s.film.enabled = false; }),
       {{"film_normalize", false}, {"film_profile", false}}},
      {"expand", masked(expand), {{"film_expand", true}}},
      {"expand disabled", masked(expand, [](State& s) { s.expand.enabled = false; }), {{"film_expand", false}}},
      {"print", masked(print), {{"film_print", true}, {"film_saturation", true}}},
      {"print disabled", masked(print, [](State& s) { s.print_options.enabled = false; }),
       {{"film_print", false}, {"film_saturation", false}}},
      {"print media without a profile: the Cineon log is made and off", masked(print | media),
       {{"film_print", true}, {"print_profile", false}, {"cineon_transform", false}, {"film_saturation", true}}},
      {"print media with a profile in the Cineon log", masked(print | media, [](State& s) {
         // The media profile and the Cineon print space turn on print_profile and
         // cineon_transform. Without them, both are present and off.
         s.print_options.print_media.profile.is_exist = true;
         s.print_options.cineon_print_space = true;
       }),
       {{"film_print", true}, {"print_profile", true}, {"cineon_transform", true}, {"film_saturation", true}}},
      {"print media, print disabled", masked(print | media, [](State& s) {
         s.print_options.print_media.profile.is_exist = true;
         s.print_options.cineon_print_space = true;
         // Print off switches off the whole print group, media and Cineon log included.
         s.print_options.enabled = false;
       }),
       {{"film_print", false}, {"print_profile", false}, {"cineon_transform", false}, {"film_saturation", false}}},
      {"colour head", masked(head), {{"color_head", true}}},
      {"colour head disabled", masked(head, [](State& s) { s.print_options.color_head.enabled = false; }),
       {{"color_head", false}}},
      {"film breath alone switches print, colour head and saturation on", masked(breath, [](State& s) {
         s.print_options.enabled = false;
         s.print_options.color_head.enabled = false;
         // Film breath alone turns on print, colour head and saturation, overriding their own off
         // flags.
         s.film_breath.enabled = true;
       }),
       {{"film_print", true}, {"color_head", true}, {"film_saturation", true}}},
      {"film breath, everything off", masked(breath, [](State& s) {
         // The breath bit without film breath enabled leaves all three off.
         s.print_options.enabled = false;
         s.print_options.color_head.enabled = false;
       }),
       {{"film_print", false}, {"color_head", false}, {"film_saturation", false}}},
      {"every section", masked(0x605 | camera | film | expand | print | media | head | breath, [&](State& s) {
         // Every section: the media items stay off because no profile is flagged. The expected
         // order puts halation after white balance, normalize and profile after print, and the
         // output transform last.
         camera_stream(s);
         s.halation_options.enabled = true;
         s.input.ca_reduction.enabled = true;
       }),
       {{"input_transform", true},
        {"camera_exposure", true},
        {"camera_profile", true},
        {"ca_reduction", true},
        {"white_balance", true},
        {"halation", true},
        {"film_print", true},
        {"film_normalize", true},
        {"film_profile", true},
        {"print_profile", false},
        {"cineon_transform", false},
        {"film_expand", true},
        {"color_head", true},
        {"film_saturation", true},
        {"output_transform", true}}},
  };
  for (const Case& c : cases) {
    // A fresh chain for each case, so no case inherits another's flags.
    const auto chain = make_film(c.state);
    EXPECT_EQ(text(items_of(*chain->base)), text(c.items)) << c.what;
  }
}

TEST(ColourSide, EffectsActive) {
  // Any effect section on; the camera and white balance do not count.
  State off = masked(0);
  off.print_options.enabled = false;
  off.film.enabled = false;
  off.expand.enabled = false;
  // Input and camera are on, to show that they do not count as effects.
  off.input.enabled = true;
  off.input.camera.enabled = true;
  EXPECT_FALSE(Base::effects_active(off));
  const std::function<void(State&)> switches[] = {
      [](State& s) { s.vignette_options.enabled = true; }, [](State& s) { s.bloom_options.enabled = true; },
      [](State& s) { s.input.ca_reduction.enabled = true; }, [](State& s) { s.halation_options.enabled = true; },
      [](State& s) { s.print_options.enabled = true; },     [](State& s) { s.film_breath.enabled = true; },
      [](State& s) { s.grain_options.enabled = true; },     [](State& s) { s.film.enabled = true; },
      [](State& s) { s.expand.enabled = true; },
  };
  // Each switch alone, from the off State, must make effects_active true.
  for (const auto& on : switches) {
    State s = off;
    on(s);
    EXPECT_TRUE(Base::effects_active(s));
  }
}

TEST(ColourSide, CineonPrintLogSpaceIsMadeOnce) {
  const StreamSpace& space = Base::cineon_print_log_space();
  // Two calls return the same object, so the space is built once.
  EXPECT_EQ(&space, &Base::cineon_print_log_space());
  EXPECT_EQ(space.id, "cineon_print_log");
  EXPECT_EQ(space.name, "Cineon Film Log");
  EXPECT_EQ(space.type, VRTL_ColorSpace);
  EXPECT_FALSE(space.expandable);
  EXPECT_TRUE(space.transform_func.is_identity);
  // Both matrices must be exactly the 4x4 identity, compared with zero tolerance.
  EXPECT_TRUE(arma::approx_equal(space.transform_func.cs_forward_matrix, arma::fmat(arma::eye<arma::fmat>(4, 4)),
                                 "absdiff", 0.0f));
  EXPECT_TRUE(arma::approx_equal(space.transform_func.cs_inverse_matrix, arma::fmat(arma::eye<arma::fmat>(4, 4)),
                                 "absdiff", 0.0f));
  EXPECT_FALSE(space.transform_func.cs_params.gamma.enabled);
  EXPECT_FALSE(space.transform_func.cs_params.log.enabled);
  EXPECT_EQ(space.transform_func.cs_params.gamma.base, 0.0f);
  EXPECT_EQ(space.transform_func.cs_params.log.base, 0.0f);
  // The space works only through its LUT pair, the Cineon forward and inverse tables; the forward
  // table has 65 entries.
  EXPECT_FALSE(space.transform_lut.is_identity);
  EXPECT_EQ(space.transform_lut.forward, stream_luts::descriptor(stream_luts::Table::cineon_forward));
  EXPECT_EQ(space.transform_lut.inverse, stream_luts::descriptor(stream_luts::Table::cineon_inverse));
  EXPECT_EQ(space.transform_lut.forward.size, 65u);
}

TEST_F(EffectKernels, ColourSideStreamTransformsTakeTheirSpaces) {
  // Both stream transforms take the one input space: inverse into the working space, forward back
  // out. The Cineon transform is the inverse of the print log space.
  State state = masked(input | camera | print | media);
  state.input.space.id = "stream under test";
  const auto chain = make_film(state);
  const auto& base = *chain->base;
  EXPECT_EQ(base.input_transform->get_space().id, "stream under test");
  EXPECT_EQ(base.input_transform->get_direction(), VRTL_Inverse);
  EXPECT_EQ(base.output_transform->get_space().id, "stream under test");
  EXPECT_EQ(base.output_transform->get_direction(), VRTL_Forward);
  EXPECT_EQ(base.cineon_transform->get_space().id, "cineon_print_log");
  EXPECT_EQ(base.cineon_transform->get_direction(), VRTL_Inverse);
  for (const auto& t : {base.input_transform, base.output_transform, base.cineon_transform})
    EXPECT_EQ(t->get_impact(), 1.0f);
}

// Checks that update pushes the new State into each item's own copy, including the print profile
// nested in film_print.
TEST_F(EffectKernels, ColourSideStateCopiesFollowUpdates) {
  State state = masked(input | camera | film | print | media | head | expand, [](State& s) {
    s.input.space.type = VRTL_Camera;
    s.input.camera.exposure.compensation = 1.0f;
  });
  const auto chain = make_film(state);
  auto& base = *chain->base;
  EXPECT_EQ(base.camera_exposure->get_state().input.camera.exposure.compensation, 1.0f);

  // Several fields are changed at once so that each item's copy can be checked after one update.
  state.input.camera.exposure.compensation = 2.0f;
  state.print_options.exposure = 1.5f;
  state.print_options.saturation.value = 20.0f;
  state.print_options.color_head.cyan.value = 10.0f;
  state.expand.blacks.value = 5.0f;
  state.film.iso_index = -1.0f;
  state.print_options.print_media.iso_index = 0.5f;
  state.print_options.print_media.compression_enabled = true;
  base.update(state);
  EXPECT_EQ(base.camera_exposure->get_state().input.camera.exposure.compensation, 2.0f);
  EXPECT_EQ(base.camera_profile->get_state().input.camera.exposure.compensation, 2.0f);
  EXPECT_EQ(base.film_print->get_state().print_options.exposure, 1.5f);
  EXPECT_EQ(base.film_print->get_profile()->get_state().print_options.exposure, 1.5f);
  EXPECT_EQ(base.film_saturation->get_state().print_options.saturation.value, 20.0f);
  EXPECT_EQ(base.color_head->get_state().print_options.color_head.cyan.value, 10.0f);
  EXPECT_EQ(base.film_expand->get_state().expand.blacks.value, 5.0f);
  EXPECT_EQ(base.film_profile->get_options().iso_index, -1.0f);
  EXPECT_EQ(base.print_profile->get_options().iso_index, 0.5f);
  // compression_enabled is set in the State, yet the print profile's options keep it false.
  EXPECT_FALSE(base.print_profile->get_options().compression_enabled) << "the print media runs uncompressed";

  // Off the camera stream the camera kernels are switched off and keep the State they had.
  state.input.space.type = VRTL_ColorSpace;
  state.input.camera.exposure.compensation = 3.0f;
  // Off the camera stream, the camera items are not given the new State, so they still hold 2.0.
  base.update(state);
  EXPECT_EQ(base.camera_exposure->get_state().input.camera.exposure.compensation, 2.0f);
  EXPECT_EQ(base.camera_profile->get_state().input.camera.exposure.compensation, 2.0f);
  // Positions 1 and 2 follow input_transform at 0.
  EXPECT_EQ(items_of(base)[1], (std::pair<std::string, bool>{"camera_exposure", false}));
  EXPECT_EQ(items_of(base)[2], (std::pair<std::string, bool>{"camera_profile", false}));
}

TEST_F(EffectKernels, ColourSideOffLeavesAnExactCopy) {
  // Input and camera included, every effect and the white balance off: the frame passes untouched.
  const State state = masked(input | camera | film | expand | print | media | head, [](State& s) {
    // input.enabled off is what turns white balance off here, along with the input and camera
    // items.
    s.input.enabled = false;
    s.film.enabled = false;
    s.expand.enabled = false;
    s.print_options.enabled = false;
    s.print_options.color_head.enabled = false;
  });
  // Asserted first, so the copy below is checked only with every effect off.
  ASSERT_FALSE(Base::effects_active(state));
  const Image src = wide_frame(24, 16, 501);
  const auto destination = blank(24, 16);
  const auto chain = make_film(state);
  for (const auto& [name, on] : items_of(*chain->base)) EXPECT_FALSE(on) << name;
  chain->process(upload(src), destination, false);
  // Exact equality: with every item off, the chain must copy the frame unchanged.
  expect_equal(download(destination), src, "every colour item off");
}

// The chain's output must equal the same kernels run in sequence by hand, with the same State and
// LUTs.
TEST_F(EffectKernels, ColourSideChainEqualsItsKernelsRunByHand) {
  const State state = masked(input | camera | film | expand | print | media | head, [](State& s) {
    s.input.space.type = VRTL_Camera;
    s.print_options.print_media.profile.is_exist = true;  // no file behind it: the media pass copies
    s.print_options.cineon_print_space = true;
    s.input.camera.exposure.compensation = -0.5f;
    s.input.wb.temperature.value = 30.0f;
    s.print_options.exposure = 0.75f;
    s.print_options.tonal_contrast.value = 10.0f;
    s.print_options.saturation.value = 70.0f;
    s.print_options.color_head.magenta.value = 15.0f;
    s.expand.blacks.value = 4.0f;
    s.expand.whites.value = 95.0f;
    s.film.iso_index = 0.4f;
  });
  const Lut camera_lut(9, [](float r, float g, float b) { return Rgba{r * 0.9f, g, b * b, 1}; });
  const Lut film_lut(5, [](float r, float g, float b) { return Rgba{std::sqrt(r), g * 0.8f, b, 1}; });
  const auto camera_texture = camera_lut.upload(), film_texture = film_lut.upload();
  const Image src = random_image(21, 13, 511, 0.0f, 1.0f);

  const auto chain = make_film(state);
  chain->base->camera_profile->set_camera_lut(camera_texture);
  // Only the middle slot of the three LUTs is filled, on the chain and by hand alike.
  chain->base->film_profile->set_luts({nullptr, film_texture, nullptr});
  const auto destination = blank(21, 13);
  chain->process(upload(src), destination, false);

  // The same kernels, one after the other.
  const void* q = Queue::get();
  std::shared_ptr<TextureHolder> frame = upload(src);
  // Each kernel writes to a fresh blank texture, which then becomes the next kernel's input.
  const auto step = [&](Kernel& kernel) {
    const auto next = blank(21, 13);
    kernel.process(frame, next);
    frame = next;
  };
  StreamTransform to_working(q, nullptr, nullptr, state.input.space, VRTL_Inverse, 1.0f);
  StreamTransform to_stream(q, nullptr, nullptr, state.input.space, VRTL_Forward, 1.0f);
  CameraExposureComp exposure(q, state, nullptr, nullptr);
  CameraProfileKernel camera_profile(q, state, nullptr, nullptr);
  camera_profile.set_camera_lut(camera_texture);
  WBKernel white_balance(q, state, nullptr, nullptr);
  FilmPrintKernel print(q, state, nullptr, nullptr);
  // The normalize kernel is built without a State, as the only one taking a flag instead.
  FilmNormalizeKernel normalize(q, nullptr, nullptr, false);
  FilmProfileKernel film_profile(q, state, nullptr, nullptr);
  film_profile.set_luts({nullptr, film_texture, nullptr});
  FilmPrintProfileKernel print_profile(q, state, nullptr, nullptr);
  // The Cineon transform by hand takes the same shared print log space as the chain.
  StreamTransform cineon(q, nullptr, nullptr, Base::cineon_print_log_space(), VRTL_Inverse, 1.0f);
  FilmExpandKernel expand(q, state, nullptr, nullptr);
  ColorHeadKernel color_head(q, state, nullptr, nullptr);
  FilmSaturationKernel saturation(q, state, nullptr, nullptr);
  // The same order as the chain's run order for these sections. ca_reduction and halation are not
  // enabled here, and the media and Cineon items are on because the profile and print space are
  // flagged.
  for (Kernel* k : std::initializer_list<Kernel*>{&to_working, &exposure, &camera_profile, &white_balance, &print,
                                                   &normalize, &film_profile, &print_profile, &cineon, &expand,
                                                   &color_head, &saturation, &to_stream})
    step(*k);
  // Exact equality: the same kernels, inputs and order must give identical texels.
  expect_equal(download(destination), download(frame), "chain against the kernels run by hand");
}

}  // namespace
}  // namespace vorantel
