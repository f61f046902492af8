/*
 * Tests the print profile list as the plug-in builds and shares it. A reset fills a list with
 * three built-in entries, and each profile added from the database goes in before the last of
 * them. A refresh rebuilds the list from a ProfileStorage and also publishes it as the
 * process-wide list that print_profile_list() returns. The SharedPrintList fixture republishes the
 * built-ins after each of its tests, so a list published by one test never reaches the next.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FileOpens.h"
#include "PrintProfiles.h"
#include "ProfileRows.h"
#include "Support.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/print/ProfileStorage.h"

namespace {

using profiles_test::film_profile;
using profiles_test::ScopedEnv;
using profiles_test::TempDir;
using vorantel::ofx::PrintProfileEntry;
using vorantel::ofx::PrintProfileList;
using vorantel::platform::profile_hash;

// Collects the ids in list order, so one comparison checks both which entries there are and their
// order.
std::vector<std::string> ids(const PrintProfileList& list) {
  std::vector<std::string> result;
  for (const auto& entry : list) result.push_back(entry.id);
  return result;
}

// The ids a reset list holds, in order; a refresh that finds nothing gives the same list.
const std::vector<std::string> builtin_ids{"linear", "cineon:film-log", "kodak:endura-glossy:paper"};

TEST(PrintProfiles, BuiltInEntries) {
  // The list starts with one default entry, and the three ids asserted below show that the reset
  // replaces it rather than appending to it.
  PrintProfileList list{PrintProfileEntry{}};
  vorantel::ofx::reset_print_profile_list(list);
  // Expected flags for each built-in, in the same order as builtin_ids.
  struct Row {
    const char* caption;
    bool compensate_paper, normalize, cineon_print_space;
  };
  const Row rows[] = {{"Linear", false, true, false},
                      {"Cineon Film Log", true, false, true},
                      {"Kodak Endura Glossy Paper", false, false, false}};
  ASSERT_EQ(ids(list), builtin_ids);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const PrintProfileEntry& e = list[i];
    EXPECT_EQ(e.caption, rows[i].caption);
    EXPECT_EQ(e.hash, profile_hash(e.id));
    EXPECT_TRUE(e.path.empty());
    EXPECT_TRUE(e.is_builtin);
    EXPECT_FALSE(e.white_balance);
    EXPECT_EQ(e.compensate_paper, rows[i].compensate_paper) << e.id;
    EXPECT_EQ(e.normalize, rows[i].normalize) << e.id;
    EXPECT_EQ(e.cineon_print_space, rows[i].cineon_print_space) << e.id;
  }
  EXPECT_EQ(vorantel::ofx::linear_print_profile(), list[0]);
}

TEST(PrintProfiles, DatabaseProfilesGoBeforeTheLastEntry) {
  PrintProfileList list;
  // A list with no entries has no last entry to go before, so the profile becomes the only one.
  vorantel::ofx::add_print_profile(list, film_profile("solo", 1));
  EXPECT_EQ(ids(list), std::vector<std::string>{"solo"});

  vorantel::ofx::reset_print_profile_list(list);
  vorantel::ofx::add_print_profile(list, film_profile("p1", 1));
  vorantel::ofx::add_print_profile(list, film_profile("p2", 1));
  // Each added profile goes in before the last entry, so p1 and p2 keep the order they were added
  // in, between the Cineon and Kodak built-ins.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"linear", "cineon:film-log", "p1", "p2", "kodak:endura-glossy:paper"}));
  // Index 2 is p1 by the order checked just above.
  const PrintProfileEntry& p1 = list[2];
  EXPECT_EQ(p1.caption, "Caption p1");
  EXPECT_EQ(p1.path, "/LUTs/film/p1.mlut");
  EXPECT_EQ(p1.hash, profile_hash("p1"));
  EXPECT_FALSE(p1.is_builtin);
  EXPECT_TRUE(p1.compensate_paper);
  EXPECT_FALSE(p1.normalize);
  EXPECT_TRUE(p1.white_balance);
  EXPECT_FALSE(p1.cineon_print_space);
  // The decimal label and the stored 32 bits come from the same hash.
  EXPECT_EQ(static_cast<std::uint32_t>(p1.hash), static_cast<std::uint32_t>(profile_hash("p1")));
}

class SharedPrintList : public ::testing::Test {
 protected:
  // Refresh and publish change the process-wide list, so it is set back to the built-ins whatever
  // the test did.
  void TearDown() override {
    PrintProfileList builtins;
    vorantel::ofx::reset_print_profile_list(builtins);
    vorantel::ofx::publish_print_profile_list(builtins);
  }
  TempDir dir;
  ScopedEnv no_test_mode{"VORANTEL_TEST_MODE_PROFILES", std::nullopt};
};

TEST_F(SharedPrintList, RefreshFromTheStorage) {
  EXPECT_EQ(ids(vorantel::ofx::print_profile_list()), builtin_ids);
  {
    vorantel::platform::print::ProfileStorage empty(dir.str(), false);
    const auto refresh = vorantel::ofx::refresh_print_profile_list(empty);
    EXPECT_FALSE(refresh.found);
    EXPECT_EQ(ids(refresh.entries), builtin_ids);
  }
  vorantel::platform::print::ProfileStorage writer(dir.str(), false);
  // update_profile gives a false value on success. p2 is stored before p1, yet the refresh below
  // lists p1 first, so the entries are not in the order they were stored.
  ASSERT_FALSE(writer.update_profile(film_profile("p2", 1), false));
  ASSERT_FALSE(writer.update_profile(film_profile("p1", 1), false));
  vorantel::platform::print::ProfileStorage storage(dir.str(), true);
  const auto refresh = vorantel::ofx::refresh_print_profile_list(storage);
  EXPECT_TRUE(refresh.found);
  const std::vector<std::string> expected{"linear", "cineon:film-log", "p1", "p2", "kodak:endura-glossy:paper"};
  EXPECT_EQ(ids(refresh.entries), expected);
  // The refresh has also published its list.
  EXPECT_EQ(ids(vorantel::ofx::print_profile_list()), expected);

  // A storage that lists nothing keeps the last rebuild.
  vorantel::platform::print::ProfileStorage other(dir / "other", true);
  EXPECT_EQ(ids(vorantel::ofx::refresh_print_profile_list(other).entries), expected);
}

// The list of a thousand print profiles is read over one connection: each open checks the file again, and
// looking each profile up alone takes seconds for ten thousand.
TEST_F(SharedPrintList, ALongListOpensTheDatabaseOnce) {
  constexpr int count = 1000;
  // The writer only supplies the database path and is gone before the rows go in.
  const std::string path = [&] {
    vorantel::platform::print::ProfileStorage writer(dir.str(), false);
    return writer.get_db_path();
  }();
  std::vector<vorantel::platform::film::Profile> profiles;
  // Ids p1000 to p1999.
  for (int i = 0; i < count; ++i) profiles.push_back(film_profile("p" + std::to_string(1000 + i), 1));
  test_support::insert_profile_rows(path, profiles);
  vorantel::platform::print::ProfileStorage storage(dir.str(), true);
  // Counts the opens of the database file from here on, so only the refresh is measured.
  test_support::FileOpens opens(path);
  const auto refresh = vorantel::ofx::refresh_print_profile_list(storage);
  EXPECT_EQ(refresh.entries.size(), builtin_ids.size() + count);
  EXPECT_LE(opens.take(), 2) << "the file check and SQLite's own open";
}

TEST_F(SharedPrintList, ReadersNeverSeeAHalfWrittenList) {
  PrintProfileList small, large;
  vorantel::ofx::reset_print_profile_list(small);
  // large starts as a copy of small, and the 26 profiles "aa" to "zz" then go in before its last
  // entry, so the two lists differ in length and content.
  large = small;
  for (char c = 'a'; c <= 'z'; ++c) vorantel::ofx::add_print_profile(large, film_profile(std::string(2, c), 1));

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      // Writer 0 publishes large first and writer 1 small first, so the two keep publishing
      // different lists, 2000 times each.
      for (int i = 0; i < 2000; ++i) vorantel::ofx::publish_print_profile_list((i + w) % 2 ? small : large);
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!stop) {
        const PrintProfileList copy = vorantel::ofx::print_profile_list();
        // Any copy that equals neither whole list was read in the middle of a publish.
        if (copy != small && copy != large) ++torn;
      }
    });
  }
  // Threads 0 and 1 are the writers; stop is set only after both have finished, so the readers run
  // through the whole write phase.
  threads[0].join();
  threads[1].join();
  stop = true;
  threads[2].join();
  threads[3].join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
