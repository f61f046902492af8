/*
 * Checks the SQLite-backed film and print profile storages from the outside: what a writable
 * storage stores or refuses, and what a read-only one lists and looks up. It also checks how both
 * behave on damaged, tampered, oversized, locked or missing databases. The FilmStorage fixture
 * gives each test a fresh temporary container with the test-mode variable unset. Its helpers write
 * rows through a writable storage, then alter or query the same file over plain SQLiteCpp
 * connections, so a test can build states a storage never writes before a fresh storage reads
 * them. Free helpers damage files, bound every connection's work, or hold the database lock from
 * another thread while a storage reads. Most tests are tables of cases run in a loop, each failure
 * tagged with its case.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "LutFixtures.h"
#include "OverflowChain.h"
#include "Support.h"
#include "vorantel/platform/LocalPath.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/film/ProfileStorage.h"

namespace {

namespace film = vorantel::platform::film;
namespace print = vorantel::platform::print;
using lut_fixtures::packet_text;
using profiles_test::film_profile;
using profiles_test::LogCapture;
using profiles_test::ScopedEnv;
using profiles_test::TempDir;

// Fixture for the TEST_F cases; its members are rebuilt for every test, so each test starts with
// an empty directory and no database file.
class FilmStorage : public ::testing::Test {
 protected:
  // The film storage's file inside the container; the print storage keeps its own file beside it,
  // as PrintStorageUsesItsOwnFile checks.
  std::string db() const { return dir / "film_profiles_1_3.db"; }

  // Writes the profiles through a writable storage; the rows come out current, published as
  // given, db_version 21.
  void write(const std::vector<film::Profile>& profiles) {
    // The second argument false opens the storage writable (the Storage table further down names
    // it read_only). update_profile returns an error that tests as false on success; an ASSERT
    // here ends only write, not the calling test, and reports the offending id.
    film::ProfileStorage storage(dir.str(), false);
    for (const auto& p : profiles) ASSERT_FALSE(storage.update_profile(p, false)) << p.id;
  }

  void exec(const std::string& sql) {
    // Opened without OPEN_CREATE, so the file must already exist; tests call exec only after write
    // has created the schema.
    SQLite::Database database(db(), SQLite::OPEN_READWRITE);
    database.exec(sql);
  }

  // Returns the query's first value as a number, so tests also use it for single column values
  // such as "index" or revision, not only for counts.
  long long count(const std::string& sql) const { return profiles_test::count_rows(db(), sql); }

  // The temporary container: dir.str() is what storages take, and dir / name builds a file path
  // inside it.
  TempDir dir;
  // Unsets the variable for the test's lifetime, so listings start outside test mode and leave
  // unpublished rows out.
  ScopedEnv no_test_mode{"VORANTEL_TEST_MODE_PROFILES", std::nullopt};
};

// Six rows, four of them each excluded by one flag: a is unpublished, c has video disabled, e is
// not current, f has db_version 0. With the mode off and bound -1 the listing is b, d, f, sorted
// by id though d was written first. Bound 21 drops f; test mode adds the unpublished a but never
// c; bound 22 drops every row, all stored at 21.
TEST_F(FilmStorage, ListingFiltersAndOrders) {
  write({film_profile("d", 1), film_profile("b", 1), film_profile("a", 1, false), film_profile("c", 1),
         film_profile("e", 1), film_profile("f", 1)});
  exec("UPDATE profiles SET is_video_enabled = 0 WHERE id = 'c'");
  exec("UPDATE profiles SET is_actual = 0 WHERE id = 'e'");
  exec("UPDATE profiles SET db_version = 0 WHERE id = 'f'");

  // One read-only storage serves every case while the environment changes around it, so the mode
  // is read at each call, not fixed at construction.
  film::ProfileStorage storage(dir.str());
  struct Case {
    bool test_mode;
    int bound;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {false, -1, {"b", "d", "f"}},
      {false, 21, {"b", "d"}},
      {true, -1, {"a", "b", "d", "f"}},
      {true, 22, {}},
  };
  for (const Case& c : cases) {
    // An empty value still turns test mode on: only the variable's presence counts, while nullopt
    // unsets it for this case.
    ScopedEnv mode("VORANTEL_TEST_MODE_PROFILES", c.test_mode ? std::optional<std::string>("") : std::nullopt);
    // get_profiles returns ids only and list_profiles whole profiles; both must give the same ids
    // in the same order for every case.
    EXPECT_EQ(storage.get_profiles(c.bound), c.ids) << c.test_mode << " " << c.bound;
    std::vector<std::string> listed;
    for (const film::Profile& p : storage.list_profiles(c.bound)) listed.push_back(p.id);
    EXPECT_EQ(listed, c.ids) << c.test_mode << " " << c.bound;
  }

  // Lookups ignore publication and the video flag, not the current flag.
  EXPECT_TRUE(storage.get_profile_by_id("a", -1));
  // The video flag that keeps c out of every listing does not hide it from a lookup by id.
  EXPECT_TRUE(storage.get_profile_by_id("c", -1));
  // e's is_actual of 0 makes the lookup fail with 502, the code a profile that is not found gets
  // in these tests.
  EXPECT_EQ(storage.get_profile_by_id("e", -1).error().value(), 502);
  // f is stored at db_version 0, so bound 21 excludes it and the lookup reports it as not found.
  EXPECT_EQ(storage.get_profile_by_id("f", 21).error().message(), "Film profile has not been found...");
}

// Writing revision 3 after revision 5 of the same id adds a second current row instead of
// replacing the first; revision 3 is also unpublished.
TEST_F(FilmStorage, HighestCurrentRevisionWins) {
  write({film_profile("k", 5, true), film_profile("k", 3, false)});
  EXPECT_EQ(count("SELECT count(*) FROM profiles WHERE id = 'k' AND is_actual = 1"), 2);

  film::ProfileStorage storage(dir.str());
  // With both rows current, lookup by id and by hash each pick the higher revision, 5.
  EXPECT_EQ(storage.get_profile_by_id("k", -1)->revision, 5);
  EXPECT_EQ(storage.get_profile_by_hash(vorantel::platform::profile_hash("k"), -1)->revision, 5);
  // Moving revision 5 to db_version 20 hides it from bound 21, which then answers revision 3,
  // while bound -1 ignores versions and still answers 5.
  exec("UPDATE profiles SET db_version = 20 WHERE revision = 5");
  EXPECT_EQ(storage.get_profile_by_id("k", 21)->revision, 3);
  EXPECT_EQ(storage.get_profile_by_id("k", -1)->revision, 5);
  // The listing answers for each listed row as the lookup of its id does (test mode lists both rows).
  ScopedEnv mode("VORANTEL_TEST_MODE_PROFILES", "");
  // Expected row count and reported revision per bound: bound -1 lists two rows, both as revision
  // 5; bound 21 lists one row, as revision 3.
  const struct {
    int bound;
    std::size_t rows;
    int revision;
  } listings[] = {{-1, 2, 5}, {21, 1, 3}};
  for (const auto& c : listings) {
    const std::vector<film::Profile> listed = storage.list_profiles(c.bound);
    ASSERT_EQ(listed.size(), c.rows) << c.bound;
    for (const film::Profile& p : listed) EXPECT_EQ(p.revision, c.revision) << c.bound;
  }
}

// Rows go in as c, a, b with b unpublished, so the listing is a, c and their positions are 0 and 1
// in that order.
TEST_F(FilmStorage, PositionsFollowTheListedOrder) {
  write({film_profile("c", 1), film_profile("a", 1), film_profile("b", 1, false)});
  film::ProfileStorage storage(dir.str());
  // A freshly built profile with the same id finds the stored row's position.
  EXPECT_EQ(storage.get_profile_index(film_profile("a", 1)), 0);
  EXPECT_EQ(storage.get_profile_index(film_profile("c", 1)), 1);
  // get_profile_by_index reads the same order back: position 1 is c.
  EXPECT_EQ(storage.get_profile_by_index(1, -1)->id, "c");
  // An id with no row gives -1, not an error.
  EXPECT_EQ(storage.get_profile_index(film_profile("missing", 1)), -1);
  // The unlisted row keeps the position it was given at insertion.
  EXPECT_EQ(storage.get_profile_index(film_profile("b", 1)), 0);
  // A position past the two listed rows fails with 502.
  EXPECT_EQ(storage.get_profile_by_index(7, -1).error().value(), 502);
}

// Each case below must rewrite the single row u; input that matches the stored row must not.
TEST_F(FilmStorage, UpdateRules) {
  film::ProfileStorage storage(dir.str(), false);
  film::Profile p = film_profile("u", 4);
  ASSERT_FALSE(storage.update_profile(p, false));
  // "index" is the row's key column: a rewrite replaces the row and gives it a larger key, which
  // the checks below rely on.
  const long long key = count("SELECT \"index\" FROM profiles WHERE id = 'u'");

  {
    LogCapture log;
    // Writing the same profile again changes nothing: it logs that u is actual and the key stays
    // the same.
    ASSERT_FALSE(storage.update_profile(p, false));
    EXPECT_NE(log.text().find(" **** ProfileStorage[film_profiles_1_3.db] profile u is actual"), std::string::npos);
    EXPECT_EQ(count("SELECT \"index\" FROM profiles WHERE id = 'u'"), key);
  }

  struct Case {
    const char* name;
    std::function<void(film::Profile&)> change;
    bool force;
    const char* before;
  };
  // Cases run in order on the same p, so changes accumulate: p keeps revision 6 after the second
  // case and stays toggled after the third. Each case still differs from the stored row only by
  // what it names, because every case stores p.
  const Case cases[] = {
      {"force", [](film::Profile&) {}, true, nullptr},
      {"newer revision", [](film::Profile& q) { q.revision = 6; }, false, nullptr},
      {"publication", [](film::Profile& q) { q.is_published = !q.is_published; }, false, nullptr},
      {"old writer", [](film::Profile&) {}, false, "UPDATE profiles SET db_version = 20"},
  };
  for (const Case& c : cases) {
    // The old-writer case stamps the stored row with db_version 20, below the storage's 21, and
    // that alone must trigger the rewrite.
    if (c.before) exec(c.before);
    // Zeroing updated_at lets the check below prove that the rewrite set a new time.
    exec("UPDATE profiles SET updated_at = 0");
    // Taken before the update: the rewritten row must get a key larger than any existing one.
    const long long old_key = count("SELECT max(\"index\") FROM profiles");
    c.change(p);
    LogCapture log;
    ASSERT_FALSE(storage.update_profile(p, c.force)) << c.name;
    EXPECT_NE(log.text().find("profile u is updated"), std::string::npos) << c.name;
    // Exactly one row afterwards: the update replaced the row instead of adding a revision beside
    // it.
    EXPECT_EQ(count("SELECT count(*) FROM profiles"), 1) << c.name;
    EXPECT_GT(count("SELECT \"index\" FROM profiles"), old_key) << c.name;
    EXPECT_GT(count("SELECT updated_at FROM profiles"), 0) << c.name;
    // Whatever the stored version was, the rewritten row carries this storage's version, 21.
    EXPECT_EQ(count("SELECT db_version FROM profiles"), 21) << c.name;
  }
}

// Each storage's writer refuses, named, what its next listing would leave out, from the bounds the
// listing keeps: an id of at most 1,024 characters (as SQLite counts them, whatever their bytes) and
// texts of at most 16,384 bytes in the record. A film record holds 25 elements two levels deep, and
// 116,002 bytes with every text at its bound: its element, nesting and size bounds hold for any profile.
TEST_F(FilmStorage, TheWriterRefusesWhatItsListingLeavesOut) {
  // Builds count copies of unit; used for ids made of a two-byte character.
  const auto repeated = [](const std::string& unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
  };
  // The tail every text refusal shares; the storage prepends "profile " and the profile's id, so
  // the message names the profile it refused.
  const std::string past_text = " refused: record data holds a string of 16385 bytes, more than 16384";
  struct Case {
    std::string id;
    std::function<void(film::Profile&)> change;
    std::string refusal;  // empty: stored, then listed
  };
  // Each bound is tried at its edge and one past it. Ids of 1,024 one-byte or two-byte characters
  // pass and 1,025 fail, so 2,048 bytes pass: characters are counted, not bytes. Each text is
  // tried at 16,385 bytes; the local path is "/" plus 16,384 bytes, also 16,385. The last case
  // stores a 1,024-character id with all seven texts at 16,384 bytes, the largest record that must
  // still list.
  const Case cases[] = {
      {std::string(1024, 'i'), {}, ""},
      {std::string(1025, 'i'), {}, "profile refused: an id of 1025 characters, more than 1024"},
      {repeated("\xC3\xA9", 1024), {}, ""},  // 2,048 bytes
      {repeated("\xC3\xA9", 1025), {}, "profile refused: an id of 1025 characters, more than 1024"},
      {"description", [](film::Profile& p) { p.description = std::string(16384, 'd'); }, ""},
      {"description+", [](film::Profile& p) { p.description = std::string(16385, 'd'); }, "profile description+" + past_text},
      {"caption", [](film::Profile& p) { p.caption = std::string(16385, 'c'); }, "profile caption" + past_text},
      {"tags", [](film::Profile& p) { p.tags = std::string(16385, 't'); }, "profile tags" + past_text},
      {"url", [](film::Profile& p) { p.url = std::string(16385, 'u'); }, "profile url" + past_text},
      {"author", [](film::Profile& p) { p.author = std::string(16385, 'a'); }, "profile author" + past_text},
      {"maintainer", [](film::Profile& p) { p.maintainer = std::string(16385, 'm'); }, "profile maintainer" + past_text},
      {"local path", [](film::Profile& p) { p.local_path = "/" + std::string(16384, 'l'); }, "profile local path" + past_text},
      {std::string(1024, 'z'),
       [](film::Profile& p) {
         for (std::string* text : {&p.url, &p.local_path, &p.caption, &p.description, &p.author, &p.maintainer, &p.tags}) {
           *text = std::string(16384, 'x');
         }
       },
       ""},
  };
  // Both storages run the same cases. print::ProfileStorage is held through a film::ProfileStorage
  // pointer, so it shares this interface and must keep the same bounds, logging under its own file
  // name.
  struct Storage {
    std::string file;
    std::function<std::unique_ptr<film::ProfileStorage>(bool read_only)> open;
  };
  const Storage storages[] = {
      {"film_profiles_1_3.db", [&](bool read_only) { return std::make_unique<film::ProfileStorage>(dir.str(), read_only); }},
      {"print_profiles_1_3.db", [&](bool read_only) { return std::make_unique<print::ProfileStorage>(dir.str(), read_only); }},
  };
  for (const Storage& s : storages) {
    // One writer per storage for all cases, so accepted profiles accumulate in its file.
    const std::unique_ptr<film::ProfileStorage> writer = s.open(false);
    std::vector<std::string> stored;
    for (const Case& c : cases) {
      // In the text cases the id is the case's name, so no accepted case overwrites another.
      film::Profile p = film_profile(c.id, 1);
      // Cases that only test the id leave change empty.
      if (c.change) c.change(p);
      LogCapture log;
      const vorantel::Error result = writer->update_profile(p, false);
      // An empty refusal means the profile must be stored; its id is kept to compare against the
      // listing later.
      if (c.refusal.empty()) {
        EXPECT_FALSE(result) << s.file << " " << c.id.size() << ": " << result.message();
        stored.push_back(p.id);
        continue;
      }
      // A refusal returns code 400 with its message, and the storage logs the same message under
      // its own file name.
      EXPECT_EQ(result.value(), 400) << s.file << " " << c.id.size();
      EXPECT_EQ(result.message(), c.refusal) << s.file;
      EXPECT_NE(log.text().find(" **** ProfileStorage[" + s.file + "] Error: " + c.refusal), std::string::npos) << s.file;
    }
    // A refused update leaves the stored revision as it was.
    film::Profile update = film_profile("description", 2);
    update.description = std::string(16385, 'd');
    EXPECT_EQ(writer->update_profile(update, true).message(), "profile description" + past_text) << s.file;

    // Listings come back sorted by id, so the expected ids are sorted to compare.
    std::sort(stored.begin(), stored.end());
    // Refused profiles left no rows: the file holds exactly the accepted ones.
    EXPECT_EQ(profiles_test::count_rows(dir / s.file, "SELECT count(*) FROM profiles"), static_cast<long long>(stored.size()));
    // A read-only reader on the same file, as other tests read what a writer left.
    const std::unique_ptr<film::ProfileStorage> reader = s.open(true);
    LogCapture log;
    std::vector<std::string> listed;
    for (const film::Profile& p : reader->list_profiles(-1)) {
      listed.push_back(p.id);
      if (p.id == "description") {
        EXPECT_EQ(p.revision, 1) << s.file;
      }
    }
    EXPECT_EQ(listed, stored) << s.file;
    EXPECT_EQ(reader->get_profiles(-1), stored) << s.file;
    EXPECT_EQ(log.text(), "") << s.file;  // nothing left out
  }
}

// A trigger aborts every insert, so the update fails when it writes the new revision.
TEST_F(FilmStorage, FailedUpdateKeepsTheOldRevision) {
  write({film_profile("r", 1)});
  exec("CREATE TRIGGER refuse BEFORE INSERT ON profiles BEGIN SELECT RAISE(ABORT, 'refused'); END");
  film::ProfileStorage storage(dir.str(), false);
  // Not forced, but revision 2 is newer than the stored 1, so the update does try to write.
  const vorantel::Error result = storage.update_profile(film_profile("r", 2), false);
  EXPECT_EQ(result.value(), 400);
  // The error carries SQLite's abort text unchanged, under code 400.
  EXPECT_EQ(result.message(), "refused");
  // The stored revision is still 1: nothing the failed update did before its insert is kept.
  EXPECT_EQ(count("SELECT revision FROM profiles WHERE id = 'r'"), 1);
}

// Checks each column the storage derives from the profile, and data, which must be exactly the
// MessagePack of the profile's JSON form.
TEST_F(FilmStorage, RowColumnsCopyTheProfile) {
  film::Profile p = film_profile("cols", 9);
  p.is_video_enabled = false;
  p.color_type = 2;
  p.film_type = 3;
  write({p});
  // A read-only connection of the test's own, to read raw columns without going through the
  // storage.
  SQLite::Database database(db(), SQLite::OPEN_READONLY);
  SQLite::Statement row(database,
                        "SELECT ordered_index, caption, hash, revision, is_actual, db_version, is_published, "
                        "is_video_enabled, is_photo_enabled, color_type, film_type, data FROM profiles");
  ASSERT_TRUE(row.executeStep());
  // The first row written gets ordered_index 0.
  EXPECT_EQ(row.getColumn(0).getInt(), 0);
  EXPECT_EQ(row.getColumn(1).getString(), "Caption cols");
  // The 64-bit hash sits in SQLite's signed integer, so it is read as int64 and cast back before
  // comparing.
  EXPECT_EQ(static_cast<std::uint64_t>(row.getColumn(2).getInt64()), vorantel::platform::profile_hash("cols"));
  EXPECT_EQ(row.getColumn(3).getInt(), 9);
  EXPECT_EQ(row.getColumn(4).getInt(), 1);
  // db_version is the writing storage's version, 21, not a field of the profile.
  EXPECT_EQ(row.getColumn(5).getInt(), 21);
  EXPECT_EQ(row.getColumn(6).getInt(), 1);
  EXPECT_EQ(row.getColumn(7).getInt(), 0);
  EXPECT_EQ(row.getColumn(8).getInt(), 1);
  EXPECT_EQ(row.getColumn(9).getInt(), 2);
  EXPECT_EQ(row.getColumn(10).getInt(), 3);
  // The blob pointer stays valid only while the statement rests on this row, so the bytes are
  // copied into a vector at once.
  const auto* bytes = static_cast<const std::uint8_t*>(row.getColumn(11).getBlob());
  const std::vector<std::uint8_t> data(bytes, bytes + row.getColumn(11).getBytes());
  EXPECT_EQ(data, nlohmann::json::to_msgpack(nlohmann::json(p)));
}

// First a storage on a container with no database file, built with the default of read-only.
TEST_F(FilmStorage, ReadOnlyStorageNeverWrites) {
  {
    film::ProfileStorage missing(dir.str());
    EXPECT_TRUE(missing.is_read_only());
    LogCapture log;
    EXPECT_TRUE(missing.get_profiles(-1).empty());
    // Listing without a file logs an error line and returns nothing instead of throwing.
    EXPECT_NE(log.text().find("ERROR : "), std::string::npos);
    const auto lookup = missing.get_profile_by_id("x", -1);
    EXPECT_EQ(lookup.error().value(), 502);
    // An update on a read-only storage fails with 504, even when forced.
    EXPECT_EQ(missing.update_profile(film_profile("x", 1), true).value(), 504);
    // None of the calls above created the file.
    EXPECT_FALSE(std::filesystem::exists(db()));
  }

  // Then a real file, whose write time and size are noted to show that the read-only storage
  // leaves it untouched.
  write({film_profile("x", 1)});
  const auto stamp = std::filesystem::last_write_time(db());
  const auto size = std::filesystem::file_size(db());
  film::ProfileStorage storage(dir.str());
  // Forced and newer, yet refused with 504 and the read-only message; the lookup still answers
  // revision 1.
  const vorantel::Error refused = storage.update_profile(film_profile("x", 2), true);
  EXPECT_EQ(refused.value(), 504);
  EXPECT_EQ(refused.message(), "Profile db is read only");
  EXPECT_EQ(storage.get_profile_by_id("x", -1)->revision, 1);
  EXPECT_EQ(std::filesystem::last_write_time(db()), stamp);
  EXPECT_EQ(std::filesystem::file_size(db()), size);
}

// An empty database file that SQLite created with no schema.
TEST_F(FilmStorage, DatabaseWithoutTablesFailsQueries) {
  { SQLite::Database created(db(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE); }
  film::ProfileStorage storage(dir.str());
  // The listing falls back to empty; the lookup reports SQLite's error prefixed by the database
  // path, under 400.
  EXPECT_TRUE(storage.get_profiles(-1).empty());
  const auto lookup = storage.get_profile_by_id("x", -1);
  EXPECT_EQ(lookup.error().value(), 400);
  EXPECT_EQ(lookup.error().message(), db() + ": no such table: profiles");
}

// Each case keeps a valid row's id and columns but replaces its data blob with one the decoder
// must refuse, with a message naming why.
TEST_F(FilmStorage, DamagedRowsGiveErrorsNotCrashes) {
  // Builds a valid profile's JSON, lets the case alter it, and packs it, so only the named change
  // is wrong.
  const auto packed = [](const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json j = film_profile("x", 1);
    change(j);
    return nlohmann::json::to_msgpack(j);
  };
  std::vector<std::uint8_t> nested(200000, 0x91);  // arrays of one element, 200,000 deep
  nested.push_back(0xc0);
  std::vector<std::uint8_t> nils = {0xdd, 0x00, 0x0f, 0x42, 0x40};  // an array of 1,000,000 nils, within the byte bound
  nils.resize(nils.size() + 1000000, 0xc0);
  // Just past the record bound the decoder refuses it; far past it SQLite does, before reading it.
  std::vector<std::uint8_t> oversized = packed([](nlohmann::json& j) { j["tags"] = std::string(1 << 20, 't'); });
  std::vector<std::uint8_t> far_oversized = packed([](nlohmann::json& j) { j["tags"] = std::string(2 << 20, 't'); });
  struct Case {
    std::string id;
    std::vector<std::uint8_t> data;
    std::string message;  // a part of the lookup's error text
  };
  // Besides the bounds on size and shape, values that do not fit their field fail by name: 1e300
  // and 2^40 for revision, NaN for the export count, -1 for the file size.
  const std::vector<Case> cases = {
      {"bad", {0xc1, 0xff}, "parse_error"},
      {"partial", packed([](nlohmann::json& j) { j.erase("datetime"); }),
       "[json.exception.out_of_range.403] key 'datetime' not found"},
      {"nested", nested, "nested deeper than 64 levels"},
      {"many elements", nils, "record data holds more than 4096 elements"},
      {"long text", packed([](nlohmann::json& j) { j["description"] = std::string(20000, 'd'); }),
       "record data holds a string of 20000 bytes, more than 16384"},
      {"oversized", oversized, "exceeds the limit of 1048576"},
      {"far oversized", far_oversized, "string or blob too big"},
      {"huge revision", packed([](nlohmann::json& j) { j["revision"] = 1e300; }),
       "[json.exception.type_error.302] number out of range for 'revision'"},
      {"wide revision", packed([](nlohmann::json& j) { j["revision"] = 1ll << 40; }), "out of range for 'revision'"},
      {"NaN count", packed([](nlohmann::json& j) { j["exports"]["count"] = std::nan(""); }), "for 'count'"},
      {"negative size", packed([](nlohmann::json& j) { j["file_size"] = -1; }), "for 'file_size'"},
  };
  // Rows are first written whole through the storage, one per case plus good, so every other
  // column is valid.
  std::vector<film::Profile> rows = {film_profile("good", 1)};
  for (const auto& c : cases) rows.push_back(film_profile(c.id, 1));
  write(rows);
  {
    // One connection for all the rewrites, closed at the end of the block before the storage
    // opens.
    SQLite::Database database(db(), SQLite::OPEN_READWRITE);
    for (const auto& c : cases) {
      // Rebinds data for the row with the case's id, leaving every other column as the storage
      // wrote it.
      SQLite::Statement update(database, "UPDATE profiles SET data = ?1 WHERE id = ?2");
      update.bind(1, c.data.data(), static_cast<int>(c.data.size()));
      update.bind(2, c.id);
      update.exec();
    }
  }
  // Read-only, as the listings in the other tests.
  film::ProfileStorage storage(dir.str());
  // get_profiles never decodes data, so it still returns all 12 ids: 11 cases and good.
  EXPECT_EQ(storage.get_profiles(-1).size(), cases.size() + 1);
  const std::vector<film::Profile> listed = storage.list_profiles(-1);  // the damaged rows left out
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "good");
  // Each damaged row fails its own lookup with 400 and the case's text inside the message, and the
  // good row still looks up afterwards.
  for (const auto& c : cases) {
    const auto lookup = storage.get_profile_by_id(c.id, -1);
    ASSERT_FALSE(lookup) << c.id;
    EXPECT_EQ(lookup.error().value(), 400) << c.id;
    EXPECT_NE(lookup.error().message().find(c.message), std::string::npos) << c.id << ": " << lookup.error().message();
  }
  EXPECT_EQ(storage.get_profile_by_id("good", -1)->id, "good");
}

// The database's first byte of a page: the page's type in its b-tree header.
void damage_root_page(const std::string& path, const std::string& table) {
  long long root = 0;
  {
    SQLite::Database database(path, SQLite::OPEN_READONLY);
    // The table name is pasted into the SQL; callers pass a plain name.
    root = database.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'").getInt64();
  }
  // Opened for update in place, without truncating the file.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((root - 1) * 4096);
  file.put('\xff');
}

// Creates or truncates the file and writes the bytes as given.
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A bound of the test's own on every connection opened while it lives, set by SQLite at the open,
// before the storage restricts the connection (which sets its own in its place): were the gate undone,
// a hostile case would fail within seconds instead of running without end or taking gigabytes.
class BoundedConnections {
 public:
  // Registers bound to run on every connection opened afterwards in this process, the storage's
  // own included; the destructor unregisters it.
  BoundedConnections() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&bound)); }
  ~BoundedConnections() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&bound)); }
  // Copying is deleted: each object pairs one registration with one cancellation.
  BoundedConnections(const BoundedConnections&) = delete;
  BoundedConnections& operator=(const BoundedConnections&) = delete;

 private:
  // The progress handler is called every 20,000,000 virtual-machine steps and returns 1, which
  // interrupts the statement at its first call. The length limit is 16 << 20, 16,777,216 bytes.
  static int bound(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_progress_handler(db, 20'000'000, [](void*) { return 1; }, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 16 << 20);
    return SQLITE_OK;
  }
};

// Each database holds what a storage never writes, or what SQLite must not run, beside rows a clean
// one lists. The plug-in opens them read-only: each is refused before any profile row is read, with
// the file and the reason in the lookup's error and in the listing's log line.
TEST(FilmStorageHostile, DatabasesHoldingMoreThanTheSchemaAreRefusedNamed) {
  // A recursive query that never returns a row, since n only grows from 1 and never drops below 0:
  // without a step bound it runs without end.
  const std::string endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r WHERE n < 0";
  // Builds count views, each holding a literal of length characters, to swell the schema: 40 views
  // of 100 characters, or one view of 5,000.
  const auto views = [](int count, std::size_t length) {
    std::string sql;
    for (int i = 0; i < count; ++i) {
      sql += "CREATE VIEW v" + std::to_string(i) + " AS SELECT '" + std::string(length, 'v') + "';";
    }
    return sql;
  };
  struct Case {
    const char* name;
    std::string sql;  // run on the clean database
    std::function<void(const std::string&)> change;  // then this, on its path
    std::string reason;
  };
  // Each case puts into the file something a storage does not write: a profiles view or virtual
  // table, extra tables, triggers, indexes, or generated columns. Other cases bring an oversized
  // schema, a damaged page, a journal or write-ahead log beside the file, or hand-written
  // catalogue rows. The last ones bring SQLite's statistics tables in another form or too large
  // for one page.
  const std::vector<Case> cases = {
      {"view with an endless tail", "DROP TABLE profiles; CREATE VIEW profiles AS SELECT n AS id FROM (" + endless + ")",
       nullptr, "view \"profiles\" is not one of the storage's"},
      {"the table renamed beside such a view",
       "ALTER TABLE profiles RENAME TO p0; CREATE VIEW profiles AS SELECT * FROM p0 UNION ALL SELECT p0.* FROM p0, (" +
           endless + ")",
       nullptr, "table \"p0\" is not one of the storage's"},
      {"FTS4 table over such a view",
       "DROP TABLE profiles; CREATE VIEW v AS " + endless +
           "; CREATE VIRTUAL TABLE profiles USING fts4(content='v', id, caption)",
       nullptr, "view \"v\" is not one of the storage's"},
      {"FTS4 table", "DROP TABLE profiles; CREATE VIRTUAL TABLE profiles USING fts4(id, caption)", nullptr,
       "table \"profiles\" is virtual"},
      {"virtual generated column", "ALTER TABLE profiles ADD COLUMN huge BLOB AS (zeroblob(900000000))", nullptr,
       "column \"huge\" of table \"profiles\" is generated or hidden"},
      {"stored generated column",
       "DROP TABLE instance; CREATE TABLE instance (\"index\" INTEGER PRIMARY KEY, instance_id INTEGER, updated_at INTEGER, "
       "hash INTEGER AS (length(replace(hex(zeroblob(5000000)), '0', 'ab'))) STORED)",
       nullptr, "column \"hash\" of table \"instance\" is generated or hidden"},
      {"table of its own", "CREATE TABLE extra (x)", nullptr, "table \"extra\" is not one of the storage's"},
      {"trigger", "CREATE TRIGGER t AFTER INSERT ON profiles BEGIN SELECT 1; END", nullptr,
       "trigger \"t\" is not one of the storage's"},
      {"expression index", "CREATE INDEX e ON profiles (length(caption))", nullptr, "index \"e\" has an expression"},
      {"partial index", "CREATE INDEX p ON profiles (caption) WHERE caption > ''", nullptr, "index \"p\" is partial"},
      {"many views", views(40, 100), nullptr, "its schema does not fit on the first page"},
      {"one long view", views(1, 5000), nullptr, "its schema does not fit on the first page"},
      {"malformed page", "", [](const std::string& path) { damage_root_page(path, "profiles"); },
       "database disk image is malformed"},
      {"hot journal", "",
       [](const std::string& path) {
         // A journal's magic number: SQLite takes the journal for one to roll back.
         write_file(path + "-journal", std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + std::string(504, '\0'));
       },
       "attempt to write a readonly database (a hot journal lies beside it"},
      {"write-ahead log", "", [](const std::string& path) { write_file(path + "-wal", std::string(32, 'w')); },
       "a write-ahead log lies beside it"},
      // The catalogue rows below are written as an attacker would: SQLite itself never stores them.
      {"virtual table behind a comment",
       "DROP TABLE profiles; PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES ('table', 'profiles', "
       "'profiles', 0, 'CREATE/**/VIRTUAL TABLE profiles USING fts5vocab(x, ''row'')')",
       nullptr, "table \"profiles\" is virtual"},
      {"virtual table as sqlite_sequence",
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = 0, "
       "sql = 'CREATE VIRTUAL TABLE sqlite_sequence USING fts5vocab(x, ''row'')' WHERE name = 'sqlite_sequence'",
       nullptr, "table \"sqlite_sequence\" is virtual"},
      {"generated column in sqlite_sequence",
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET "
       "sql = 'CREATE TABLE sqlite_sequence(name, seq, huge AS (zeroblob(900000000)))' WHERE name = 'sqlite_sequence'",
       nullptr, "column \"huge\" of table \"sqlite_sequence\" is generated or hidden"},
      {"sqlite_sequence of another form",
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE TABLE sqlite_sequence(name, seq INTEGER)' "
       "WHERE name = 'sqlite_sequence'",
       nullptr, "table \"sqlite_sequence\" is not SQLite's own (name, seq)"},
      {"statistics with a column more",
       "ANALYZE; PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE TABLE sqlite_stat1(tbl,idx,stat,more)' "
       "WHERE name = 'sqlite_stat1'",
       nullptr, "table \"sqlite_stat1\" is not SQLite's own (tbl, idx, stat)"},
      {"statistics with a generated column",
       "ANALYZE; PRAGMA writable_schema = ON; UPDATE sqlite_master SET "
       "sql = 'CREATE TABLE sqlite_stat1(tbl,idx,stat,huge AS (zeroblob(900000000)))' WHERE name = 'sqlite_stat1'",
       nullptr, "column \"huge\" of table \"sqlite_stat1\" is generated or hidden"},
      {"virtual statistics",
       "PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES ('table', 'sqlite_stat4', 'sqlite_stat4', 0, "
       "'CREATE VIRTUAL TABLE sqlite_stat4 USING fts5vocab(x, ''row'')')",
       nullptr, "table \"sqlite_stat4\" is virtual"},
      {"statistics over more than a page",
       "ANALYZE; WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 300) "
       "INSERT INTO sqlite_stat1 SELECT 'profiles', 'idx_' || n, '1 1' FROM r",
       nullptr, "its statistics (sqlite_stat1) do not fit on one page"},
      {"statistics over more than a page, their kind in capitals and their root page as text",
       "ANALYZE; WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 300) "
       "INSERT INTO sqlite_stat1 SELECT 'profiles', 'idx_' || n, '1 1' FROM r; PRAGMA writable_schema = ON; "
       "UPDATE sqlite_master SET type = 'TABLE', rootpage = CAST(rootpage AS TEXT) WHERE name = 'sqlite_stat1'",
       nullptr, "its statistics (sqlite_stat1) do not fit on one page"},
      // SQLite finds its statistics by name in any case.
      {"statistics over more than a page, named in capitals",
       "ANALYZE; WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 300) "
       "INSERT INTO sqlite_stat1 SELECT 'profiles', 'idx_' || n, '1 1' FROM r; PRAGMA writable_schema = ON; "
       "UPDATE sqlite_master SET name = 'SQLITE_STAT1', tbl_name = 'SQLITE_STAT1', sql = 'CREATE TABLE SQLITE_STAT1(tbl,idx,stat)' "
       "WHERE name = 'sqlite_stat1'",
       nullptr, "its statistics (sqlite_stat1) do not fit on one page"},
      {"statistics on overflow pages",
       "ANALYZE; UPDATE sqlite_stat1 SET stat = stat || ' ' || hex(zeroblob(3000)) WHERE idx = 'idx_profiles_actual'",
       nullptr, "its statistics (sqlite_stat1) do not fit on one page"},
      {"obsolete statistics",
       "CREATE TABLE stat3(tbl,idx,neq,nlt,ndlt,sample); PRAGMA writable_schema = ON; UPDATE sqlite_master SET "
       "name = 'sqlite_stat3', tbl_name = 'sqlite_stat3', sql = replace(sql, 'stat3', 'sqlite_stat3') WHERE name = 'stat3'",
       nullptr, "table \"sqlite_stat3\" is not one of the storage's"},
  };
  // Test mode off, so the two seeded rows list as they do in the fixture tests.
  ScopedEnv no_test_mode("VORANTEL_TEST_MODE_PROFILES", std::nullopt);
  // Lives for the whole loop, so every connection below, the storage's too, starts bounded.
  const BoundedConnections bounded;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh container per case, so one case's changes never carry over.
    TempDir dir;
    const std::string path = dir / "film_profiles_1_3.db";
    {
      // Seeds two rows through a writer that is closed before the file is changed.
      film::ProfileStorage writer(dir.str(), false);
      for (const char* id : {"a", "b"}) ASSERT_FALSE(writer.update_profile(film_profile(id, 1), false));
    }
    // The untouched file lists both rows, so a later empty listing comes from the case's change
    // alone.
    ASSERT_EQ(film::ProfileStorage(dir.str()).get_profiles(-1).size(), 2u);
    if (!c.sql.empty()) SQLite::Database(path, SQLite::OPEN_READWRITE).exec(c.sql);
    if (c.change) c.change(path);

    // Read-only, the way the plug-in opens it.
    film::ProfileStorage storage(dir.str());
    // Both listing calls must return nothing, and each must log the path and the case's reason.
    const std::function<std::size_t()> listings[] = {[&] { return storage.get_profiles(-1).size(); },
                                                     [&] { return storage.list_profiles(-1).size(); }};
    for (const auto& listing : listings) {
      LogCapture log;
      EXPECT_EQ(listing(), 0u);
      EXPECT_NE(log.text().find(" **** ProfileStorage[film_profiles_1_3.db] Error: " + path + ": " + c.reason),
                std::string::npos)
          << log.text();
    }
    // A case that is let through fails alone, and the others are still tried.
    const auto lookup = storage.get_profile_by_id("a", -1);
    EXPECT_FALSE(lookup);
    if (lookup) continue;
    // The refusal comes back as 400 with a message that starts with the path and the reason, so a
    // caller can tell which file failed and why.
    EXPECT_EQ(lookup.error().value(), 400);
    EXPECT_TRUE(lookup.error().message().starts_with(path + ": " + c.reason)) << lookup.error().message();
  }
}

