#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "Support.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/camera/ProfileStorage.h"
#include "vorantel/platform/film/ProfileStorage.h"

namespace {

namespace film = vorantel::platform::film;
namespace camera = vorantel::platform::camera;
namespace print = vorantel::platform::print;
using profiles_test::LogCapture;
using profiles_test::ScopedEnv;
using profiles_test::TempDir;

// Names of schema objects of one type, skipping SQLite's own such as sqlite_sequence and automatic
// indexes; a set makes the comparisons ignore order.
std::set<std::string> names(const std::string& db_path, const std::string& type) {
  SQLite::Database db(db_path, SQLite::OPEN_READONLY);
  SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
  query.bind(1, type);
  std::set<std::string> result;
  while (query.executeStep()) result.insert(query.getColumn(0).getString());
  return result;
}

// "name TYPE pk notnull default" for every column of a table.
std::vector<std::string> columns(const std::string& db_path, const std::string& table) {
  SQLite::Database db(db_path, SQLite::OPEN_READONLY);
  SQLite::Statement query(db, "PRAGMA table_info(\"" + table + "\")");
  std::vector<std::string> result;
  while (query.executeStep()) {
    // table_info gives cid, name, type, notnull, default and pk as columns 0 to 5, so pk (5) is
    // placed before notnull (3), and a NULL default prints as "-": e.g. "is_actual INTEGER 0 1 1"
    // is not a key, NOT NULL, default 1.
    result.push_back(query.getColumn(1).getString() + " " + query.getColumn(2).getString() + " " +
                     query.getColumn(5).getString() + " " + query.getColumn(3).getString() + " " +
                     (query.getColumn(4).isNull() ? std::string("-") : query.getColumn(4).getString()));
  }
  return result;
}

TEST(SchemaSync, CreatesTheFilmSchema) {
  TempDir dir;
  film::ProfileStorage storage(dir.str(), false);
  // The film storage keeps its database in this file inside the directory it was given.
  const std::string db = dir / "film_profiles_1_3.db";
  EXPECT_EQ(names(db, "table"), (std::set<std::string>{"profiles", "time_keys", "instance"}));
  EXPECT_EQ(names(db, "index"),
            (std::set<std::string>{"idx_profiles_table_id", "idx_profiles_table_ordered_index", "idx_profiles_table_hash",
                                   "idx_profiles_table_db_version", "idx_profiles_actual", "idx_time_keys_time",
                                   "idx_instance", "idx_instance_hash"}));
  EXPECT_EQ(columns(db, "profiles"),
            (std::vector<std::string>{"index INTEGER 1 1 -", "ordered_index INTEGER 0 1 -", "updated_at INTEGER 0 1 -",
                                      "id TEXT 0 1 -", "caption TEXT 0 1 -", "hash INTEGER 0 1 -",
                                      "revision INTEGER 0 1 -", "is_actual INTEGER 0 1 1", "data BLOB 0 1 -",
                                      "db_version INTEGER 0 1 0", "is_published INTEGER 0 1 0",
                                      "is_video_enabled INTEGER 0 1 1", "is_photo_enabled INTEGER 0 1 1",
                                      "color_type INTEGER 0 1 0", "film_type INTEGER 0 1 0"}));
  EXPECT_EQ(columns(db, "time_keys"),
            (std::vector<std::string>{"index INTEGER 1 1 -", "instance_id INTEGER 0 1 -", "updated_at INTEGER 0 1 -",
                                      "hash INTEGER 0 1 -", "time INTEGER 0 1 -"}));
  SQLite::Database database(db, SQLite::OPEN_READONLY);
  SQLite::Statement unique(database, "SELECT sql FROM sqlite_master WHERE name = 'idx_profiles_table_id'");
  ASSERT_TRUE(unique.executeStep());
  // The unique index allows one row per id and revision.
  EXPECT_EQ(unique.getColumn(0).getString(), "CREATE UNIQUE INDEX \"idx_profiles_table_id\" ON \"profiles\" (\"id\", \"revision\")");
  SQLite::Statement autoincrement(database, "SELECT sql FROM sqlite_master WHERE name = 'instance'");
  ASSERT_TRUE(autoincrement.executeStep());
  // The instance table's key is AUTOINCREMENT, so SQLite keeps a sqlite_sequence table, which
  // names() leaves out.
  EXPECT_NE(autoincrement.getColumn(0).getString().find("\"index\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL"),
            std::string::npos);
}

TEST(SchemaSync, CreatesTheCameraSchema) {
  TempDir dir;
  camera::ProfileStorage storage(dir.str(), false);
  // The camera storage's file name differs in form from the film one: "profile", not "profiles".
  const std::string db = dir / "camera_profile_1_3.db";
  EXPECT_EQ(names(db, "table"), (std::set<std::string>{"vendors", "models", "formats", "profiles"}));
  EXPECT_EQ(names(db, "index"),
            (std::set<std::string>{"idx_vendor_name", "idx_model_name", "idx_model_vendor_id", "idx_format_name",
                                   "idx_format_vendor_id", "idx_profile_id", "idx_profile_caption",
                                   "idx_profiles_table_hash"}));
  const auto vendor_columns = columns(db, "vendors");
  ASSERT_EQ(vendor_columns.size(), 5u);
  EXPECT_EQ(vendor_columns[0], "id TEXT 1 1 -");
  EXPECT_EQ(vendor_columns[2], "is_published INTEGER 0 1 0");
  // "updated_at" defaults to the time the description was built.
  EXPECT_EQ(vendor_columns[3].substr(0, 21), "updated_at INTEGER 0 ");
  EXPECT_NE(vendor_columns[3].substr(23), "-");
  const auto profile_columns = columns(db, "profiles");
  // The camera profiles table has 13 columns, with hash defaulting to 0 and the data blob last.
  ASSERT_EQ(profile_columns.size(), 13u);
  EXPECT_EQ(profile_columns[1], "hash INTEGER 0 1 0");
  EXPECT_EQ(profile_columns[12], "data BLOB 0 1 -");
}

TEST(SchemaSync, AddedColumnsKeepExistingRows) {
  TempDir dir;
  const std::string db = dir / "film_profiles_1_3.db";
  const film::Profile p = profiles_test::film_profile("old", 3);
  // The row's data blob is the MessagePack form of the profile, as the storage reads it back at
  // the end.
  const auto data = nlohmann::json::to_msgpack(nlohmann::json(p));
  {
    // An older layout: no colour and film type columns, no time keys table.
    SQLite::Database old(db, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    old.exec(
        "CREATE TABLE profiles (\"index\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, ordered_index INTEGER NOT NULL, "
        "updated_at INTEGER NOT NULL, id TEXT NOT NULL, caption TEXT NOT NULL, hash INTEGER NOT NULL, revision INTEGER "
        "NOT NULL, is_actual INTEGER DEFAULT 1 NOT NULL, data BLOB NOT NULL, db_version INTEGER DEFAULT 0 NOT NULL, "
        "is_published INTEGER DEFAULT 0 NOT NULL, is_video_enabled INTEGER DEFAULT 1 NOT NULL, is_photo_enabled "
        "INTEGER DEFAULT 1 NOT NULL)");
    SQLite::Statement insert(old,
                             "INSERT INTO profiles (\"index\", ordered_index, updated_at, id, caption, hash, revision, data, "
                             "db_version, is_published) VALUES (41, 0, 77, 'old', 'Old', ?1, 3, ?2, 21, 1)");
    // SQLite binds signed 64-bit integers, so the unsigned hash is cast; the test reads it back
    // with the reverse cast.
    insert.bind(1, static_cast<std::int64_t>(vorantel::platform::profile_hash("old")));
    insert.bind(2, data.data(), static_cast<int>(data.size()));
    insert.exec();
  }
  profiles_test::touch(dir.str() + p.local_path);

  film::ProfileStorage storage(dir.str(), false);
  // 15 columns: the 13 written above plus the colour and film type ones.
  EXPECT_EQ(columns(db, "profiles").size(), 15u);
  EXPECT_EQ(names(db, "table"), (std::set<std::string>{"profiles", "time_keys", "instance"}));
  SQLite::Database database(db, SQLite::OPEN_READONLY);
  SQLite::Statement row(database, "SELECT \"index\", updated_at, caption, revision, color_type, film_type, is_actual FROM profiles");
  ASSERT_TRUE(row.executeStep());
  EXPECT_EQ(row.getColumn(0).getInt(), 41);
  EXPECT_EQ(row.getColumn(1).getInt(), 77);
  EXPECT_EQ(row.getColumn(2).getString(), "Old");
  EXPECT_EQ(row.getColumn(3).getInt(), 3);
  // The added columns take their declared default 0, while is_actual keeps its default 1 from the
  // old insert.
  EXPECT_EQ(row.getColumn(4).getInt(), 0);
  EXPECT_EQ(row.getColumn(5).getInt(), 0);
  EXPECT_EQ(row.getColumn(6).getInt(), 1);
  // Exactly one row remains after the sync.
  EXPECT_FALSE(row.executeStep());
  // The profile decoded from the kept blob equals the one written.
  EXPECT_EQ(storage.get_profile_by_id("old", -1).value(), p);
}

TEST(SchemaSync, ChangedTablesAreRebuiltWithTheirValues) {
  TempDir dir;
  const std::string db = dir / "camera_profile_1_3.db";
  {
    // No "name" (NOT NULL, no default) and an extra column; profiles without their hash column.
    SQLite::Database old(db, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    old.exec("CREATE TABLE vendors (id TEXT PRIMARY KEY NOT NULL, legacy TEXT, is_published INTEGER DEFAULT 0 NOT NULL, "
             "updated_at INTEGER DEFAULT 5 NOT NULL, data BLOB NOT NULL)");
    old.exec("INSERT INTO vendors (id, legacy, is_published, updated_at, data) VALUES ('v', 'x', 1, 9, x'80')");
    old.exec("CREATE TABLE profiles (id TEXT PRIMARY KEY NOT NULL, caption TEXT NOT NULL, is_published INTEGER DEFAULT "
             "0 NOT NULL, is_video_enabled INTEGER DEFAULT 0 NOT NULL, is_photo_enabled INTEGER DEFAULT 0 NOT NULL, "
             "db_version INTEGER DEFAULT 0 NOT NULL, updated_at INTEGER DEFAULT 0 NOT NULL, vendor_id TEXT NOT NULL, "
             "model_id TEXT NOT NULL, format_id TEXT NOT NULL, revision INTEGER NOT NULL, data BLOB NOT NULL)");
    old.exec("INSERT INTO profiles (id, caption, is_published, is_video_enabled, db_version, vendor_id, model_id, "
             "format_id, revision, data) VALUES ('p1', 'P', 1, 1, 21, 'v', 'm', 'f', 2, x'80'), "
             "('p2', 'Q', 1, 1, 22, 'v', 'm', 'g', 2, x'80')");
  }
  camera::ProfileStorage storage(dir.str(), false);

  EXPECT_EQ(columns(db, "vendors").size(), 5u);
  // After the rebuild, "legacy" is gone, "name" takes '' and the other values survive, including
  // updated_at 9 over the old default 5.
  EXPECT_EQ(profiles_test::count_rows(db, "SELECT count(*) FROM vendors WHERE id = 'v' AND name = '' AND "
                                          "is_published = 1 AND updated_at = 9 AND data = x'80'"),
            1);
  // The added hash column is filled for rows of this version or older.
  EXPECT_EQ(static_cast<std::uint64_t>(profiles_test::count_rows(db, "SELECT hash FROM profiles WHERE id = 'p1'")),
            vorantel::platform::profile_hash("p1"));
  // p2's db_version is 22, one above p1's 21, and its hash stays at the column default 0.
  EXPECT_EQ(profiles_test::count_rows(db, "SELECT hash FROM profiles WHERE id = 'p2'"), 0);
  EXPECT_EQ(storage.get_vendors().size(), 1u);
}

TEST(SchemaSync, TableWithoutItsKeyGetsKeysAssigned) {
  TempDir dir;
  const std::string db = dir / "film_profiles_1_3.db";
  {
    SQLite::Database old(db, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    old.exec("CREATE TABLE instance (instance_id INTEGER NOT NULL, updated_at INTEGER NOT NULL, hash INTEGER NOT NULL)");
    old.exec("INSERT INTO instance VALUES (1, 10, 100), (2, 20, 200)");
  }
  film::ProfileStorage storage(dir.str(), false);
  // Each old row gets its own "index" key.
  EXPECT_EQ(profiles_test::count_rows(db, "SELECT count(DISTINCT \"index\") FROM instance"), 2);
  // 1*10+100 plus 2*20+200 is 350, so each row's values stay together through the rebuild.
  EXPECT_EQ(profiles_test::count_rows(db, "SELECT sum(instance_id * updated_at + hash) FROM instance"), 350);
}

TEST(SchemaSync, RunsOncePerPathInAProcess) {
  TempDir dir;
  const std::string db = dir / "film_profiles_1_3.db";
  {
    LogCapture log;
    film::ProfileStorage first(dir.str(), false);
    // The first storage opened on a path logs this line with the database path.
    EXPECT_NE(log.text().find(" **** ProfileStorage sync schema: " + db), std::string::npos);
  }
  {
    SQLite::Database database(db, SQLite::OPEN_READWRITE);
    // Dropping an index here lets the second open show whether the sync ran again.
    database.exec("DROP INDEX idx_profiles_table_hash");
  }
  LogCapture log;
  film::ProfileStorage second(dir.str(), false);
  EXPECT_EQ(log.text().find("sync schema"), std::string::npos);
  // The index stays missing, so the second storage skipped the sync rather than running it
  // silently.
  EXPECT_EQ(names(db, "index").count("idx_profiles_table_hash"), 0u);
}

TEST(SchemaSync, ReadOnlyStoragesLeaveOldSchemasAlone) {
  TempDir dir;
  const std::string db = dir / "camera_profile_1_3.db";
  {
    SQLite::Database old(db, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    old.exec("CREATE TABLE vendors (id TEXT PRIMARY KEY NOT NULL, data BLOB NOT NULL)");
  }
  // The second argument true opens the storage without writing, as the test's listing storages do.
  camera::ProfileStorage storage(dir.str(), true);
  LogCapture log;
  EXPECT_TRUE(storage.get_vendors().empty());
  // The query against the old table fails, is logged and gives an empty list instead of throwing.
  EXPECT_NE(log.text().find("no such column"), std::string::npos);
  // The old single table is left as it was.
  EXPECT_EQ(names(db, "table"), std::set<std::string>{"vendors"});
}

// What `sqlite3 old.db .dump | sqlite3 new.db` does, through the library: each table with its rows,
// then "ANALYZE sqlite_schema" to create sqlite_stat1 for the statistics' rows, then AUTOINCREMENT's
// counters, then the indexes.
void dump_into(const std::string& from, const std::string& to) {
  SQLite::Database db(to, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // The source is attached as "old" so each copy is one INSERT ... SELECT between schemas.
  db.exec("ATTACH DATABASE '" + from + "' AS old");
  std::vector<std::pair<std::string, std::string>> tables;
  std::vector<std::string> indexes;
  {
    SQLite::Statement query(db, "SELECT type, name, sql FROM old.sqlite_schema WHERE sql IS NOT NULL");
    while (query.executeStep()) {
      const std::string name = query.getColumn(1).getString();
      // SQLite's own tables are skipped here; the statistics and AUTOINCREMENT counters are copied
      // after the tables exist.
      if (name.starts_with("sqlite_")) continue;
      if (query.getColumn(0).getString() == "table") tables.emplace_back(name, query.getColumn(2).getString());
      if (query.getColumn(0).getString() == "index") indexes.push_back(query.getColumn(2).getString());
    }
  }
  // All tables, rows and indexes go in as one transaction.
  db.exec("BEGIN");
  for (const auto& [name, sql] : tables) {
    db.exec(sql);
    // SELECT * copies by position, which holds because each table is created from the source's own
    // SQL.
    db.exec("INSERT INTO main.\"" + name + "\" SELECT * FROM old.\"" + name + "\"");
  }
  db.exec("ANALYZE main.sqlite_schema; INSERT INTO main.sqlite_stat1 SELECT * FROM old.sqlite_stat1");
  // sqlite_sequence exists only when a copied table uses AUTOINCREMENT; the inserts above already
  // set its counters, so they are cleared before the source's are copied.
  if (db.tableExists("sqlite_sequence")) db.exec("DELETE FROM main.sqlite_sequence; INSERT INTO main.sqlite_sequence SELECT * FROM old.sqlite_sequence");
  // Indexes are created after the rows, as a dump orders them.
  for (const std::string& sql : indexes) db.exec(sql);
  db.exec("COMMIT");
}

// ANALYZE, and PRAGMA optimize (SQLite's advice for closing a connection), add SQLite's statistics
// table to a database, and a dump carries it over: each storage still lists its profiles.
TEST(OutsideSchema, StatisticsTablesOfSqliteAreAccepted) {
  struct Storage {
    const char* file;
    std::function<void(const std::string&)> write;
    std::function<std::vector<std::string>(const std::string&)> list;
    const char* query;  // one that an index serves, for PRAGMA optimize to analyze
  };
  // The film and print storages both take film profiles, so one generic lambda writes to either;
  // an ASSERT failure inside it leaves only the lambda.
  const auto film_write = [](auto storage) {
    // update_profile is expected to return false for each of the two writes.
    for (const char* id : {"a", "b"}) ASSERT_FALSE(storage->update_profile(profiles_test::film_profile(id, 1), false));
  };
  const auto film_list = [](auto storage) {
    std::vector<std::string> ids;
    for (const film::Profile& p : storage->list_profiles(-1)) ids.push_back(p.id);
    return ids;
  };
  // Each storage writes with a writable instance and lists with a fresh read-only one, so the
  // listing sees only what was committed.
  const Storage storages[] = {
      {"film_profiles_1_3.db", [&](const std::string& dir) { film_write(std::make_unique<film::ProfileStorage>(dir, false)); },
       [&](const std::string& dir) { return film_list(std::make_unique<film::ProfileStorage>(dir, true)); },
       "SELECT data FROM profiles WHERE hash = 1"},
      {"print_profiles_1_3.db", [&](const std::string& dir) { film_write(std::make_unique<print::ProfileStorage>(dir, false)); },
       [&](const std::string& dir) { return film_list(std::make_unique<print::ProfileStorage>(dir, true)); },
       "SELECT data FROM profiles WHERE hash = 1"},
      {"camera_profile_1_3.db",
       [](const std::string& dir) {
         camera::ProfileStorage storage(dir, false);
         for (const char* id : {"a", "b"}) {
           camera::Profile p;
           p.id = id;
           p.vendor_id = "v";
           p.model_id = "m";
           p.format_id = id;
           p.revision = 1;
           ASSERT_FALSE(storage.update_profile(p));
         }
       },
       [](const std::string& dir) {
         std::vector<std::string> ids;
         // The camera listing goes through get_all_profiles, the film and print ones through
         // list_profiles(-1).
         for (const camera::Profile& p : camera::ProfileStorage(dir, true).get_all_profiles()) ids.push_back(p.id);
         return ids;
       },
       "SELECT data FROM profiles WHERE caption = 'a'"},
  };
  struct Operation {
    const char* name;
    std::function<void(const std::string& path, const Storage&)> run;
  };
  const Operation operations[] = {
      {"ANALYZE", [](const std::string& path, const Storage&) { SQLite::Database(path, SQLite::OPEN_READWRITE).exec("ANALYZE"); }},
      {"PRAGMA optimize",
       [](const std::string& path, const Storage& storage) {
         SQLite::Database db(path, SQLite::OPEN_READWRITE);
         db.exec(storage.query);
         db.exec("PRAGMA optimize");
       }},
      {"dump into a new database",
       [](const std::string& path, const Storage&) {
         SQLite::Database(path, SQLite::OPEN_READWRITE).exec("ANALYZE");
         dump_into(path, path + ".dump");
         // The dump replaces the original file, so the storage then opens the copy.
         std::filesystem::rename(path + ".dump", path);
       }},
      // Debian's SQLite is built without sqlite_stat4; one built with it writes the table as below.
      {"ANALYZE with sqlite_stat4",
       [](const std::string& path, const Storage&) {
         // writable_schema lets the stat4 table be renamed into SQLite's reserved name, so it
         // appears as a built-in statistics table even where SQLite lacks it.
         SQLite::Database(path, SQLite::OPEN_READWRITE)
             .exec("ANALYZE; CREATE TABLE stat4(tbl,idx,neq,nlt,ndlt,sample); PRAGMA writable_schema = ON; "
                   "UPDATE sqlite_master SET name = 'sqlite_stat4', tbl_name = 'sqlite_stat4', "
                   "sql = 'CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)' WHERE name = 'stat4'");
       }},
  };
  ScopedEnv test_mode("VORANTEL_TEST_MODE_PROFILES", "");  // unpublished and uncatalogued rows listed too
  for (const Storage& storage : storages) {
    for (const Operation& operation : operations) {
      // SCOPED_TRACE names the storage and operation in any failure inside this iteration.
      SCOPED_TRACE(std::string(storage.file) + ", " + operation.name);
      // A fresh directory for each pair, so no statistics carry between cases.
      TempDir dir;
      storage.write(dir.str());
      const std::string path = dir / storage.file;
      operation.run(path, storage);
      // Each operation must have left statistics rows, otherwise the case checks nothing.
      ASSERT_GT(profiles_test::count_rows(path, "SELECT count(*) FROM sqlite_stat1"), 0);
      LogCapture log;
      // The log of the listing is printed with any failure, so a refused statistics table shows
      // its reason.
      std::vector<std::string> listed = storage.list(dir.str());
      // Sorted, since the listing order is not under test.
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(listed, (std::vector<std::string>{"a", "b"})) << log.text();
    }
  }
}

}  // namespace
