// Film and print-media profiles on the OpenCL device: derive() and the LUT slots, the kernel on
// small 3D LUTs against its CPU reference (uniform LUTs make the ISO, compression and paper steps
// exact), and the two kernels as the chain uses them: the records they bind, the copy without a
// profile, the print media without compression after a refresh, the standard invariants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "FilmLookReference.h"
#include "LutFixtures.h"
#include "vorantel/State.h"
#include "vorantel/framework/FilmBaseProfileKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

TEST(FilmProfileDerived, MixingOpacityAndSliders) {
  State::FilmProfile record;
  // exp(-0.5 (2 iso)^2): 1 at 0 (the normal LUT alone), e^-0.5 at +-0.5, practically 0 at 2.
  for (auto [iso, mixing] : {std::pair{0.0f, 1.0f}, std::pair{-0.5f, 0.60653066f}, std::pair{0.5f, 0.60653066f},
                             std::pair{2.0f, 3.3546263e-4f}}) {
    record.iso_index = iso;
    const auto d = FilmBaseProfileKernel::derive(record);
    EXPECT_NEAR(d.mixing_opacity, mixing, 1e-7f) << iso;
    EXPECT_EQ(d.iso_index, iso);
  }
  // Slider values are percentages that derive divides by 100, so 40 becomes 0.4 and 25 becomes
  // 0.25. The two flags pass through unchanged.
  record.opacity.value = 40.0f;
  record.compression_impact.value = 25.0f;
  record.compensate_paper = true;
  record.compression_enabled = false;
  const auto d = FilmBaseProfileKernel::derive(record);
  EXPECT_FLOAT_EQ(d.opacity, 0.4f);
  EXPECT_FLOAT_EQ(d.compression_impact, 0.25f);
  EXPECT_TRUE(d.compensate_paper);
  EXPECT_FALSE(d.compression_enabled);
}

TEST(FilmProfileDerived, MissingLutSlots) {
  // A missing slot gets the normal LUT, else the first present; no LUT at all is no profile. Only
  // the addresses are compared, so any non-null pointer stands for a texture.
  const auto t = [](std::uintptr_t n) {
    // The aliasing constructor with an empty owner gives a pointer that owns nothing, so the
    // made-up address is never deleted or dereferenced here.
    return std::shared_ptr<TextureHolder>(std::shared_ptr<void>(), reinterpret_cast<TextureHolder*>(n));
  };
  const auto a = t(0x10), b = t(0x20), c = t(0x30);
  using L = FilmBaseProfileKernel::Luts;
  struct Case {
    L in, out;
  };
  // Slots are ordered under, normal, over. For example, {a, null, c} has no normal LUT, so the
  // first present one, a, fills the gap. {a, b, null} gives over the normal LUT b.
  const Case cases[] = {{{a, b, c}, {a, b, c}}, {{nullptr, b, nullptr}, {b, b, b}}, {{a, nullptr, c}, {a, a, c}},
                        {{nullptr, nullptr, c}, {c, c, c}}, {{a, b, nullptr}, {a, b, b}}};
  for (const Case& k : cases) {
    const auto resolved = FilmBaseProfileKernel::resolve_luts(k.in);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, k.out);
  }
  // With all three slots empty there is no LUT to fall back on, so resolution yields no value.
  EXPECT_FALSE(FilmBaseProfileKernel::resolve_luts({}).has_value());
}

// This converts kernel-unit arguments back to slider percentages, so the expectations go through
// the same derive as the kernel. For example, opacity 0.7 is stored as 70 and derived back to 0.7.
FilmBaseProfileKernel::Derived derived(const ProfileArgs& p) {
  State::FilmProfile record;
  record.opacity.value = p.opacity * 100.0f;
  record.iso_index = p.iso_index;
  record.compression_enabled = p.compression;
  record.compression_impact.value = p.impact * 100.0f;
  record.compensate_paper = p.paper;
  return FilmBaseProfileKernel::derive(record);
}