// A listing's work grows with its rows alone, whatever the database's statistics say and whichever of
// its indexes are left. Statistics in SQLite's own form that say every index holds one row a key made
// a per-row search of the table out of a search of the hash index: 5,000 profiles fetched past a
// million pages. Without its hash indexes, 2,000 profiles took past 10 million steps. Both list all.
TEST_F(FilmStorage, AListingIgnoresStatisticsAndIndexes) {
  // Each case builds a table large enough that a per-row search would pass the step bound, then
  // either misleads the query planner or removes its indexes.
  const struct {
    const char* name;
    int rows;
    std::function<void(SQLite::Database&)> change;
  } cases[] = {
      {"statistics of one row a key", 5000,
       [](SQLite::Database& database) {
         database.exec("ANALYZE");
         std::vector<std::pair<std::string, std::string>> stats;  // index, "1" for each number it had
         {
           SQLite::Statement query(database, "SELECT idx, stat FROM sqlite_stat1");
           while (query.executeStep()) {
             // Every number in an index's stat string becomes 1, keeping the count of numbers: a
             // stat of "5000 1" becomes "1 1".
             std::istringstream numbers(query.getColumn(1).getString());
             std::string ones;
             for (std::string number; numbers >> number;) ones += ones.empty() ? "1" : " 1";
             stats.emplace_back(query.getColumn(0).getString(), ones);
           }
         }
         // The rewrites run after the query above is closed by its block.
         for (const auto& [index, ones] : stats) {
           SQLite::Statement update(database, "UPDATE sqlite_stat1 SET stat = ?1 WHERE idx = ?2");
           update.bind(1, ones);
           update.bind(2, index);
           update.exec();
         }
       }},
      {"no indexes on the hash", 2000,
       [](SQLite::Database& database) { database.exec("DROP INDEX idx_profiles_table_hash; DROP INDEX idx_profiles_actual"); }},
  };
  // Each case in its own container.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    // A storage writes one seed so that the schema and its indexes exist.
    ASSERT_FALSE(film::ProfileStorage(case_dir.str(), false).update_profile(film_profile("seed", 1), false));
    {
      SQLite::Database database(case_dir / "film_profiles_1_3.db", SQLite::OPEN_READWRITE);
      // Adds rows p1 to p(rows - 1), each copying the seed's data and taking hash n, so the table
      // holds exactly rows rows.
      SQLite::Statement insert(database,
                               "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < ?1) "
                               "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, data, "
                               "db_version, is_published) SELECT 0, 0, 'p' || n, '', n, 1, 1, "
                               "(SELECT data FROM profiles WHERE id = 'seed'), 21, 1 FROM r");
      // 5,000 rows need 4,999 beside the seed.
      insert.bind(1, c.rows - 1);
      insert.exec();
      // The change is made on the same connection, which closes before the storage opens.
      c.change(database);
    }
    film::ProfileStorage storage(case_dir.str());
    LogCapture log;
    const std::vector<film::Profile> listed = storage.list_profiles(-1);
    // On failure only the first 4,096 characters of the log are shown.
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(c.rows)) << log.text().substr(0, 4096);
    // An empty log means no row was left out for passing a bound.
    EXPECT_EQ(log.text(), "");
    // Every row holds the seed's record.
    EXPECT_TRUE(std::all_of(listed.begin(), listed.end(), [](const film::Profile& p) { return p.id == "seed"; }));
  }
}

