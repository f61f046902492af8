/*
 * Tests State::write_profile_state, which writes the state as JSON with its film, print media and
 * camera profile references resolved against a user's container. The fixture points the user's
 * local folder at a fresh temporary directory, writes one profile of each kind there, then opens
 * the user the tests read through. Each test compares the written fields with hashes taken from
 * that user's folders, or checks the error code and that the stream stays empty.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <sstream>

#include "Support.h"
#include "vorantel/HashedStringRegistry.h"
#include "vorantel/State.h"
#include "vorantel/gpu/kernels/types.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/User.h"
#include "vorantel/platform/camera/ProfileStorage.h"
#include "vorantel/platform/film/ProfileStorage.h"
#include "vorantel/platform/print/ProfileStorage.h"

namespace {

using profiles_test::film_profile;
using profiles_test::ScopedEnv;
using profiles_test::TempDir;
using vorantel::State;
using vorantel::platform::User;

// A container with film profile "film-a", print profile "print-a" and camera profile "cam-a",
// written through writable storages and read back through the read-only ones the plug-in uses.
class ProfileState : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The writer lives in its own scope, so it is destroyed before the reading user is made.
      const User writer("state-test", 0);
      // update_profile returns an error that is false on success; ASSERT_FALSE ends SetUp at the
      // first failed write.
      ASSERT_FALSE(writer.get_film_profile_storage()->update_profile(film_profile("film-a", 1), false));
      auto print = film_profile("print-a", 1);
      print.local_path = "/LUTs/print/print-a.mlut";
      ASSERT_FALSE(writer.get_print_profile_storage()->update_profile(print, false));
      vorantel::platform::camera::Profile camera;
      camera.id = "cam-a";
      camera.caption = "Camera A";
      camera.vendor_id = "v";
      camera.model_id = "m";
      camera.format_id = "f";
      camera.is_published = true;
      camera.revision = 1;
      // This path is the one whose hash the camera test expects after resolving "cam-a".
      camera.local_path = "/LUTs/camera/cam-a.clut";
      ASSERT_FALSE(writer.get_camera_profile_storage()->update_profile(camera));
    }
    user = std::make_shared<User>("state-test", 12);
  }

  // EXPECT_FALSE does not stop the test, so a failed write still reaches the parse, which then
  // throws on the empty text.
  nlohmann::json write(const State& state) {
    std::ostringstream out;
    const auto error = state.write_profile_state(out, user);
    EXPECT_FALSE(error) << error.message();
    return nlohmann::json::parse(out.str());
  }

  static State with_film(const std::string& id) {
    State state;
    // The given path differs from the stored one, so a written path_hash equal to the stored
    // path's hash shows it was resolved from the storage, not copied.
    state.film.profile.set_id_and_path(id, "/elsewhere.mlut");
    return state;
  }

  TempDir dir;
  // Members initialize in declaration order: dir exists before its path is put into
  // VORANTEL_USER_LOCAL.
  ScopedEnv local{"VORANTEL_USER_LOCAL", dir.str()};
  ScopedEnv no_test_mode{"VORANTEL_TEST_MODE_PROFILES", std::nullopt};
  std::shared_ptr<User> user;
};

TEST_F(ProfileState, ResolvesTheFilmReferenceAndLeavesTheStateAlone) {
  struct Case {
    std::string id;
    bool exists;
  };
  for (const Case& c : {Case{"film-a", true}, Case{"unknown-film", false}, Case{"", false}}) {
    State state = with_film(c.id);
    // is_exist starts as the opposite of the expected answer, so the written value must have been
    // computed; comparing with the copy shows the state itself is unchanged.
    state.film.profile.is_exist = !c.exists;
    const State before = state;
    const auto document = write(state);
    EXPECT_EQ(state, before) << c.id;

    const auto& film = document.at("state").at("film").at("profile");
    EXPECT_EQ(film.at("is_exist"), c.exists) << c.id;
    EXPECT_EQ(film.at("id"), c.id);
    if (c.exists) {
      State::CLutFile resolved;
      resolved.set_id_and_path("film-a", "/LUTs/film/film-a.mlut");
      EXPECT_EQ(film.at("path_hash"), resolved.path_hash);
      EXPECT_EQ(film.at("cache_dir_hash"), vorantel::platform::profile_hash(user->get_film_lut_cache_folder()));
      EXPECT_EQ(film.at("storage_dir_hash"), vorantel::platform::profile_hash(user->get_container_dir()));
    }
  }
}

TEST_F(ProfileState, ResolvesThePrintMediaOnlyWhenPresent) {
  struct Case {
    std::string id;
    bool present;
    bool exists;
  };
  for (const Case& c : {Case{"print-a", true, true}, Case{"unknown-print", true, false}, Case{"print-a", false, false}}) {
    State state;
    auto& media = state.print_options.print_media.profile;
    media.set_id_and_path(c.id, "");
    // is_exist is the input here: with it false, "print-a" is not looked up and is written as not
    // existing.
    media.is_exist = c.present;
    const auto written = write(state).at("state").at("print_options").at("print_media").at("profile");
    EXPECT_EQ(written.at("is_exist"), c.exists) << c.id << c.present;
    const std::uint64_t cache_hash = vorantel::platform::profile_hash(user->get_print_lut_cache_folder());
    // The cache folder's hash is written only for a print profile that was found.
    EXPECT_EQ(written.at("cache_dir_hash") == cache_hash, c.exists) << c.id << c.present;
  }
}

TEST_F(ProfileState, CameraStreamNeedsItsProfile) {
  State state;
  state.input.space.type = VRTL_Camera;
  state.input.camera.profile.set_id_and_path("cam-a", "");
  const auto camera = write(state).at("state").at("input").at("camera").at("profile");
  State::CLutFile resolved;
  resolved.set_id_and_path("cam-a", "/LUTs/camera/cam-a.clut");
  EXPECT_EQ(camera.at("path_hash"), resolved.path_hash);
  EXPECT_EQ(camera.at("cache_dir_hash"), vorantel::platform::profile_hash(user->get_camera_lut_cache_folder()));

  // Missing: the lookup's error, and nothing reaches the stream.
  state.input.camera.profile.set_id_and_path("cam-missing", "");
  std::ostringstream out;
  const auto error = state.write_profile_state(out, user);
  // A camera input whose profile is missing fails with 502 before any byte is written.
  EXPECT_EQ(error.value(), 502);
  EXPECT_TRUE(out.str().empty());

  // Another stream ignores the camera reference.
  state.input.space.type = VRTL_ColorSpace;
  // With a colour-space input the missing camera id is not looked up, so write sees no error.
  EXPECT_NO_THROW(write(state));
}

TEST_F(ProfileState, FailuresOfTheStreamAndTheContainerAreReported) {
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  // A stream already in a bad state gives 400.
  EXPECT_EQ(State{}.write_profile_state(broken, user).value(), 400);
  std::ostringstream out;
  // A null user fails with this message and leaves the stream empty.
  EXPECT_EQ(State{}.write_profile_state(out, nullptr).message(), "user container error");
  EXPECT_TRUE(out.str().empty());
}

}  // namespace
