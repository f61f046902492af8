/*
 * Tests how film::ProfileStorage binds instances to profiles in its SQLite file: one profile per
 * instance, plus time keys that map a scaled time to a profile. Each fixture test starts with
 * profiles "one" and "two" stored through a writable storage, then calls the set, get and remove
 * methods. exec and count open film_profiles_1_3.db beside the storage, so a test can check rows
 * or change timestamps and data underneath it. Errors are compared by value and message: 502 for
 * not found, 400 for a stored profile that cannot be read, and 504 for writes to a read-only
 * storage.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "Support.h"
#include "vorantel/Utils.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/film/ProfileStorage.h"

namespace {

namespace film = vorantel::platform::film;
using profiles_test::film_profile;
using profiles_test::TempDir;

class InstanceBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    // A returned vorantel::Error tests false on success, so each ASSERT_FALSE here checks that the
    // write went through.
    ASSERT_FALSE(storage.update_profile(film_profile("one", 1), false));
    ASSERT_FALSE(storage.update_profile(film_profile("two", 1), false));
  }
  void exec(const std::string& sql) {
    // Opens the database file directly with read-write access, so a test can edit rows without
    // going through the storage and then see how it reacts.
    SQLite::Database database(dir / "film_profiles_1_3.db", SQLite::OPEN_READWRITE);
    database.exec(sql);
  }
  long long count(const std::string& sql) const { return profiles_test::count_rows(dir / "film_profiles_1_3.db", sql); }

  TempDir dir;
  film::ProfileStorage storage{dir.str(), false};
};

TEST(TimeKey, ScalesAndTruncates) {
  struct Case {
    double time;
    std::uint64_t key;
  };
  // time_key scales by 10000 and truncates. 2.50004 gives 25000.4, which becomes 25000, the same
  // key as 2.5. 1e-5 gives 0.1, which becomes 0. -0.5 gives -5000, which wraps when cast to the
  // unsigned key.
  const Case cases[] = {{2.5, 25000}, {2.50004, 25000}, {2.75, 27500}, {0.0, 0}, {1e-5, 0}, {-0.5, static_cast<std::uint64_t>(-5000)}};
  for (const Case& c : cases) EXPECT_EQ(film::time_key(c.time), c.key) << c.time;
}

TEST_F(InstanceBindings, InstanceProfileIsReplaced) {
  ASSERT_FALSE(storage.set_instance_profile(7, "one"));
  // count is used here to read the index of the first row bound to 7. The later check that it has
  // grown shows that rebinding writes a newer row and keeps one row per instance.
  const long long first_key = count("SELECT \"index\" FROM instance");
  ASSERT_FALSE(storage.set_instance_profile(7, "two"));
  ASSERT_FALSE(storage.set_instance_profile(8, "one"));
  EXPECT_EQ(count("SELECT count(*) FROM instance WHERE instance_id = 7"), 1);
  // Rebinding 7 to "two" leaves one row whose index is above the first one.
  EXPECT_GT(count("SELECT \"index\" FROM instance WHERE instance_id = 7"), first_key);
  EXPECT_EQ(static_cast<std::uint64_t>(count("SELECT hash FROM instance WHERE instance_id = 7")),
            vorantel::platform::profile_hash("two"));
  EXPECT_EQ(storage.get_instance_profile(7)->id, "two");
  EXPECT_EQ(storage.get_instance_profile(8)->id, "one");

  // Instance 9 was never bound, so the lookup returns the not-found error instead of a profile.
  const auto none = storage.get_instance_profile(9);
  EXPECT_EQ(none.error().value(), 502);
  EXPECT_EQ(none.error().message(), "Film profile has not been found...");

  // Removing 7 leaves the binding of 8 untouched.
  ASSERT_FALSE(storage.remove_instance(7));
  EXPECT_EQ(storage.get_instance_profile(7).error().value(), 502);
  EXPECT_TRUE(storage.get_instance_profile(8));
}

TEST_F(InstanceBindings, TimeKeysMatchByScaledTime) {
  ASSERT_FALSE(storage.set_time_key(3, 2.5, "one"));
  // 2.50004 and 2.5 share key 25000, so this replaces the earlier binding and one key remains.
  ASSERT_FALSE(storage.set_time_key(3, 2.50004, "two"));
  EXPECT_EQ(storage.get_time_keys(3).size(), 1u);
  ASSERT_FALSE(storage.set_time_key(3, 2.75, "one"));
  ASSERT_FALSE(storage.set_time_key(4, 2.5, "one"));

  const auto keys = storage.get_time_keys(3);
  ASSERT_EQ(keys.size(), 2u);
  // The keys are 25000 and 27500. The test checks their sum of 52500 so that it does not depend on
  // the order get_time_keys returns them in.
  EXPECT_EQ(keys[0].time + keys[1].time, 52500u);
  // 2.50001 truncates to key 25000, so it finds the binding last set to "two".
  EXPECT_EQ(storage.get_time_key_profile(3, 2.50001)->id, "two");
  EXPECT_EQ(storage.get_time_key_profile(3, 2.75)->id, "one");
  const auto missing = storage.get_time_key_profile(3, 1.0);
  EXPECT_EQ(missing.error().value(), 502);
  EXPECT_EQ(missing.error().message(), "Profile has not been found...");

  ASSERT_FALSE(storage.remove_time_keys(3));
  EXPECT_TRUE(storage.get_time_keys(3).empty());
  EXPECT_EQ(storage.get_time_keys(4).size(), 1u);
}

TEST_F(InstanceBindings, BoundProfileWithoutCurrentRowIsNotFound) {
  // Binding to a profile id that is not stored still succeeds; only the lookup reports it missing.
  ASSERT_FALSE(storage.set_instance_profile(1, "gone"));
  EXPECT_EQ(storage.get_instance_profile(1).error().message(), "Film profile has not been found...");
  ASSERT_FALSE(storage.set_time_key(1, 1.0, "one"));
  // The stored data of "one" is overwritten with bytes the storage cannot read, so resolving the
  // time key fails with 400 rather than 502.
  exec("UPDATE profiles SET data = x'c1' WHERE id = 'one'");
  EXPECT_EQ(storage.get_time_key_profile(1, 1.0).error().value(), 400);
}

TEST_F(InstanceBindings, OutdatedWhenANewerProfileArrives) {
  // With no instance row there is nothing to compare, so the instance counts as current.
  EXPECT_FALSE(storage.is_instance_outdated(5));  // no instance row
  ASSERT_FALSE(storage.set_instance_profile(5, "one"));
  ASSERT_FALSE(storage.set_time_key(5, 1.0, "two"));
  ASSERT_FALSE(storage.touch_instance(5));
  EXPECT_FALSE(storage.is_instance_outdated(5));

  // 100 seconds past now, so that "two" is surely the latest profile update.
  const long long later = static_cast<long long>(vorantel::platform::time_now()) + 100;
  exec("UPDATE profiles SET updated_at = " + std::to_string(later) + " WHERE id = 'two'");
  EXPECT_EQ(storage.last_update_time(), later);
  // The profile update is now later than the instance and time-key rows, so the instance is
  // outdated.
  EXPECT_TRUE(storage.is_instance_outdated(5));

  // Fresh instance row, stale time key.
  exec("UPDATE instance SET updated_at = " + std::to_string(later));
  // Raising only the instance row is not enough, because the time key still predates the profile
  // update.
  EXPECT_TRUE(storage.is_instance_outdated(5));
  exec("UPDATE time_keys SET updated_at = " + std::to_string(later));
  EXPECT_FALSE(storage.is_instance_outdated(5));
}

// On an empty catalogue, last_update_time must fall between two time_now readings taken around it.
// The outdated check and the time-key list must also stay empty.
TEST(InstanceBindingsEmpty, LastUpdateOfAnEmptyCatalogueIsNow) {
  TempDir dir;
  film::ProfileStorage storage(dir.str(), false);
  const auto before = vorantel::platform::time_now();
  const auto last = storage.last_update_time();
  EXPECT_GE(last, before);
  EXPECT_LE(last, vorantel::platform::time_now());
  EXPECT_FALSE(storage.is_instance_outdated(1));
  EXPECT_TRUE(storage.get_time_keys(1).empty());
}

TEST_F(InstanceBindings, ReadOnlyStorageRefusesWritesAndReads) {
  ASSERT_FALSE(storage.set_instance_profile(2, "one"));
  ASSERT_FALSE(storage.set_time_key(2, 0.5, "two"));
  // Built with one argument over the same directory. Unlike the fixture's storage, which passes
  // false, it refuses every write with 504 but still reads the bindings the fixture wrote.
  film::ProfileStorage read_only(dir.str());
  const vorantel::Error results[] = {read_only.set_instance_profile(2, "two"), read_only.set_time_key(2, 0.5, "one"),
                                     read_only.remove_instance(2), read_only.remove_time_keys(2),
                                     read_only.touch_instance(2)};
  for (const auto& result : results) {
    EXPECT_EQ(result.value(), 504);
    EXPECT_EQ(result.message(), "Profile db is read only");
  }
  EXPECT_EQ(read_only.get_instance_profile(2)->id, "one");
  EXPECT_EQ(read_only.get_time_key_profile(2, 0.5)->id, "two");
  EXPECT_EQ(read_only.get_time_keys(2).size(), 1u);
  EXPECT_FALSE(read_only.is_instance_outdated(2));
}

}  // namespace