// Overflow pages are work the step bound does not see: SQLite reads a large value's overflow pages
// straight from the file, past its page cache. Rows whose 1 MB ids share one chain of overflow pages
// are refused at the listing's bound of bytes read, whatever the page size, inside the statement that
// sorts them (before any row comes back), and no id is read out or logged. 800 rows at 4 KiB pages
// make a file of 2.6 MB, 1,100 rows at 64 KiB pages one of 26 MB; bounded by a million pages fetched,
// the latter took 1.9 s a listing to stop, against 0.37 s at the bound of bytes.
TEST_F(FilmStorage, RowsSharingOneOverflowChainStopAtTheReadBound) {
  // Two page sizes, each with a row count and an upper bound on the file size.
  const struct {
    int page_size;
    int rows;
    std::uintmax_t file_below;
  } cases[] = {{4096, 800, 3u << 20}, {65536, 1100, 27u << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page_size);
    TempDir case_dir;
    const std::string path = case_dir / "film_profiles_1_3.db";
    {
      SQLite::Database database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      // A new page size takes effect only when the file is rebuilt, hence the VACUUM.
      database.exec("PRAGMA page_size = " + std::to_string(c.page_size) + "; VACUUM");
    }
    // The storage then creates its schema in this file, at the chosen page size.
    ASSERT_FALSE(film::ProfileStorage(case_dir.str(), false).update_profile(film_profile("seed", 1), false));
    // Drops every index, so the id lives only in the table, and leaves one row whose id is
    // 1,000,000 characters: the hex of 500,000 zero bytes, each '0' replaced by 'x'. The row's
    // data is one the decoder refuses; VACUUM compacts the file.
    SQLite::Database(path, SQLite::OPEN_READWRITE)
        .exec("DROP INDEX idx_profiles_table_id; DROP INDEX idx_profiles_table_ordered_index; DROP INDEX idx_profiles_table_hash; "
              "DROP INDEX idx_profiles_table_db_version; DROP INDEX idx_profiles_actual; DELETE FROM profiles; "
              "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, data, db_version, "
              "is_published) VALUES (0, 0, replace(hex(zeroblob(500000)), '0', 'x'), '', 7, 1, 1, x'c1', 21, 1); VACUUM");
    // The checks that follow expect c.rows rows in a file under file_below: 800 ids of 1,000,000
    // characters, 800,000,000 bytes, in under 3 MiB, which the rows' own pages could not hold.
    profiles_test::share_one_overflow_chain(path, "profiles", c.rows);
    ASSERT_LT(std::filesystem::file_size(path), c.file_below);
    EXPECT_EQ(profiles_test::count_rows(path, "SELECT count(*) FROM profiles"), c.rows);
    // Read-only, like the other listings.
    film::ProfileStorage storage(case_dir.str());
    LogCapture log;
    // The listing returns nothing: it stops inside the sorting statement, before any row comes
    // back.
    EXPECT_TRUE(storage.list_profiles(-1).empty());
    const std::string text = log.text();
    // 1073741824 is 2^30 bytes, 1 GiB.
    EXPECT_NE(text.find(" Error: " + path + ": its listing reads more than 1073741824 bytes of the database"),
              std::string::npos)
        << text.substr(0, 4096);
    // The single newline is the error line's own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text.substr(0, 4096);  // no row came back to be named
  }
}

