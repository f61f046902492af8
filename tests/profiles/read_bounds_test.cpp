// Every read of a profile database runs under the same bounds of bytes read and steps, whatever plan its
// indexes or statistics give: lookups by id, hash and position, the position of a profile, instance
// bindings and time keys, listings, and the camera storage's lookups. The databases here hold rows that
// share one chain of overflow pages, their indexes dropped: each read scans its table and, to reach a
// column after the long value, walks megabytes of pages a row. Each is refused at the bound, named.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <functional>
#include <string>

#include "OverflowChain.h"
#include "Support.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/camera/ProfileStorage.h"
#include "vorantel/platform/film/ProfileStorage.h"

namespace {

namespace camera = vorantel::platform::camera;
namespace film = vorantel::platform::film;
using profiles_test::film_profile;
using profiles_test::LogCapture;
using profiles_test::ScopedEnv;
using profiles_test::TempDir;

const std::string past_read_bound = "reads more than 1073741824 bytes of the database";

// A database file of the given page size, written by `write` through the storage that owns it, then
// changed by `sql` and left with `rows` rows of `table` sharing the chain of its one row's long value.
void build(const std::string& path, int page_size, const std::function<void()>& write, const std::string& sql,
           const std::string& table, int rows) {
  {
    SQLite::Database database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec("PRAGMA page_size = " + std::to_string(page_size) + "; VACUUM");
  }
  write();
  SQLite::Database(path, SQLite::OPEN_READWRITE).exec(sql + "; VACUUM");
  profiles_test::share_one_overflow_chain(path, table, rows);
}

// The storage's own columns, its indexes dropped, and rows at position 0 whose 4 MiB captions share one
// chain; they are not current (is_actual 2: SQLite reads the values 0 and 1 from the row's header alone,
// any other from the chain's end). An instance binding and a time key name profile "a".
void film_rows_sharing_a_chain(const TempDir& dir, int page_size, int rows) {
  build(
      dir / "film_profiles_1_3.db", page_size,
      [&] {
        film::ProfileStorage writer(dir.str(), false);
        ASSERT_FALSE(writer.update_profile(film_profile("a", 1), false));
        ASSERT_FALSE(writer.set_instance_profile(1, "a"));
        ASSERT_FALSE(writer.set_time_key(1, 1.0, "a"));
      },
      "DROP INDEX idx_profiles_table_id; DROP INDEX idx_profiles_table_ordered_index; DROP INDEX idx_profiles_table_hash; "
      "DROP INDEX idx_profiles_table_db_version; DROP INDEX idx_profiles_actual; "
      "UPDATE profiles SET caption = hex(zeroblob(2 << 20)), is_actual = 2, ordered_index = 0",
      "profiles", rows);
}

// The render's lookup of a profile by id, on a database that makes it walk past every row's caption, at
// 4 KiB pages: refused at the bound, named, with 400 rows (a 4.3 MB file).
TEST(ReadBounds, TheLookupOfRowsWhoseCaptionsShareAChainIsRefusedNamed) {
  ScopedEnv no_test_mode("VORANTEL_TEST_MODE_PROFILES", std::nullopt);
  TempDir dir;
  film_rows_sharing_a_chain(dir, 4096, 400);
  ASSERT_LT(std::filesystem::file_size(dir / "film_profiles_1_3.db"), 5u << 20);
  film::ProfileStorage storage(dir.str());
  LogCapture log;
  const auto lookup = storage.get_profile_by_id("a", -1);
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().value(), 400);
  EXPECT_EQ(lookup.error().message(), dir / "film_profiles_1_3.db" + ": its lookup " + past_read_bound);
  EXPECT_NE(log.text().find(" **** ProfileStorage[film_profiles_1_3.db] Error: " + lookup.error().message()), std::string::npos)
      << log.text();
}

// Each kind of read of the film storage on one such database (64 KiB pages: the bound is met in fewer
// pages), with what it answers: an error naming the bound, or its plain answer and the refusal in the log.
TEST(ReadBounds, EveryReadOfTheFilmStorageIsBounded) {
  ScopedEnv no_test_mode("VORANTEL_TEST_MODE_PROFILES", std::nullopt);
  TempDir dir;
  film_rows_sharing_a_chain(dir, 65536, 400);
  const std::string path = dir / "film_profiles_1_3.db";
  film::ProfileStorage storage(dir.str());
  const std::string lookup_refusal = path + ": its lookup " + past_read_bound;
  const std::string listing_refusal = path + ": its listing " + past_read_bound;
  const struct {
    const char* name;
    std::function<std::string()> read;  // the error's text, or what the read answered
    std::string answer;
    std::string logged;  // empty: nothing to look for in the log
  } cases[] = {
      {"by id", [&] { return storage.get_profile_by_id("a", -1).error().message(); }, lookup_refusal, lookup_refusal},
      {"by hash", [&] { return storage.get_profile_by_hash(vorantel::platform::profile_hash("a"), -1).error().message(); },
       lookup_refusal, lookup_refusal},
      {"by position", [&] { return storage.get_profile_by_index(0, -1).error().message(); }, lookup_refusal, lookup_refusal},
      {"position of a profile", [&] { return std::to_string(storage.get_profile_index(film_profile("a", 1))); }, "-1",
       lookup_refusal},
      {"instance binding", [&] { return storage.get_instance_profile(1).error().message(); }, lookup_refusal, ""},
      {"time key", [&] { return storage.get_time_key_profile(1, 1.0).error().message(); }, lookup_refusal, lookup_refusal},
      {"listing", [&] { return std::to_string(storage.list_profiles(-1).size()); }, "0", listing_refusal},
      {"ids", [&] { return std::to_string(storage.get_profiles(-1).size()); }, "0", listing_refusal},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(c.read(), c.answer) << c.name;
    if (!c.logged.empty()) {
      EXPECT_NE(log.text().find(" **** ProfileStorage[film_profiles_1_3.db] Error: " + c.logged), std::string::npos)
          << c.name << ": " << log.text();
    }
  }
}

// The camera storage's lookups by id and by format, on its own columns with its indexes dropped and
// unpublished rows (is_published 2) of the looked-up hash whose captions share one chain.
TEST(ReadBounds, TheCameraStoragesLookupsAreBounded) {
  ScopedEnv no_test_mode("VORANTEL_TEST_MODE_PROFILES", std::nullopt);
  TempDir dir;
  const std::string path = dir / "camera_profile_1_3.db";
  camera::Profile profile;
  profile.id = "x";
  profile.format_id = "fx";
  profile.is_video_enabled = true;
  build(
      path, 65536, [&] { ASSERT_FALSE(camera::ProfileStorage(dir.str(), false).update_profile(profile)); },
      "DROP INDEX idx_profile_id; DROP INDEX idx_profile_caption; DROP INDEX idx_profiles_table_hash; "
      "UPDATE profiles SET caption = hex(zeroblob(2 << 20)), is_published = 2",
      "profiles", 400);
  camera::ProfileStorage storage(dir.str(), true);
  const std::string refusal = path + ": its lookup " + past_read_bound;
  EXPECT_EQ(storage.get_profile_by_id("x", -1).error().message(), refusal);
  EXPECT_EQ(storage.get_profile_by_format("fx", -1).error().message(), refusal);
}

}  // namespace
