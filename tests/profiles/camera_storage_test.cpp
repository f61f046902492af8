#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "OverflowChain.h"
#include "Support.h"
#include "profiles/RegularFilesVfs.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/camera/ProfileStorage.h"

namespace {

namespace camera = vorantel::platform::camera;
using profiles_test::LogCapture;
using profiles_test::ScopedEnv;
using profiles_test::TempDir;

camera::Profile camera_profile(const std::string& id, const std::string& vendor, const std::string& model,
                               const std::string& format, bool published = true, bool video = true) {
  camera::Profile p;
  p.id = id;
  p.caption = "Caption " + id;
  p.vendor_id = vendor;
  p.model_id = model;
  p.format_id = format;
  p.is_published = published;
  p.is_video_enabled = video;
  p.revision = 1;
  p.updated_at = 1000;
  p.local_path = "/LUTs/camera/" + id + ".clut";
  return p;
}

// `count` published video profiles of vendor `vendor` and model `model` sharing one record, their ids
// and formats `prefix` and a number, captioned `caption`, written with SQL into the database at `path`.
void fill_rows(const std::string& path, int count, const std::string& prefix, const std::string& caption,
               const std::string& vendor, const std::string& model, const std::vector<std::uint8_t>& record) {
  SQLite::Database database(path, SQLite::OPEN_READWRITE);
  SQLite::Statement insert(database,
                           "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < ?1) "
                           "INSERT INTO profiles (id, caption, is_published, is_video_enabled, vendor_id, model_id, "
                           "format_id, revision, data) SELECT ?2 || n, ?3, 1, 1, ?4, ?5, ?2 || n, 1, ?6 FROM r");
  insert.bind(1, count);
  insert.bind(2, prefix);
  insert.bind(3, caption);
  insert.bind(4, vendor);
  insert.bind(5, model);
  insert.bind(6, record.data(), static_cast<int>(record.size()));
  insert.exec();
}

template <class T>
std::vector<std::string> ids(const std::vector<T>& records) {
  std::vector<std::string> result;
  for (const auto& r : records) result.push_back(r.id);
  return result;
}

class CameraStorage : public ::testing::Test {
 protected:
  std::string db() const { return dir / "camera_profile_1_3.db"; }
  long long count(const std::string& sql) const { return profiles_test::count_rows(db(), sql); }
  void exec(const std::string& sql) {
    SQLite::Database database(db(), SQLite::OPEN_READWRITE);
    database.exec(sql);
  }

  // Rows as fill_rows writes them; then one damaged row of the same model, captioned `damaged_caption`
  // (listings sort by caption).
  void insert_rows(int count, const std::string& prefix, const std::string& caption, const std::string& vendor,
                   const std::string& model, const std::vector<std::uint8_t>& record,
                   const std::string& damaged_caption) {
    fill_rows(db(), count, prefix, caption, vendor, model, record);
    SQLite::Database database(db(), SQLite::OPEN_READWRITE);
    SQLite::Statement damaged(database,
                              "INSERT INTO profiles (id, caption, is_published, is_video_enabled, vendor_id, model_id, "
                              "format_id, revision, data) VALUES ('damaged', ?1, 1, 1, ?2, ?3, 'damaged', 1, x'c1')");
    damaged.bind(1, damaged_caption);
    damaged.bind(2, vendor);
    damaged.bind(3, model);
    damaged.exec();
  }

  // Vendors v1 (listed twice), v2, v3; models m1..m3; formats f1, f2, f3.
  static camera::Catalogue catalogue() {
    camera::Catalogue c;
    c.camera_vendors = {{"v1", "Beta", "", ""}, {"v1", "Duplicate", "", ""}, {"v2", "Alpha", "", ""}, {"v3", "Gamma", "", ""}};
    c.camera_models = {{"m1", "Zed", "", "", {"f1"}, "v1"}, {"m0", "Ay", "", "", {"f1"}, "v1"}, {"m2", "M2", "", "", {}, "v2"},
                       {"m3", "M3", "", "", {}, "v3"}};
    c.camera_formats = {{"f1", 1, "v1", {}, "F1", ""}, {"f2", 1, "v2", {}, "F2", ""}, {"f3", 1, "v3", {}, "F3", ""}};
    return c;
  }

  // p1, p4 published video profiles of v1/m1; p0 unpublished of v1/m0; p2 a published photo-only
  // profile of v2; p3 published but of a format outside the catalogue; v3 has only p5, unpublished.
  void fill(camera::ProfileStorage& storage) {
    for (const auto& p : {camera_profile("p1", "v1", "m1", "f1"), camera_profile("p4", "v1", "m1", "f1b"),
                          camera_profile("p0", "v1", "m0", "f1c", false), camera_profile("p2", "v2", "m2", "f2", true, false),
                          camera_profile("p3", "v1", "m1", "fX"), camera_profile("p5", "v3", "m3", "f3", false)}) {
      ASSERT_FALSE(storage.update_profile(p)) << p.id;
    }
    exec("UPDATE profiles SET caption = 'A' WHERE id = 'p4'");
    ASSERT_FALSE(storage.update_catalogue(catalogue()));
  }