// Rows each within the record bound, together past what one listing reads.
TEST_F(FilmStorage, AListingPastItsDataBoundStopsNamed) {
  // A seed row through the storage, then 65 more rows whose data is 1,048,576 zero bytes each.
  write({film_profile("seed", 1)});
  // Together 65 × 1,048,576 = 68,157,440 bytes, past the 67,108,864 (64 MiB) a listing holds.
  exec("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 65) "
       "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, data, db_version, is_published) "
       "SELECT 0, 0, 'p' || n, '', n, 1, 1, zeroblob(1 << 20), 21, 1 FROM r");
  film::ProfileStorage storage(dir.str());
  // get_profiles does not read data, so it still counts all 66 rows.
  EXPECT_EQ(storage.get_profiles(-1).size(), 66u);
  LogCapture log;
  EXPECT_TRUE(storage.list_profiles(-1).empty());
  EXPECT_NE(log.text().find(" Error: " + db() + ": its listed records hold more than 67108864 bytes"), std::string::npos);
}

// Another connection that takes the database's exclusive lock, as a writer does while it commits,
// makes a change and commits it when released, or `longest` after taking the lock.
class LockingWriter {
 public:
  // Blocks until the other thread holds the exclusive lock, or has failed, so the caller's next
  // step always meets the lock.
  LockingWriter(const std::string& path, const std::string& change, std::chrono::milliseconds longest) {
    std::promise<void> locked;
    std::future<void> taken = locked.get_future();
    // The promise is moved into the thread; mutable lets the lambda call set_value on its own
    // copy.
    thread_ = std::thread([this, path, change, longest, locked = std::move(locked)]() mutable {
      try {
        SQLite::Database database(path, SQLite::OPEN_READWRITE);
        // BEGIN EXCLUSIVE takes the write lock at once, before the change, so readers are shut out
        // until COMMIT.
        database.exec("BEGIN EXCLUSIVE; " + change);
        locked.set_value();
        // Holds the lock until release() is called or longest passes, whichever comes first.
        released_.get_future().wait_for(longest);
        database.exec("COMMIT");
      } catch (const std::exception& e) {
        error_ = e.what();
        locked.set_value();
      }
    });
    taken.wait();
  }
  // Releasing here lets a failing test end without the thread sitting out its whole longest.
  ~LockingWriter() { release(); }
  LockingWriter(const LockingWriter&) = delete;
  LockingWriter& operator=(const LockingWriter&) = delete;