TEST_F(EffectKernels, FilmProfileAgainstItsReference) {
  // Two-entry constant LUTs return their value for every lookup, so ISO mixing, compression and
  // paper can be checked without interpolation error. The curved LUTs of 5, 9 and 3 entries then
  // test lookups at different sizes.
  const Lut uniform_under = Lut::constant(2, 0.2f), uniform_normal = Lut::constant(2, 0.5f),
            uniform_over = Lut::constant(2, 0.8f);
  const Lut curve_under(5, [](float r, float g, float b) { return Rgba{r * 0.8f, g * g, b * 0.5f, 1}; });
  const Lut curve_normal(9, [](float r, float g, float b) { return Rgba{r, std::sqrt(g), 1 - b, 1}; });
  // The red channel is clamped to 1, but b + 0.1 reaches 1.1 at b = 1, so the over LUT holds a
  // value above 1.
  const Lut curve_over(3, [](float r, float g, float b) { return Rgba{std::min(1.0f, r * 1.3f), g, b + 0.1f, 1}; });
  struct LutSet {
    const Lut *under, *normal, *over;
  };
  // ISO 0, +-0.5 and +-2; compression on and off; paper on (cubic and clamp) and off; opacity 0.
  const ProfileArgs cases[] = {
      {1.0f, 0.0f, false, 1.0f, false}, {1.0f, -0.5f, false, 1.0f, false}, {1.0f, 0.5f, false, 1.0f, false},
      {1.0f, -2.0f, true, 1.0f, false}, {1.0f, 2.0f, false, 1.0f, true},   {0.7f, 0.3f, true, 0.6f, true},
      {0.0f, 0.5f, true, 1.0f, true},   {0.0f, 0.0f, false, 1.0f, false},
  };
  const Image src = wide_frame(13, 9, 261);
  for (const LutSet& set : {LutSet{&uniform_under, &uniform_normal, &uniform_over},
                            LutSet{&curve_under, &curve_normal, &curve_over}}) {
    // The LUTs are uploaded once per set and shared by every case and destination size.
    const FilmBaseProfileKernel::Luts luts{set.under->upload(), set.normal->upload(), set.over->upload()};
    for (const ProfileArgs& p : cases) {
      for (Size s : destination_sizes) {
        const auto destination = blank(s.w, s.h);
        run("kernel_vorantel_film_profile", upload(src), destination,
            [&](CommandEncoder& e) { FilmBaseProfileKernel::bind_profile(e, derived(p), luts); });
        const Image got = download(destination);
        // Finiteness is checked on its own before the tolerance comparison, for every case
        // including opacity 0.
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
  // With uniform LUTs, ISO -0.5 moves the normal colour 0.3935 of the way to the under one.
  const Rgba want = film_profile_ref({0.3f, 0.3f, 0.3f, 1}, uniform_under, uniform_normal, uniform_over,
                                     {1.0f, -0.5f, false, 1.0f, false});
  // The normal colour keeps weight exp(-0.5) = 0.60653, so it moves 0.39347 of the way to the
  // under colour. That is 0.5 - 0.3 × 0.39347 = 0.38196.
  EXPECT_NEAR(want.r, 0.5f - 0.3f * 0.39347f, 1e-5f);
}

TEST_F(EffectKernels, ProfileKernelsWithoutAProfileCopy) {
  const Image src = wide_frame(15, 11, 311);
  State state;
  state.film.iso_index = 1.0f;
  // Neither kernel gets LUTs and the State refers to no profile file, so both must return the
  // source unchanged. The non-zero ISO does not change that.
  FilmProfileKernel film(Queue::get(), state, nullptr, nullptr);
  FilmPrintProfileKernel media(Queue::get(), state, nullptr, nullptr);
  expect_equal(run_effect_kernel(film, src, 15, 11), src, "film profile");
  expect_equal(run_effect_kernel(media, src, 15, 11), src, "print-media profile");
  // At a smaller 8×5 destination the copy must match pass(), the plain resampling, within 1e-6.
  expect_near(run_effect_kernel(film, src, 8, 5), pass(src, 8, 5), 1e-6f, 0.0f, "the pass kernel's resampling");
}

TEST_F(EffectKernels, ProfileKernelsBindTheirRecords) {
  State state;
  state.film.iso_index = -0.5f;
  state.film.compression_enabled = true;
  state.print_options.print_media.compression_enabled = true;
  state.print_options.print_media.compensate_paper = true;
  state.print_options.print_media.iso_index = 0.5f;
  state.input.space.id = "camera stream";

  // The print-media kernel takes its record from print_options.print_media, and the film kernel
  // takes its record from state.film.
  FilmPrintProfileKernel media(Queue::get(), state, nullptr, nullptr);
  EXPECT_TRUE(media.get_options().compression_enabled) << "constructed from the State as it is";
  media.set_state(state);
  // Only set_state drops compression for print media. The constructor keeps the record's true
  // value, as the line above shows.
  EXPECT_FALSE(media.get_options().compression_enabled) << "a refresh drops compression";
  EXPECT_TRUE(media.get_options().compensate_paper);
  EXPECT_EQ(media.get_options().iso_index, 0.5f);
  EXPECT_EQ(media.get_type(), 2);
  // The stream space id is taken from state.input.space.
  EXPECT_EQ(media.get_stream_space().id, "camera stream");

  FilmProfileKernel film(Queue::get(), state, nullptr, nullptr);
  film.set_state(state);
  EXPECT_TRUE(film.get_options().compression_enabled) << "the film keeps it";
  EXPECT_EQ(film.get_options().iso_index, -0.5f);
  EXPECT_EQ(film.get_type(), 2);

  // Profiles of two LUTs (normal and over): the under slot reads the normal LUT.
  const Lut normal(5, [](float r, float g, float b) { return Rgba{r, g * 0.5f, b, 1}; });
  const Lut over = Lut::constant(3, 0.8f);
  // The under slot is left empty on purpose. Resolution fills it with the normal LUT, which is why
  // the reference below gets normal twice.
  film.set_luts({nullptr, normal.upload(), over.upload()});
  media.set_luts({nullptr, normal.upload(), over.upload()});
  const Image src = wide_frame(13, 9, 321);
  // Film expectations come from state.film: ISO -0.5, compression on, paper off. Opacity and
  // impact are 1 from the defaults.
  expect_near(run_effect_kernel(film, src, 13, 9), map_sampled(src, 13, 9, [&](Rgba c) {
                return film_profile_ref(c, normal, normal, over, {1.0f, -0.5f, true, 1.0f, false});
              }),
              3e-5f, 2e-5f, "film, under slot filled with the normal LUT");
  // Print media runs at 7×5, so resampling is included. Its expectation has compression off after
  // the refresh, paper on and ISO 0.5.
  expect_near(run_effect_kernel(media, src, 7, 5), map_sampled(src, 7, 5, [&](Rgba c) {
                return film_profile_ref(c, normal, normal, over, {1.0f, 0.5f, false, 1.0f, true});
              }),
              3e-5f, 2e-5f, "print media without compression, paper on");
}

TEST_F(EffectKernels, FilmProfileStandardInvariants) {
  // The LUTs stay fixed while the State varies, and the reference reads the same State fields
  // through kernel_value, which gives the kernel's units.
  const Lut under = Lut::constant(2, 0.2f), normal = Lut::identity(9), over = Lut::constant(2, 0.8f);
  const FilmBaseProfileKernel::Luts luts{under.upload(), normal.upload(), over.upload()};
  const Effect effect{"film profile",
                      [&](const State& state, const Image& source) {
                        FilmProfileKernel kernel(Queue::get(), state, nullptr, nullptr);
                        kernel.set_luts(luts);
                        return run_effect_kernel(kernel, source, source.width, source.height);
                      },
                      texel_reference([&](const State& s, Rgba c) {
                        return film_profile_ref(c, under, normal, over,
                                                {s.film.opacity.kernel_value(), s.film.iso_index,
                                                 s.film.compression_enabled, s.film.compression_impact.kernel_value(),
                                                 s.film.compensate_paper});
                      }),
                      3e-5f, 2e-5f};
  State state;
  state.film.iso_index = -0.3f;
  // ISO -0.3 puts weight on the under LUT. Each paper setting is checked against the reference and
  // against the standard invariants.
  for (bool paper : {false, true}) {
    state.film.compensate_paper = paper;
    expect_matches_reference(effect, state);
    expect_standard_invariants(effect, state);
  }
}

// A profile file of uniform 8-bit items (a LUT entry of value v reads v / 256), registered in the
// State's reference.
void write_profile(const std::string& path, const std::vector<int>& greys) {
  // Items are appended in the order under, normal, over, one uniform PNG per grey. A two-item list
  // therefore has no over LUT.
  lut_fixtures::Packet packet = lut_fixtures::film_packet(0);
  for (int v : greys) {
    const double grey = v;
    packet.items.push_back(lut_fixtures::base64(lut_fixtures::uniform_png({grey, grey, grey})));
  }
  lut_fixtures::write_file(path, lut_fixtures::packet_text(packet));
}

void refer(State::FilmProfile& record, const std::string& path, const std::string& cache_dir) {
  // Both records get the same id and path, and test 526 shows that both kernels then share one
  // loaded profile.
  record.profile.set_id_and_path("film-1", path);
  record.profile.set_cache_dir(cache_dir);
  record.profile.is_exist = true;
}

TEST_F(EffectKernels, FilmProfilesFromAProfileFile) {
  // Under 51, normal 128, over 205: the ISO and compression steps give exact expectations.
  ProfileFolder folder;
  write_profile(folder / "film/three.mlut", {51, 128, 205});
  write_profile(folder / "film/two.mlut", {51, 128});
  State state;
  refer(state.film, folder / "film/three.mlut", folder / "cache");
  refer(state.print_options.print_media, folder / "film/three.mlut", folder / "cache");
  state.film.compression_enabled = false;
  state.film.iso_index = -0.5f;
  state.print_options.print_media.compression_enabled = true;
  state.print_options.print_media.iso_index = 2.0f;

  // These are the grey values read back, v / 256: 51 gives 0.19922, 128 gives 0.5, and 205 gives
  // 0.80078.
  const float under = 51.0f / 256.0f, normal = 0.5f, over = 205.0f / 256.0f;
  const auto uniform = [](float v) { return Lut::constant(2, v); };
  const Image src = wide_frame(11, 7, 331);
  // The reference puts side in both the under and the over slot. At a negative ISO it holds the
  // under LUT, at a positive ISO the over LUT.
  const auto expect_profile = [&](FilmBaseProfileKernel& kernel, const Lut& side, const ProfileArgs& p,
                                  const std::string& what) {
    // A null profile here means the file was not loaded. The output would then be a copy and the
    // comparison would mislead.
    ASSERT_NE(kernel.get_film_profile(), nullptr) << what;
    expect_near(run_effect_kernel(kernel, src, 11, 7),
                map_sampled(src, 11, 7, [&](Rgba c) { return film_profile_ref(c, side, uniform(normal), side, p); }),
                3e-5f, 2e-5f, what);
  };
  FilmProfileKernel film(Queue::get(), state, nullptr, nullptr);
  expect_profile(film, uniform(under), {1.0f, -0.5f, false, 1.0f, false}, "film, ISO -0.5");
  FilmPrintProfileKernel media(Queue::get(), state, nullptr, nullptr);
  // Print media as constructed keeps compression. ISO 2 gives the normal LUT a weight of only
  // 3.35e-4, so the result is almost entirely the over LUT.
  expect_profile(media, uniform(over), {1.0f, 2.0f, true, 1.0f, false}, "print media as constructed");
  media.set_state(state);
  EXPECT_EQ(media.get_film_profile(), film.get_film_profile()) << "one cache for both kernels";
  // After set_state the same print-media LUTs are used without compression, while ISO and paper
  // stay as they were.
  expect_profile(media, uniform(over), {1.0f, 2.0f, false, 1.0f, false}, "print media refreshed: no compression");

  // Two LUTs: the over slot takes the normal LUT.
  refer(state.film, folder / "film/two.mlut", folder / "cache");
  state.film.iso_index = 0.5f;
  film.set_state(state);
  // The stored over slot stays null. The normal LUT stands in only when the slots are resolved, so
  // the expected side is the normal grey.
  EXPECT_EQ(film.get_luts()[2], nullptr);
  expect_profile(film, uniform(normal), {1.0f, 0.5f, false, 1.0f, false}, "two LUTs, ISO 0.5");

  // A file that cannot be read: no profile, a copy.
  refer(state.film, folder / "film/missing.mlut", folder / "cache");
  film.set_state(state);
  // An unreadable path clears the profile instead of keeping the earlier one. The kernel then
  // returns its input exactly.
  EXPECT_EQ(film.get_film_profile(), nullptr);
  expect_equal(run_effect_kernel(film, src, 11, 7), src, "missing file");
}

}  // namespace
}  // namespace vorantel