  TempDir dir;
  ScopedEnv no_test_mode{"VORANTEL_TEST_MODE_PROFILES", std::nullopt};
};

TEST_F(CameraStorage, CatalogueImportPublishesWhatHasProfiles) {
  camera::ProfileStorage writer(dir.str(), false);
  fill(writer);

  EXPECT_EQ(count("SELECT count(*) FROM vendors"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM vendors WHERE id = 'v1' AND name = 'Beta'"), 1);
  EXPECT_EQ(count("SELECT is_published FROM profiles WHERE id = 'p3'"), 0);  // format left the catalogue
  EXPECT_EQ(count("SELECT is_published FROM profiles WHERE id = 'p4'"), 0);
  EXPECT_EQ(count("SELECT is_published FROM vendors WHERE id = 'v2'"), 0);  // photo-only profiles
  EXPECT_EQ(count("SELECT is_published FROM formats WHERE id = 'f2'"), 0);
  EXPECT_EQ(count("SELECT is_published FROM models WHERE id = 'm2'"), 1);   // any published profile
  EXPECT_EQ(count("SELECT is_published FROM formats WHERE id = 'f1'"), 1);

  camera::ProfileStorage storage(dir.str(), true);
  const auto vendors = storage.get_vendors();
  ASSERT_EQ(ids(vendors), std::vector<std::string>{"v1"});
  EXPECT_EQ(vendors[0].name, "Beta");
  EXPECT_EQ(ids(storage.get_models("v1")), std::vector<std::string>{"m1"});
  EXPECT_EQ(ids(storage.get_profiles("v1", "m1", -1)), std::vector<std::string>{"p1"});
  EXPECT_EQ(ids(storage.get_all_profiles()), std::vector<std::string>{"p1"});
}

TEST_F(CameraStorage, TestModeListsUnpublishedRows) {
  {
    camera::ProfileStorage writer(dir.str(), false);
    fill(writer);
  }
  ScopedEnv mode("VORANTEL_TEST_MODE_PROFILES", "");
  camera::ProfileStorage storage(dir.str(), true);
  EXPECT_EQ(ids(storage.get_vendors()), (std::vector<std::string>{"v2", "v1", "v3"}));  // by name
  EXPECT_EQ(ids(storage.get_models("v1")), (std::vector<std::string>{"m0", "m1"}));
  EXPECT_EQ(ids(storage.get_profiles("v1", "m1", -1)), (std::vector<std::string>{"p4", "p1", "p3"}));  // by caption
  EXPECT_EQ(ids(storage.get_all_profiles()), (std::vector<std::string>{"p4", "p0", "p1", "p3", "p5"}));
  EXPECT_TRUE(storage.get_profile_by_id("p5", -1));
}

TEST_F(CameraStorage, ListingBounds) {
  camera::ProfileStorage writer(dir.str(), false);
  fill(writer);
  exec("UPDATE profiles SET db_version = 0, is_published = 1 WHERE id = 'p4'");
  camera::ProfileStorage storage(dir.str(), true);
  EXPECT_EQ(ids(storage.get_profiles("v1", "m1", -1)), (std::vector<std::string>{"p4", "p1"}));
  EXPECT_EQ(ids(storage.get_profiles("v1", "m1", 21)), std::vector<std::string>{"p1"});
  EXPECT_TRUE(storage.get_profiles("v2", "m2", -1).empty());  // photo only
  EXPECT_TRUE(storage.get_profile_by_id("p2", -1));           // still found
  EXPECT_EQ(storage.get_profile_by_id("p4", 21).error().value(), 502);
}

TEST_F(CameraStorage, LookupsAndTheirErrors) {
  camera::ProfileStorage writer(dir.str(), false);
  fill(writer);
  camera::ProfileStorage storage(dir.str(), true);

  const auto by_id = storage.get_profile_by_id("p1", -1);
  ASSERT_TRUE(by_id);
  EXPECT_EQ(*by_id, camera_profile("p1", "v1", "m1", "f1"));
  EXPECT_EQ(storage.get_profile_by_hash(vorantel::platform::profile_hash("p1"), -1)->id, "p1");
  EXPECT_EQ(storage.get_profile_by_format("f1", -1)->id, "p1");

  struct Case {
    vorantel::expected<camera::Profile> result;
    const char* message;
  };
  const Case cases[] = {
      {storage.get_profile_by_id("p0", -1), "Camera profile has not been found..."},  // unpublished
      {storage.get_profile_by_id("nope", -1), "Camera profile has not been found..."},
      {storage.get_profile_by_format("f3", -1), "Canera profile has not been found..."},
      {storage.get_profile_by_format("f1", 22), "Canera profile has not been found..."},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().value(), 502);
    EXPECT_EQ(c.result.error().message(), c.message);
  }
}

TEST_F(CameraStorage, UpdateProfileReplacesByIdAndByTriple) {
  camera::ProfileStorage storage(dir.str(), false);
  ASSERT_FALSE(storage.update_profile(camera_profile("a", "v", "m", "f")));
  camera::Profile changed = camera_profile("a", "v", "m", "g");
  changed.revision = 2;
  ASSERT_FALSE(storage.update_profile(changed));
  EXPECT_EQ(count("SELECT count(*) FROM profiles"), 1);
  EXPECT_EQ(storage.get_profile_by_id("a", -1)->revision, 2);

  ASSERT_FALSE(storage.update_profile(camera_profile("b", "v", "m", "g")));
  EXPECT_EQ(count("SELECT count(*) FROM profiles"), 1);
  EXPECT_EQ(storage.get_profile_by_id("a", -1).error().value(), 502);
  EXPECT_EQ(storage.get_profile_by_format("g", -1)->id, "b");
  EXPECT_EQ(count("SELECT updated_at FROM profiles"), 1000);
  EXPECT_EQ(count("SELECT db_version FROM profiles"), 21);
}

TEST_F(CameraStorage, UpdateProfileRepublishesItsVendorAndModel) {
  camera::ProfileStorage storage(dir.str(), false);
  fill(storage);
  EXPECT_EQ(count("SELECT is_published FROM vendors WHERE id = 'v3'"), 0);
  ASSERT_FALSE(storage.update_profile(camera_profile("p5", "v3", "m3", "f3")));
  EXPECT_EQ(count("SELECT is_published FROM vendors WHERE id = 'v3'"), 1);
  EXPECT_EQ(count("SELECT is_published FROM formats WHERE id = 'f3'"), 1);
  EXPECT_EQ(count("SELECT is_published FROM models WHERE id = 'm3'"), 1);
  ASSERT_FALSE(storage.update_profile(camera_profile("p5", "v3", "m3", "f3", false)));
  EXPECT_EQ(count("SELECT is_published FROM vendors WHERE id = 'v3'"), 0);
  EXPECT_EQ(count("SELECT is_published FROM models WHERE id = 'm3'"), 0);
}

TEST_F(CameraStorage, FailedImportRollsBackWholly) {
  camera::ProfileStorage storage(dir.str(), false);
  fill(storage);
  exec("CREATE TRIGGER refuse BEFORE INSERT ON vendors WHEN NEW.id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  camera::Catalogue next;
  next.camera_vendors = {{"v9", "First", "", ""}, {"bad", "Bad", "", ""}};
  const vorantel::Error result = storage.update_catalogue(next);
  EXPECT_EQ(result.value(), 400);
  EXPECT_EQ(result.message(), "refused");
  EXPECT_EQ(count("SELECT count(*) FROM vendors"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM vendors WHERE id = 'v9'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM models"), 4);
}

// The writers refuse, named, a record its listing would fail on (a row past the decoder's bounds empties
// its whole list), and store and list one at each bound. A model's record (id "m", vendor "v", other texts
// empty) holds 7 elements and its format ids, and 57 bytes (the list's 3 among them) and 3 + n for each
// format id of n = 256 to 65,535 bytes; a format's record holds 7 elements and its types.
TEST_F(CameraStorage, WritersRefuseWhatTheListingsFailOn) {
  const auto model_of = [](std::vector<std::string> formats) {
    camera::Catalogue c;
    c.camera_vendors = {{"v", "V", "", ""}};
    c.camera_models = {{"m", "", "", "", std::move(formats), "v"}};
    return c;
  };
  // 63 format ids of 16,384 bytes and one of `last`: 57 + 63 x 16,387 + 3 + last = 1,032,441 + last bytes.
  const auto model_of_size = [&](std::size_t last) {
    std::vector<std::string> formats(63, std::string(16384, 'f'));
    formats.push_back(std::string(last, 'l'));
    return model_of(formats);
  };
  const auto format_of = [](std::size_t types) {
    camera::Catalogue c;
    c.camera_vendors = {{"v", "V", "", ""}};
    c.camera_formats = {{"f", 1, "v", std::vector<std::string>(types, "t"), "F", ""}};
    return c;
  };
  camera::Catalogue long_vendor;
  long_vendor.camera_vendors = {{"v", "V", "", std::string(16385, 'd')}};
  const std::string past_text = " refused: record data field \"description\" holds a string of 16385 bytes, more than 16384";
  const struct {
    const char* name;
    camera::Catalogue catalogue;
    std::string refusal;  // empty: imported, then listed
  } imports[] = {
      {"4096 elements", model_of(std::vector<std::string>(4089, "f")), ""},
      {"4097 elements", model_of(std::vector<std::string>(4090, "f")), "model m refused: record data holds more than 4096 elements"},
      {"1048576 bytes", model_of_size(16135), ""},
      {"1048577 bytes", model_of_size(16136), "model m refused: record data of 1048577 bytes exceeds the limit of 1048576"},
      {"format types", format_of(4090), "format f refused: record data holds more than 4096 elements"},
      {"vendor text", long_vendor, "vendor v" + past_text},
  };
  ScopedEnv mode("VORANTEL_TEST_MODE_PROFILES", "");  // lists the unpublished vendors and models
  camera::ProfileStorage writer(dir.str(), false);
  camera::ProfileStorage reader(dir.str(), true);
  std::vector<camera::Model> imported;
  for (const auto& c : imports) {
    const vorantel::Error result = writer.update_catalogue(c.catalogue);
    if (c.refusal.empty()) {
      ASSERT_FALSE(result) << c.name << ": " << result.message();
      imported = c.catalogue.camera_models;
    } else {
      EXPECT_EQ(result.value(), 400) << c.name;
      EXPECT_EQ(result.message(), c.refusal) << c.name;
    }
    EXPECT_EQ(ids(reader.get_vendors()), std::vector<std::string>{"v"}) << c.name;
    EXPECT_EQ(reader.get_models("v"), imported) << c.name;  // a refused import leaves the last one
  }

  struct ProfileCase {
    std::string id;
    std::size_t description;  // bytes
    std::string refusal;
  };
  const ProfileCase profiles[] = {{"p1", 16384, ""}, {"p2", 16385, "profile p2" + past_text}};
  for (const ProfileCase& c : profiles) {
    camera::Profile p = camera_profile(c.id, "v", "m", c.id);
    p.description = std::string(c.description, 'd');
    const vorantel::Error result = writer.update_profile(p);
    EXPECT_EQ(static_cast<bool>(result), !c.refusal.empty()) << c.id << ": " << result.message();
    if (result) {
      EXPECT_EQ(result.message(), c.refusal) << c.id;
    }
  }
  EXPECT_EQ(ids(reader.get_all_profiles()), std::vector<std::string>{"p1"});
  EXPECT_EQ(ids(reader.get_profiles("v", "m", -1)), std::vector<std::string>{"p1"});
}

// A profile that would take the listing of all profiles past one of its bounds is refused, named, and
// leaves the listings as they were; one within them is stored and listed. Beside a listed profile "a",
// the filler is written with SQL: 67 rows of 1,000,000 bytes that are no record (left out of the
// listing, their bytes counted) leave less of the data bound than a profile of seven 16,384-byte texts
// holds; 49,999 rows of a small record fill the row bound.
TEST_F(CameraStorage, TheProfileWriterRefusesWhatWouldTakeTheListingPastItsBounds) {
  const auto bytes = [](const camera::Profile& p) { return nlohmann::json::to_msgpack(nlohmann::json(p)).size(); };
  camera::Profile large = camera_profile("large", "v", "m", "large");
  for (std::string* text : {&large.url, &large.local_path, &large.caption, &large.description, &large.author, &large.maintainer,
                            &large.tags}) {
    *text = std::string(16384, 'x');
  }
  const camera::Profile a = camera_profile("a", "v", "m", "a");
  const camera::Profile small = camera_profile("small", "w", "n", "small");
  ASSERT_GT(67000000 + bytes(a) + bytes(large), 67108864u);
  ASSERT_LE(67000000 + bytes(a) + bytes(small), 67108864u);
  const std::vector<std::uint8_t> no_record(1000000, 0);
  const std::vector<std::uint8_t> small_record = nlohmann::json::to_msgpack(nlohmann::json{{"id", "r"}});
  const std::string refused = " refused: listing it with the others passes a bound: ";
  const struct {
    const char* name;
    int rows;
    const std::vector<std::uint8_t>* data;
    camera::Profile past, within;  // refused; then written, the only profile of vendor w and model n
    std::string refusal;
  } cases[] = {
      {"record data", 67, &no_record, large, small,
       "profile large" + refused + "its listed records hold more than 67108864 bytes"},
      {"rows", 49999, &small_record, camera_profile("new", "v", "m", "new"), camera_profile("r1", "w", "n", "r1"),
       "profile new" + refused + "its listing holds more than 50000 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    const std::string path = case_dir / "camera_profile_1_3.db";
    camera::ProfileStorage writer(case_dir.str(), false);
    ASSERT_FALSE(writer.update_profile(a));
    fill_rows(path, c.rows, "r", "r", "v", "m", *c.data);  // listed after "Caption a"
    // The filler's own records all read as profile "r".
    std::vector<std::string> listed{"a"};
    if (c.data == &small_record) listed.resize(50000, "r");
    const long long stored = profiles_test::count_rows(path, "SELECT count(*) FROM profiles");

    const vorantel::Error result = writer.update_profile(c.past);
    EXPECT_EQ(result.value(), 400);
    EXPECT_EQ(result.message(), c.refusal);
    EXPECT_EQ(profiles_test::count_rows(path, "SELECT count(*) FROM profiles"), stored);
    camera::ProfileStorage reader(case_dir.str(), true);
    LogCapture log;  // the rows that are no record, left out of every listing
    EXPECT_EQ(ids(reader.get_all_profiles()), listed);

    const vorantel::Error within = writer.update_profile(c.within);
    ASSERT_FALSE(within) << within.message();
    EXPECT_EQ(ids(reader.get_profiles("w", "n", -1)), std::vector<std::string>{c.within.id});
  }
}

// An import that would take the vendors listing, or the models listing of one vendor, past a bound is
// refused, named, and leaves the last import listed. The models of each vendor are a listing of their
// own: the same models split between two vendors, each within the bound, are imported and listed. A
// model of 63 format ids of 16,384 bytes holds about 1,032,500 bytes of record data: 66 of them pass
// the bound of 67,108,864 bytes, 60 do not; a vendor of three such texts about 49,200: 1,400 pass it.
TEST_F(CameraStorage, TheCatalogueWriterRefusesWhatWouldTakeAListingPastItsBounds) {
  ScopedEnv mode("VORANTEL_TEST_MODE_PROFILES", "");  // lists the unpublished vendors and models
  camera::ProfileStorage writer(dir.str(), false);
  camera::ProfileStorage reader(dir.str(), true);
  camera::Catalogue last;
  last.camera_vendors = {{"v", "V", "", ""}};
  last.camera_models = {{"m", "M", "", "", {}, "v"}};
  ASSERT_FALSE(writer.update_catalogue(last));

  camera::Catalogue models;
  models.camera_vendors = {{"v", "V", "", ""}, {"w", "W", "", ""}};
  const std::vector<std::string> formats(63, std::string(16384, 'f'));
  for (int i = 0; i < 66; ++i) models.camera_models.push_back({"m" + std::to_string(i), "", "", "", formats, "v"});
  camera::Catalogue vendors;
  const std::string text(16384, 't');
  for (int i = 0; i < 1400; ++i) vendors.camera_vendors.push_back({"v" + std::to_string(i), text, text, text});
  const std::size_t model_bytes = camera::make_record(models.camera_models.back()).data.size();
  const std::size_t vendor_bytes = camera::make_record(vendors.camera_vendors.back()).data.size();
  ASSERT_GT(66 * model_bytes, 67108864u);
  ASSERT_LE(60 * model_bytes, 67108864u);
  ASSERT_GT(1400 * vendor_bytes, 67108864u);

  const std::string refused = " passes a bound: its listed records hold more than 67108864 bytes";
  const struct {
    const char* name;
    const camera::Catalogue* catalogue;
    std::string refusal;
  } cases[] = {
      {"models of one vendor", &models, "catalogue refused: listing the models of vendor v" + refused},
      {"vendors", &vendors, "catalogue refused: listing its vendors" + refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const vorantel::Error result = writer.update_catalogue(*c.catalogue);
    EXPECT_EQ(result.value(), 400);
    EXPECT_EQ(result.message(), c.refusal);
    EXPECT_EQ(ids(reader.get_vendors()), std::vector<std::string>{"v"});
    EXPECT_EQ(reader.get_models("v"), last.camera_models);
  }

  // Vendor v's 62 MB of models are counted: listing them would decode them for seconds.
  const auto split = models.camera_models.begin() + 60;
  for (auto model = split; model != models.camera_models.end(); ++model) model->vendor_id = "w";
  const vorantel::Error result = writer.update_catalogue(models);
  ASSERT_FALSE(result) << result.message();
  EXPECT_EQ(count("SELECT count(*) FROM models WHERE vendor_id = 'v'"), 60);
  EXPECT_EQ(reader.get_models("w"), std::vector<camera::Model>(split, models.camera_models.end()));
}

// An import checks its vendors, and the models of a vendor of more than 1,000, each listing in scans of
// its table on the import's own connection, where the import has looked up its profiles' formats.
TEST_F(CameraStorage, AnImportChecksAVendorOfManyModelsInScans) {
  ScopedEnv mode("VORANTEL_TEST_MODE_PROFILES", "");  // lists the unpublished models
  camera::ProfileStorage writer(dir.str(), false);
  ASSERT_FALSE(writer.update_profile(camera_profile("p", "v", "m0", "f")));
  camera::Catalogue c;
  c.camera_vendors = {{"v", "V", "", ""}};
  c.camera_formats = {{"f", 1, "v", {}, "F", ""}};
  for (int i = 0; i < 1001; ++i) c.camera_models.push_back({"m" + std::to_string(i), "M", "", "", {"f"}, "v"});
  const vorantel::Error result = writer.update_catalogue(c);
  ASSERT_FALSE(result) << result.message();
  camera::ProfileStorage reader(dir.str(), true);
  EXPECT_EQ(reader.get_models("v").size(), 1001u);
}

TEST_F(CameraStorage, ReadOnlyAndMissingDatabase) {
  camera::ProfileStorage storage(dir.str(), true);
  LogCapture log;
  EXPECT_TRUE(storage.get_vendors().empty());
  EXPECT_NE(log.text().find(" **** camera::ProfileStorage Error: "), std::string::npos);
  EXPECT_EQ(storage.get_profile_by_id("x", -1).error().value(), 502);
  const vorantel::Error refused[] = {storage.update_catalogue(catalogue()), storage.update_profile(camera_profile("x", "v", "m", "f"))};
  for (const auto& error : refused) {
    EXPECT_EQ(error.value(), 504);
    EXPECT_EQ(error.message(), "Profile db is read only");
  }
  EXPECT_FALSE(std::filesystem::exists(db()));
}

// A row that does not read as a record is left out of its list alone, named in the log; its lookup fails.
TEST_F(CameraStorage, DamagedRowsAreLeftOutOfTheirListAndFailLookups) {
  {
    camera::ProfileStorage writer(dir.str(), false);
    fill(writer);
  }
  ScopedEnv mode("VORANTEL_TEST_MODE_PROFILES", "");  // lists p4, p0, p1, p3, p5 and v2, v1, v3
  const long long p1 = count("SELECT rowid FROM profiles WHERE id = 'p1'");
  const std::string prefix = " **** camera::ProfileStorage Error: profile row " + std::to_string(p1) + ": ";
  camera::ProfileStorage storage(dir.str(), true);
  {
    LogCapture log;
    exec("UPDATE vendors SET data = x'8100' WHERE id = 'v1'");  // truncated map
    EXPECT_EQ(ids(storage.get_vendors()), (std::vector<std::string>{"v2", "v3"}));
    EXPECT_NE(log.text().find(" **** camera::ProfileStorage Error: vendor row "), std::string::npos) << log.text();
  }

  std::vector<std::uint8_t> nested(200000, 0x91);  // arrays of one element, 200,000 deep
  nested.push_back(0xc0);
  std::vector<std::uint8_t> nils = {0xdd, 0x00, 0x0f, 0x42, 0x40};  // an array of 1,000,000 nils, within the byte bound
  nils.resize(nils.size() + 1000000, 0xc0);
  const struct {
    std::vector<std::uint8_t> data;
    std::string message;  // in the log line and the lookup's error
    bool as_text = false;
  } damaged[] = {
      {{0x81, 0xa2, 0x69, 0x64, 0x0a}, "[json.exception.type_error.302] type must be string, but is number"},  // {"id": 10}
      {nested, "record data holds containers nested deeper than 64 levels"},
      {nils, "record data holds more than 4096 elements"},
      {nlohmann::json::to_msgpack(nlohmann::json{{"id", "p1"}, {"revision", 1e300}}),
       "[json.exception.type_error.302] number out of range for 'revision'"},
      {{'{', '}'}, "its data is text, not a record", true},
  };
  for (const auto& row : damaged) {
    SCOPED_TRACE(row.message);
    {
      SQLite::Database database(db(), SQLite::OPEN_READWRITE);
      SQLite::Statement update(database, "UPDATE profiles SET data = ?1 WHERE id = 'p1'");
      if (row.as_text) {
        update.bind(1, std::string(row.data.begin(), row.data.end()));
      } else {
        update.bind(1, row.data.data(), static_cast<int>(row.data.size()));
      }
      update.exec();
    }
    LogCapture log;
    EXPECT_EQ(ids(storage.get_all_profiles()), (std::vector<std::string>{"p4", "p0", "p3", "p5"}));
    EXPECT_NE(log.text().find(prefix + row.message), std::string::npos) << log.text();
    EXPECT_EQ(ids(storage.get_profiles("v1", "m1", -1)), (std::vector<std::string>{"p4", "p3"}));
    const auto damaged_lookup = storage.get_profile_by_id("p1", -1);
    ASSERT_FALSE(damaged_lookup);
    EXPECT_EQ(damaged_lookup.error().value(), 400);
    if (!row.as_text) {  // a lookup reads a text as its bytes
      EXPECT_NE(damaged_lookup.error().message().find(row.message), std::string::npos) << damaged_lookup.error().message();
    }
  }
}

// A catalogue stored by a writer that kept no record bounds: 600 profiles, one of whose descriptions
// holds 17,000 characters. Its listings leave out that row alone and name it in one line.
TEST_F(CameraStorage, OneRowPastTheBoundsCostsThatRowAlone) {
  { camera::ProfileStorage writer(dir.str(), false); }
  std::vector<std::string> listed;
  {
    SQLite::Database database(db(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(database);
    SQLite::Statement insert(database,
                             "INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, db_version, vendor_id, "
                             "model_id, format_id, revision, data) VALUES (?1, ?2, ?3, 1, 1, 21, 'v', 'm', ?1, 1, ?4)");
    for (int i = 0; i < 600; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "p%03d", i);
      camera::Profile p = camera_profile(id, "v", "m", id);
      if (i == 300) p.description = std::string(17000, 'd');
      const std::vector<std::uint8_t> data = nlohmann::json::to_msgpack(nlohmann::json(p));
      insert.reset();
      insert.bind(1, p.id);
      insert.bind(2, static_cast<std::int64_t>(vorantel::platform::profile_hash(p.id)));
      insert.bind(3, p.caption);
      insert.bind(4, data.data(), static_cast<int>(data.size()));
      insert.exec();
      if (i != 300) listed.push_back(p.id);
    }
    transaction.commit();
  }
  const long long bad = count("SELECT rowid FROM profiles WHERE id = 'p300'");
  camera::ProfileStorage storage(dir.str(), true);
  LogCapture log;
  EXPECT_EQ(ids(storage.get_all_profiles()), listed);
  EXPECT_EQ(ids(storage.get_profiles("v", "m", -1)), listed);
  const std::string text = log.text();
  const std::string line = " **** camera::ProfileStorage Error: profile row " + std::to_string(bad) +
                           ": record data field \"description\" holds a string of 17000 bytes, more than 16384\n";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;  // once for each listing
  EXPECT_EQ(storage.get_profile_by_id("p300", -1).error().value(), 400);
}

// Records each within the record bound, together past what one listing reads. The first listed record
// is damaged: the lengths are summed before any record is read, so the data bound names the failure.
TEST_F(CameraStorage, AListingPastItsDataBoundStopsNamed) {
  {
    camera::ProfileStorage writer(dir.str(), false);
    fill(writer);
  }
  nlohmann::json filler{{"id", "big"}};  // keys no record has, each text within the text bound
  for (int i = 0; i < 64; ++i) filler["filler" + std::to_string(i)] = std::string(16000, 'f');
  const std::vector<std::uint8_t> record = nlohmann::json::to_msgpack(filler);
  ASSERT_LE(record.size(), 1u << 20);  // the record bound
  insert_rows(70, "big", "big", "v1", "m1", record, "0 first");
  camera::ProfileStorage storage(dir.str(), true);
  const auto big = storage.get_profile_by_format("big1", -1);  // each record alone decodes
  ASSERT_TRUE(big) << big.error().message();
  EXPECT_EQ(big->id, "big");
  LogCapture log;
  EXPECT_TRUE(storage.get_all_profiles().empty());
  EXPECT_NE(log.text().find(" **** camera::ProfileStorage Error: " + db() + ": its listed records hold more than 67108864 bytes"),
            std::string::npos)
      << log.text();
}

// A vendor's models are found through the index of vendor ids, each read alone: listing them reads a few
// pages of the file, where a scan reads the whole table for each vendor listed. Without that index, or
// with another in its place, they are read in scans and listed alike. 200 vendors of 10 models each,
// every model on its own leaf, in a file of about 290 pages; 20 of the vendors are listed.
TEST_F(CameraStorage, AVendorsModelsAreFoundThroughTheirIndex) {
  { camera::ProfileStorage writer(dir.str(), false); }
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> models_of;  // vendor: name, id
  {
    SQLite::Database database(db(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(database);
    SQLite::Statement insert(database,
                             "INSERT INTO models (id, name, vendor_id, is_published, data) VALUES (?1, ?2, ?3, 1, ?4)");
    for (int i = 0; i < 2000; ++i) {
      // Names in another order than the rows'.
      const camera::Model model{"m" + std::to_string(i), "name " + std::to_string((i * 7919) % 2000), "", std::string(400, 'd'),
                                {}, "v" + std::to_string(i % 200)};
      const std::vector<std::uint8_t> data = nlohmann::json::to_msgpack(nlohmann::json(model));
      insert.reset();
      insert.bind(1, model.id);
      insert.bind(2, model.name);
      insert.bind(3, model.vendor_id);
      insert.bind(4, data.data(), static_cast<int>(data.size()));
      insert.exec();
      models_of[model.vendor_id].emplace_back(model.name, model.id);
    }
    transaction.commit();
  }
  std::map<std::string, std::vector<std::string>> expected;  // the ids by name
  for (auto& [vendor, models] : models_of) {
    std::sort(models.begin(), models.end());
    for (const auto& model : models) expected[vendor].push_back(model.second);
  }
  const auto file_bytes = static_cast<std::uint64_t>(std::filesystem::file_size(db()));
  const struct {
    const char* name;
    const char* change;
    bool by_index;
  } cases[] = {
      {"the storage's index", "", true},
      {"no vendor index", "DROP INDEX idx_model_vendor_id", false},
      {"the name on an index of formats", "DROP INDEX idx_model_vendor_id; CREATE INDEX idx_model_vendor_id ON formats(vendor_id)",
       false},
      {"the name on an index of model names", "DROP INDEX idx_model_vendor_id; CREATE INDEX idx_model_vendor_id ON models(name)",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    std::filesystem::copy_file(db(), case_dir / "camera_profile_1_3.db");
    SQLite::Database(case_dir / "camera_profile_1_3.db", SQLite::OPEN_READWRITE).exec(c.change);
    camera::ProfileStorage storage(case_dir.str(), true);
    LogCapture log;
    for (int v = 0; v < 200; v += 10) {
      const std::string vendor = "v" + std::to_string(v);
      const std::uint64_t before = vorantel::platform::sql::bytes_read_on_this_thread();
      ASSERT_EQ(ids(storage.get_models(vendor)), expected[vendor]) << vendor;
      const std::uint64_t read = vorantel::platform::sql::bytes_read_on_this_thread() - before;
      ASSERT_EQ(read < file_bytes / 8, c.by_index) << vendor << ": " << read << " of " << file_bytes << " bytes read";
    }
    EXPECT_EQ(log.text(), "");
  }
}

// A vendor of more models than are found through the index is read in scans: each of its 10,000 rows
// read alone would count more than a listing's bound of bytes read at 64 KiB pages.
TEST_F(CameraStorage, AVendorOfManyModelsIsReadInScans) {
  {
    SQLite::Database database(db(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec("PRAGMA page_size = 65536; VACUUM");
  }
  { camera::ProfileStorage writer(dir.str(), false); }
  exec("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 20000) "
       "INSERT INTO models (id, name, vendor_id, is_published, data) "
       "SELECT 'm' || n, 'name ' || (20000 - n), CASE n % 2 WHEN 0 THEN 'v' ELSE 'w' END, 1, x'81a26964a16d' FROM r");  // {"id": "m"}
  camera::ProfileStorage storage(dir.str(), true);
  LogCapture log;
  EXPECT_EQ(storage.get_models("v").size(), 10000u);
  EXPECT_EQ(log.text(), "");
}

// A listing takes at most 50,000 rows (a real catalogue holds tens of thousands), saying so. The row past
// the bound is damaged, which would fail the whole listing were it read.
TEST_F(CameraStorage, AListingStopsAtItsRowBound) {
  { camera::ProfileStorage writer(dir.str(), false); }
  const std::vector<std::uint8_t> record = nlohmann::json::to_msgpack(nlohmann::json{{"id", "r"}});
  insert_rows(50000, "r", "a", "v", "m", record, "b last");
  camera::ProfileStorage storage(dir.str(), true);
  LogCapture log;
  EXPECT_EQ(storage.get_all_profiles().size(), 50000u);
  EXPECT_NE(log.text().find(" **** camera::ProfileStorage " + db() + ": the listing stops at 50000 rows\n"), std::string::npos)
      << log.text();
}

// Rows whose sort keys (a vendor's or a model's name, a profile's caption) of a million characters share
// one chain of overflow pages. Each listing sorts them by their first 1,024 characters: SQLite's memory
// stays within a few megabytes (200 vendors sorted by their whole names took 116 MB) and all are listed.
TEST(CameraStorageHostile, ListingsSortByTheirKeysCut) {
  using Listing = std::function<std::size_t(camera::ProfileStorage&)>;
  const struct {
    const char* table;
    const char* insert;  // one row, ?1 its long sort key, ?2 its data
    const char* drop;    // the indexes holding the key, and the vendor index (so that the models are scanned)
    Listing list;
  } cases[] = {
      {"vendors", "INSERT INTO vendors (id, name, is_published, data) VALUES ('v', ?1, 1, ?2)", "DROP INDEX idx_vendor_name",
       [](camera::ProfileStorage& s) { return s.get_vendors().size(); }},
      {"models", "INSERT INTO models (id, name, vendor_id, is_published, data) VALUES ('m', ?1, 'v', 1, ?2)",
       "DROP INDEX idx_model_name; DROP INDEX idx_model_vendor_id", [](camera::ProfileStorage& s) { return s.get_models("v").size(); }},
      {"profiles",
       "INSERT INTO profiles (id, caption, is_published, is_video_enabled, vendor_id, model_id, format_id, revision, data) "
       "VALUES ('p', ?1, 1, 1, 'v', 'm', 'f', 1, ?2)",
       "DROP INDEX idx_profile_caption", [](camera::ProfileStorage& s) { return s.get_all_profiles().size(); }},
  };
  constexpr int rows = 200;
  const std::vector<std::uint8_t> record = nlohmann::json::to_msgpack(nlohmann::json{{"id", "x"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    TempDir dir;
    const std::string path = dir / "camera_profile_1_3.db";
    { camera::ProfileStorage writer(dir.str(), false); }
    {
      SQLite::Database database(path, SQLite::OPEN_READWRITE);
      SQLite::Statement insert(database, c.insert);
      insert.bind(1, std::string(1000000, 'x'));
      insert.bind(2, record.data(), static_cast<int>(record.size()));
      insert.exec();
      database.exec(std::string(c.drop) + "; VACUUM");
    }
    profiles_test::share_one_overflow_chain(path, c.table, rows);
    ASSERT_LT(std::filesystem::file_size(path), 2u << 20);
    camera::ProfileStorage storage(dir.str(), true);
    LogCapture log;
    sqlite3_memory_highwater(1);
    const sqlite3_int64 before = sqlite3_memory_used();
    EXPECT_EQ(c.list(storage), static_cast<std::size_t>(rows));
    EXPECT_LT(sqlite3_memory_highwater(0) - before, 16 << 20);
    EXPECT_EQ(log.text(), "");
  }
}

TEST_F(CameraStorage, SeveralThreadsReadOneStorage) {
  {
    camera::ProfileStorage writer(dir.str(), false);
    fill(writer);
  }
  camera::ProfileStorage storage(dir.str(), true);
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        if (storage.get_vendors().size() != 1 || storage.get_profiles("v1", "m1", -1).size() != 1) ++failures[t];
        if (!storage.get_profile_by_id("p1", -1)) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