  // Commits now; what went wrong in the writer, else empty.
  std::string release() {
    if (thread_.joinable()) {
      released_.set_value();
      thread_.join();
    }
    return error_;
  }

 private:
  // Set once by release(); the thread waits on its future.
  std::promise<void> released_;
  std::string error_;
  std::thread thread_;
};

// A listing that starts while another connection commits waits for the commit, and reads what it wrote.
TEST_F(FilmStorage, AListingWaitsOutAWritersCommit) {
  // The writer holds the lock for at most 300 ms, below the 2,000 ms a reader waits in the next
  // test, so the listing waits and then no longer finds b.
  write({film_profile("a", 1), film_profile("b", 1)});
  film::ProfileStorage storage(dir.str());
  LockingWriter writer(db(), "DELETE FROM profiles WHERE id = 'b'", std::chrono::milliseconds(300));
  LogCapture log;
  std::vector<std::string> listed;
  for (const film::Profile& p : storage.list_profiles(-1)) listed.push_back(p.id);
  // Released only after the listing returned, so the commit it saw came from the writer's own
  // timeout.
  EXPECT_EQ(writer.release(), "");
  EXPECT_EQ(listed, std::vector<std::string>{"a"}) << log.text();
}

// A lock held past the bounded wait fails the lookup, named; the writer lets go only after it (or
// long after the bound, when the wait has none).
TEST_F(FilmStorage, ALockHeldPastTheWaitFailsNamed) {
  write({film_profile("a", 1)});
  film::ProfileStorage storage(dir.str());
  // The lock is held up to 10 seconds with no change, far past the reader's 2,000 ms wait.
  LockingWriter writer(db(), "", std::chrono::seconds(10));
  const auto lookup = storage.get_profile_by_id("a", -1);
  // Released only after the lookup returned, so the lookup faced the lock the whole time.
  EXPECT_EQ(writer.release(), "");
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().value(), 400);
  // The message names the path, SQLite's locked error and the wait bound.
  EXPECT_EQ(lookup.error().message(), db() + ": database is locked (a writer held it past the 2000 ms a reader waits)");
}

