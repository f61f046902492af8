// Camera profile on the OpenCL device: the LUT kernel against its CPU reference, the copy without
// a profile, and the standard invariants with a LUT installed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FilmLookReference.h"
#include "LutFixtures.h"
#include "vorantel/State.h"
#include "vorantel/framework/CameraProfileKernel.h"

namespace vorantel {
namespace {

using namespace effect_test;

// A per-channel curve and a channel swap, of two and nine entries.
const Lut& curve_lut() {
  // A static LUT is built once and shared by every test here. Its alpha of 0.5 is never written,
  // since the kernel keeps the source alpha.
  static const Lut lut(9, [](float r, float g, float b) { return Rgba{r * r, std::sqrt(g), 1.0f - b, 0.5f}; });
  return lut;
}

TEST_F(EffectKernels, CameraProfileAgainstItsReference) {
  const Image src = wide_frame(13, 9, 401);
  // A two-entry channel rotation: the smallest table, where only the corner entries exist.
  const Lut swap(2, [](float r, float g, float b) { return Rgba{g, b, r, 1.0f}; });
  for (const Lut* lut : {&curve_lut(), &swap}) {
    const auto texture = lut->upload();
    for (Size s : destination_sizes) {
      const auto destination = blank(s.w, s.h);
      run("kernel_vorantel_camera_profile", upload(src), destination,
          [&](CommandEncoder& e) { CameraProfileKernel::bind_camera_profile(e, texture); });
      // The reference takes colour from the LUT and alpha from the source.
      expect_near(download(destination), map_sampled(src, s.w, s.h, [&](Rgba c) {
                    const Rgba l = lut->read(c);
                    return Rgba{l.r, l.g, l.b, c.a};
                  }),
                  2e-5f, 1e-5f, std::to_string(lut->n) + " entries, " + size_text(s));
    }
  }
}

TEST_F(EffectKernels, CameraProfileWithoutAProfileCopies) {
  const Image src = wide_frame(15, 11, 411);
  // The default State holds no profile, and source and destination are left null and given per
  // run.
  CameraProfileKernel camera(Queue::get(), State{}, nullptr, nullptr);
  EXPECT_EQ(camera.get_camera_lut(), nullptr) << "an unset reference has no profile";
  expect_equal(run_effect_kernel(camera, src, 15, 11), src, "same size");
  // At a different size the output must match the pass kernel's resampling rather than the source.
  expect_near(run_effect_kernel(camera, src, 8, 5), pass(src, 8, 5), 1e-6f, 0.0f, "the pass kernel's resampling");
  // set_state looks the profile up again and replaces what was there.
  camera.set_camera_lut(curve_lut().upload());
  // set_state with a profile-less State drops the LUT installed just before.
  camera.set_state(State{});
  EXPECT_EQ(camera.get_camera_lut(), nullptr);
}

TEST_F(EffectKernels, CameraProfileStandardInvariants) {
  // One upload is captured by reference. Each run builds a fresh kernel and installs this texture.
  const auto lut = curve_lut().upload();
  const Effect effect{"camera profile",
                      [&](const State& state, const Image& source) {
                        CameraProfileKernel kernel(Queue::get(), state, nullptr, nullptr);
                        kernel.set_camera_lut(lut);
                        return run_effect_kernel(kernel, source, source.width, source.height);
                      },
                      texel_reference([](const State&, Rgba c) {
                        const Rgba l = curve_lut().read(c);
                        return Rgba{l.r, l.g, l.b, c.a};
                      })};
  expect_matches_reference(effect, State{});
  expect_standard_invariants(effect, State{});
}

TEST_F(EffectKernels, CameraProfileFromAProfileFile) {
  // One uniform 8-bit item of 128: every texel reads 0.5.
  ProfileFolder folder;
  // The profile file is one packet holding a single base64-encoded uniform PNG item, written under
  // the temporary folder.
  lut_fixtures::Packet packet = lut_fixtures::film_packet(0);
  packet.attributes_array = "clutAttributes";
  packet.items.push_back(lut_fixtures::base64(lut_fixtures::uniform_png({128, 128, 128})));
  lut_fixtures::write_file(folder / "camera/grey.clut", lut_fixtures::packet_text(packet));
  State state;
  // The id, path and cache directory are set before construction, so the constructor finds the
  // profile.
  state.input.camera.profile.set_id_and_path("camera-1", folder / "camera/grey.clut");
  state.input.camera.profile.set_cache_dir(folder / "cache");

  CameraProfileKernel camera(Queue::get(), state, nullptr, nullptr);
  // Assertions, so the run below never meets a null profile or LUT.
  ASSERT_NE(camera.get_camera_profile(), nullptr);
  ASSERT_NE(camera.get_camera_lut(), nullptr);
  const Image src = wide_frame(9, 5, 421);
  expect_near(run_effect_kernel(camera, src, 9, 5),
              map_sampled(src, 9, 5, [](Rgba c) { return Rgba{0.5f, 0.5f, 0.5f, c.a}; }), 1e-6f, 0.0f,
              "uniform camera LUT");
  // The cache answers the refresh from memory.
  const auto profile = camera.get_camera_profile();
  // The same State again: the refreshed profile is the very same object, taken from the cache.
  camera.set_state(state);
  EXPECT_EQ(camera.get_camera_profile(), profile);
}

}  // namespace
}  // namespace vorantel
