/*
 * Checks the process-wide host settings: the four setters and getters round-trip, host names are
 * normalized to a fixed fourteen-character form, and apply_host_load_settings sets the host flag
 * from name and major version while resetting the other three values. The fixture restores the
 * load-time values around each test so writes cannot leak between tests.
 */
#include "vorantel/HostSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace vorantel::ofx {
namespace {

// The settings are process-wide: restore the values they have before load.
class HostSettings : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    set_host_is_resolve(true);
    set_host_render_mode(0);
    set_extra_streams_enabled(false);
    set_stream_set(0);
  }
};

TEST_F(HostSettings, GettersReturnWhatSettersStore) {
  set_host_is_resolve(false);
  set_host_render_mode(7);
  set_extra_streams_enabled(true);
  set_stream_set(2);
  EXPECT_FALSE(host_is_resolve());
  EXPECT_EQ(host_render_mode(), 7);
  EXPECT_TRUE(extra_streams_enabled());
  EXPECT_EQ(stream_set(), 2);
}

TEST(HostName, LowerCasedAndCutOrPaddedToFourteen) {
  EXPECT_EQ(normalized_host_name("DaVinciResolve"), "davinciresolve");
  EXPECT_EQ(normalized_host_name("DaVinciResolveStudio"), "davinciresolve");
  // The length argument is needed because a string built from the literal alone would stop at the
  // first NUL and hold only four characters.
  EXPECT_EQ(normalized_host_name("Host"), std::string("host\0\0\0\0\0\0\0\0\0\0", 14));
  EXPECT_EQ(normalized_host_name(""), std::string(14, '\0'));
}

TEST_F(HostSettings, LoadStepByHostNameAndVersion) {
  const struct {
    const char* name;
    int major;
    bool before;
    bool expected;
  } cases[] = {
      {"DaVinciResolve", 15, true, false},
      {"DaVinciResolve", 16, false, true},
      {"davinciresolve", -1, true, false},
      {"DAVINCIRESOLVEX", 17, false, true},   // longer names are cut first
      {"DaVinciResolv", 17, false, false},    // shorter: another host, unchanged
      {"DaVinciResolv", 10, true, true},
      {"Other Host", 10, true, true},
      {"", 20, false, false},
  };
  // For names that normalize to the known fourteen characters, the flag becomes major >= 16: 15
  // and -1 give false, while 16 and 17 give true. Other names, including the thirteen-character
  // and empty ones, keep the flag as set before.
  for (const auto& c : cases) {
    set_host_is_resolve(c.before);
    set_host_render_mode(0);
    set_stream_set(3);
    set_extra_streams_enabled(true);
    apply_host_load_settings(c.name, c.major);
    EXPECT_EQ(host_is_resolve(), c.expected) << c.name << " " << c.major;
    EXPECT_EQ(host_render_mode(), 1000) << c.name;
    EXPECT_EQ(stream_set(), 0) << c.name;
    EXPECT_FALSE(extra_streams_enabled()) << c.name;
  }
}

}  // namespace
}  // namespace vorantel::ofx