// Ids past the bound of a listed value are named by their row and length, never read; damaged rows are
// named for the first few, then counted in one line: the log grows by a few lines, whatever the rows.
TEST_F(FilmStorage, LongIdsAndDamagedRowsAreNamedInAFewLines) {
  // A seed row first; the long-id rows copy its data.
  write({film_profile("seed", 1)});
  // Twenty rows, n from 10 to 29, with ids of 100,000 'x' followed by n: 100,002 characters each,
  // past the 1,024 bound.
  exec("WITH RECURSIVE r(n) AS (SELECT 10 UNION ALL SELECT n + 1 FROM r WHERE n < 29) "
       "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, data, db_version, is_published) "
       "SELECT 0, 0, replace(hex(zeroblob(50000)), '0', 'x') || n, '', n, 1, 1, "
       "(SELECT data FROM profiles WHERE id = 'seed'), 21, 1 FROM r");
  // A thousand rows with short ids and data the decoder refuses.
  exec("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000) "
       "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, data, db_version, is_published) "
       "SELECT 0, 0, 'damaged' || n, '', 1000 + n, 1, 1, x'c1', 21, 1 FROM r");
  film::ProfileStorage storage(dir.str());
  LogCapture log;
  const std::vector<film::Profile> listed = storage.list_profiles(-1);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "seed");
  const std::string text = log.text();
  // The log stays under 4,096 bytes although it deals with twenty ids of 100,002 characters, so
  // none of them is written into it.
  EXPECT_LT(text.size(), 4096u) << text.substr(0, 4096);
  const std::string prefix = " **** ProfileStorage[film_profiles_1_3.db] Error: ";
  // The first long-id row, right after the seed, is row 2.
  EXPECT_NE(text.find(prefix + "profile row 2: an id of 100002 characters, more than 1024\n"), std::string::npos) << text;
  // 1,020 rows are left out in all, 20 long and 1,000 damaged. Five are named on lines of their
  // own and the other 1,015 are counted on one line, which gives the 6 lines checked below.
  EXPECT_NE(text.find(prefix + "1015 more rows left out of the listing\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
  // get_profiles also skips the long ids but never decodes data, so it lists the seed and the
  // 1,000 damaged rows.
  EXPECT_EQ(storage.get_profiles(-1).size(), 1001u);  // the short ids alone
}

// A listing takes at most 50,000 rows (a real catalogue holds tens of thousands), saying so. Damaged rows
// keep the test quick: each is counted among the rows left out.
TEST_F(FilmStorage, AListingStopsAtItsRowBound) {
  // An empty write only creates the file and its schema.
  write({});
  // 50,001 damaged rows, one past the listing's bound.
  exec("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 50001) "
       "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, data, db_version, is_published) "
       "SELECT 0, 0, 'p' || n, '', n, 1, 1, x'c1', 21, 1 FROM r");
  film::ProfileStorage storage(dir.str());
  LogCapture log;
  EXPECT_TRUE(storage.list_profiles(-1).empty());
  const std::string text = log.text();
  const std::string prefix = " **** ProfileStorage[film_profiles_1_3.db]";
  // The stop itself is logged without "Error:".
  EXPECT_NE(text.find(prefix + " " + db() + ": the listing stops at 50000 rows\n"), std::string::npos) << text;
  // Of the 50,000 rows read, five are named, as in the previous test, and the other 49,995 are
  // counted.
  EXPECT_NE(text.find(prefix + " Error: 49995 more rows left out of the listing\n"), std::string::npos) << text;
}

TEST_F(FilmStorage, EmptyIdLooksUpTheOffsetBasis) {
  film::Profile p = film_profile("", 1);
  write({p});
  film::ProfileStorage storage(dir.str());
  // profile_hash of the empty id is this constant, the value the test's name calls the offset
  // basis; the lookup by it finds the row.
  EXPECT_EQ(vorantel::platform::profile_hash(""), 0xcbf29ce484222325ull);
  EXPECT_TRUE(storage.get_profile_by_hash(0xcbf29ce484222325ull, -1));
}

TEST_F(FilmStorage, PrintStorageUsesItsOwnFile) {
  // A writable print storage in the same container the film tests use.
  print::ProfileStorage storage(dir.str(), false);
  ASSERT_FALSE(storage.update_profile(film_profile("p", 1), false));
  EXPECT_EQ(storage.get_db_path(), dir / "print_profiles_1_3.db");
  EXPECT_TRUE(std::filesystem::exists(dir / "print_profiles_1_3.db"));
  EXPECT_FALSE(std::filesystem::exists(db()));
  // A read-only print storage reads back only its own file.
  EXPECT_EQ(print::ProfileStorage(dir.str(), true).get_profiles(-1), std::vector<std::string>{"p"});
}

TEST_F(FilmStorage, RefreshKeepsRowsWhoseLutFilesExist) {
  // Five profiles, each testing one rule of the refresh a writable storage runs when it opens.
  film::Profile present = film_profile("present", 1);
  film::Profile absent = film_profile("absent", 1);
  film::Profile escaping = film_profile("escaping", 1);
  // A file beside the container, unique to this run.
  const std::string outside = std::filesystem::path(dir.str()).filename().string() + "_outside.mlut";
  // The leading "/../" climbs out of the container to the file beside it. The file exists, yet the
  // row must lose its current flag because its path leaves the container.
  escaping.local_path = "/../" + outside;
  film::Profile hidden = film_profile("hidden", 1);
  hidden.is_published = false;
  film::Profile folder = film_profile("folder", 1);  // an empty path names the container itself
  folder.local_path.clear();
  write({present, absent, escaping, hidden, folder});
  // local_path begins with "/", so plain concatenation gives a path inside the container.
  profiles_test::touch(dir.str() + present.local_path);
  profiles_test::touch(dir.str() + hidden.local_path);
  // Creates the escaping row's target outside the container, so only the path rule, not a missing
  // file, can drop that row.
  profiles_test::touch(dir / ("../" + outside));
  // Positions out of order, to be renumbered.
  exec("UPDATE profiles SET ordered_index = 9");

  // The log is captured before the storage opens, since the refresh runs in the constructor.
  LogCapture log;
  film::ProfileStorage storage(dir.str(), false);
  // The escaping path is named in the log.
  EXPECT_NE(log.text().find(escaping.local_path), std::string::npos);
  // present and hidden have files and stay current, hidden although it is unpublished; absent and
  // escaping lose the flag; folder's empty path names the container, which exists.
  EXPECT_EQ(count("SELECT is_actual FROM profiles WHERE id = 'present'"), 1);
  EXPECT_EQ(count("SELECT is_actual FROM profiles WHERE id = 'hidden'"), 1);
  EXPECT_EQ(count("SELECT is_actual FROM profiles WHERE id = 'absent'"), 0);
  EXPECT_EQ(count("SELECT is_actual FROM profiles WHERE id = 'escaping'"), 0);
  EXPECT_EQ(count("SELECT is_actual FROM profiles WHERE id = 'folder'"), 1);
  // Outside test mode the listing shows folder and present; hidden is current but unpublished.
  EXPECT_EQ(storage.get_profiles(-1), (std::vector<std::string>{"folder", "present"}));
  // Renumbering follows the listing: folder gets 0 and present 1, while the unlisted hidden keeps
  // the 9 set above.
  EXPECT_EQ(count("SELECT ordered_index FROM profiles WHERE id = 'present'"), 1);
  EXPECT_EQ(count("SELECT ordered_index FROM profiles WHERE id = 'hidden'"), 9);
  // The file lies outside dir, so the test removes it itself.
  std::filesystem::remove(dir / ("../" + outside));
}

TEST_F(FilmStorage, RefreshTakesExpandSettingsFromTheLutFile) {
  using lut_fixtures::Packet;
  // One packet carries both expand attributes and one carries neither.
  Packet with_settings;
  with_settings.attributes = {{"nsid", "x"}, {"nsexpandBlendingMode", "1"}, {"nsexpandImpact", "0.75"}};
  Packet without_settings;
  without_settings.attributes = {{"nsid", "x"}, {"nscaption", "No settings"}};
  struct Case {
    const char* id;
    std::int32_t mode;  // before the refresh
    std::optional<std::string> file;  // LUT file content; none: an empty local path
    std::int32_t expected_mode;
    float expected_impact;
  };
  // Each profile starts at impact 0.5. Mode -1 with readable attributes takes 1 and 0.75; a file
  // without them gives 0 and 1.0. An unparsable file or an empty path leaves -1 and 0.5, and an
  // already set mode of 2 is kept even though its file carries settings.
  const Case cases[] = {
      {"attributes", -1, packet_text(with_settings), 1, 0.75f},
      {"none", -1, packet_text(without_settings), 0, 1.0f},
      {"unparsable", -1, std::string("not a packet <"), -1, 0.5f},
      {"known", 2, packet_text(with_settings), 2, 0.5f},
      {"folder", -1, std::nullopt, -1, 0.5f},
  };
  std::vector<film::Profile> profiles;
  for (const Case& c : cases) {
    // Revision 2, stored whole by write below.
    film::Profile p = film_profile(c.id, 2);
    p.expand_mode = c.mode;
    p.expand_impact = 0.5f;
    if (c.file) {
      // Each file lands at the profile's own path inside the container.
      lut_fixtures::write_file(dir.str() + p.local_path, *c.file);
    } else {
      p.local_path.clear();
    }
    profiles.push_back(p);
  }
  write(profiles);
  { film::ProfileStorage storage(dir.str(), false); }

  film::ProfileStorage storage(dir.str());
  for (const Case& c : cases) {
    const auto profile = storage.get_profile_by_id(c.id, -1);
    ASSERT_TRUE(profile) << c.id;
    EXPECT_EQ(profile->expand_mode, c.expected_mode) << c.id;
    EXPECT_FLOAT_EQ(profile->expand_impact, c.expected_impact) << c.id;
  }
  // All five stay listed, the unparsable one and the folder included.
  EXPECT_EQ(storage.get_profiles(-1).size(), std::size(cases));
}

// A row an older writer stored past the listing's bounds is left as it is by the refresh, named in the
// log, while the rows beside it take their settings from their LUT files in the same pass.
TEST_F(FilmStorage, RefreshLeavesARowPastTheBoundsAsItIs) {
  using lut_fixtures::Packet;
  Packet with_settings;
  with_settings.attributes = {{"nsid", "x"}, {"nsexpandBlendingMode", "1"}, {"nsexpandImpact", "0.75"}};
  film::Profile plain = film_profile("plain", 1);
  plain.expand_mode = -1;
  write({plain});
  // 1,025 characters, one past the bound the writer keeps, so the row is inserted by hand below;
  // it shares plain's path and LUT file, so only its id sets it apart.
  film::Profile long_id = film_profile(std::string(1025, 'l'), 1);
  long_id.expand_mode = -1;
  long_id.local_path = plain.local_path;
  lut_fixtures::write_file(dir.str() + plain.local_path, packet_text(with_settings));
  {
    SQLite::Database database(db(), SQLite::OPEN_READWRITE);
    SQLite::Statement insert(database,
                             "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, data, "
                             "db_version, is_published) VALUES (0, 0, ?1, '', ?2, 1, 1, ?3, 21, 1)");
    // Packed the way the storage packs records, as RowColumnsCopyTheProfile checks.
    const std::vector<std::uint8_t> data = nlohmann::json::to_msgpack(nlohmann::json(long_id));
    insert.bind(1, long_id.id);
    // The hash is stored signed, as the storage stores it.
    insert.bind(2, static_cast<std::int64_t>(vorantel::platform::profile_hash(long_id.id)));
    insert.bind(3, data.data(), static_cast<int>(data.size()));
    insert.exec();
  }

  LogCapture log;
  { film::ProfileStorage refreshing(dir.str(), false); }
  EXPECT_NE(log.text().find(" **** ProfileStorage[film_profiles_1_3.db] Error: profile refused: an id of 1025 characters, more than 1024"),
            std::string::npos)
      << log.text();
  film::ProfileStorage storage(dir.str());
  // plain took mode 1 from its file; the long-id row, still found by a lookup, kept its -1.
  EXPECT_EQ(storage.get_profile_by_id("plain", -1)->expand_mode, 1);
  EXPECT_EQ(storage.get_profile_by_id(long_id.id, -1)->expand_mode, -1);
  // Neither row was deleted or duplicated.
  EXPECT_EQ(count("SELECT count(*) FROM profiles"), 2);
}

TEST_F(FilmStorage, MissingContainerDirectoryIsLogged) {
  // A container path that does not exist.
  const std::string missing = dir / "nowhere";
  LogCapture log;
  // Opening on the missing container logs the error from the constructor.
  film::ProfileStorage storage(missing);
  EXPECT_NE(log.text().find(" **** ProfileStorage[film_profiles_1_3.db] Error: storage container dir is not created " + missing),
            std::string::npos);
  EXPECT_TRUE(storage.get_profiles(-1).empty());
}

// Six threads read one read-only storage holding twelve rows, 20 rounds each.
TEST_F(FilmStorage, SeveralThreadsReadOneStorage) {
  std::vector<film::Profile> profiles;
  std::vector<std::string> ids;
  // Ids p10 through p21.
  for (int i = 0; i < 12; ++i) ids.push_back(std::string("p") += std::to_string(10 + i));
  for (const auto& id : ids) profiles.push_back(film_profile(id, 1));
  write(profiles);
  auto storage = std::make_shared<film::ProfileStorage>(dir.str());
  std::vector<std::thread> threads;
  // One failure counter per thread, so no two threads write the same element.
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        if (storage->get_profiles(-1).size() != 12) ++failures[t];
        // (round + t) % 12 spreads the lookups: thread 2 in round 11 asks for ids[1], p11.
        const std::string& id = ids[static_cast<std::size_t>((round + t) % 12)];
        const auto p = storage->get_profile_by_id(id, -1);
        if (!p || p->id != id) ++failures[t];
      }
    });
  }
  // All threads are joined before failures is read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(6, 0));
}

// Only relative paths that stay inside the directory are joined; anything else gives nullopt.
TEST(LocalPath, JoinsOnlyPathsThatStayInTheDirectory) {
  struct Case {
    const char* local;
    std::optional<std::string> joined;
  };
  // A leading slash is optional and the empty path gives the directory itself. Climbing out with
  // "..", the backslash form, a drive letter and a leading "//" are refused, while ".." inside a
  // name is plain text.
  const Case cases[] = {
      {"/LUTs/film/1.mlut", "/c/LUTs/film/1.mlut"},
      {"LUTs/film/1.mlut", "/c/LUTs/film/1.mlut"},
      {"", "/c"},
      {"/LUTs/../../x", std::nullopt},
      {"..", std::nullopt},
      {"\\LUTs\\..\\x", std::nullopt},
      {"C:\\x.mlut", std::nullopt},
      {"//server/x", std::nullopt},
      {"/LUTs/..film/a..b", "/c/LUTs/..film/a..b"},
  };
  for (const Case& c : cases) EXPECT_EQ(vorantel::platform::join_local_path("/c", c.local), c.joined) << c.local;
}

}  // namespace
