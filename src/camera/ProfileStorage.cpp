#include "vorantel/platform/camera/ProfileStorage.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "profiles/Sql.h"
#include "profiles/MessagePack.h"
#include "profiles/OutsideDatabase.h"
#include "profiles/StorageSupport.h"
#include "vorantel/Log.h"
#include "vorantel/Utf8.h"
#include "vorantel/Utils.h"
#include "vorantel/platform/ProfileHash.h"

namespace vorantel::platform::camera {

namespace {

constexpr const char* log_prefix = " **** camera::ProfileStorage";
constexpr const char* not_found_text = "Camera profile has not been found...";
// The text callers of the format lookup have always received.
constexpr const char* format_not_found_text = "Canera profile has not been found...";

// The writes answer a std::exception without logging it.
const storage::Failure quiet_failure{log_prefix, storage::ExceptionLog::none};

// The reads log their failures with the text, SQLite's naming the database.
storage::Failure read_failure(const std::string& db_path) {
  return {log_prefix, storage::ExceptionLog::text_and_place, nullptr, db_path};
}

Error ok() { return Error(make_error_code(0), std::string()); }
Error error(int code, const std::string& text) { return Error(make_error_code(code), text); }

std::int64_t now() { return static_cast<std::int64_t>(time_now()); }

// The "updated_at" defaults are the time at which the description is built.
sql::Schema schema() {
  const std::string built_at = std::to_string(now());
  sql::Schema s;
  s.indexes = {
      {"idx_vendor_name", "vendors", {"name"}, false},
      {"idx_model_name", "models", {"name"}, false},
      {"idx_model_vendor_id", "models", {"vendor_id"}, false},
      {"idx_format_name", "formats", {"name"}, false},
      {"idx_format_vendor_id", "formats", {"vendor_id"}, false},
      {"idx_profile_id", "profiles", {"vendor_id", "model_id", "format_id"}, true},
      {"idx_profile_caption", "profiles", {"caption"}, false},
      {"idx_profiles_table_hash", "profiles", {"hash"}, false},
  };
  const sql::Column id{"id", "TEXT", true, false, std::nullopt};
  const sql::Column published{"is_published", "INTEGER", false, false, "0"};
  const sql::Column updated{"updated_at", "INTEGER", false, false, built_at};
  s.tables = {
      {"vendors", {id, {"name", "TEXT"}, published, updated, {"data", "BLOB"}}},
      {"models", {id, {"name", "TEXT"}, {"vendor_id", "TEXT"}, published, updated, {"data", "BLOB"}}},
      {"formats", {id, {"name", "TEXT"}, {"vendor_id", "TEXT"}, published, updated, {"data", "BLOB"}}},
      {"profiles",
       {id,
        {"hash", "INTEGER", false, false, "0"},
        {"caption", "TEXT"},
        published,
        {"is_video_enabled", "INTEGER", false, false, "0"},
        {"is_photo_enabled", "INTEGER", false, false, "0"},
        {"db_version", "INTEGER", false, false, "0"},
        updated,
        {"vendor_id", "TEXT"},
        {"model_id", "TEXT"},
        {"format_id", "TEXT"},
        {"revision", "INTEGER"},
        {"data", "BLOB"}}},
  };
  return s;
}

sql::OncePerPath& sync_registry() {
  static sql::OncePerPath registry;
  return registry;
}

template <class T>
std::vector<std::uint8_t> pack(const T& record) {
  const nlohmann::json j = record;
  return nlohmann::json::to_msgpack(j);
}

template <class T>
T unpack(const SQLite::Statement& row, int column) {
  return from_json<T>(storage::decode_record_data(sql::column_blob(row, column)));
}

// A listing's order: by a text column cut at the characters a listing reads of a text, so that its sort
// holds no more of a row however long the text; rows whose cut texts are equal keep the table's order.
std::string cut_order(const char* column) {
  return std::string(" ORDER BY substr(") + column + ", 1, " + std::to_string(sql::listed_text_max_chars) + "), rowid";
}

// How a listing reads the data of its rows: in one scan of the table, or each row alone by its rowid.
enum class DataRead { scan, by_rowid };

// A listing as it runs: its table, the kind of its rows (in the log), its statement of rowids and data
// lengths in list order, and how it reads their data.
struct Listing {
  const char* table;
  const char* kind;
  SQLite::Statement query;
  DataRead how;
};

// Listing step 1: the rowids its statement gives, in list order, within the listing's row bound (met
// in the log with `log_prefix`, when given); the lengths are counted against the listing's data bound
// before any data is read.
std::vector<std::int64_t> listed_rowids(sql::ListingData& listed, SQLite::Statement& query, const char* log_prefix) {
  std::vector<std::int64_t> rowids;
  while (query.executeStep() && listed.take_row(log_prefix)) {
    listed.check_bounds();
    rowids.push_back(query.getColumn(0).getInt64());
    listed.add(static_cast<std::size_t>(std::max<std::int64_t>(query.getColumn(1).getInt64(), 0)));
  }
  return rowids;
}

// Listing step 2: the data of the listed rows, read as the listing reads it, handed to `each`.
void read_listed_data(sql::ListingData& listed, const Listing& listing, const std::vector<std::int64_t>& rowids,
                      const std::function<void(std::int64_t rowid, const sql::ListingData::RowData& data)>& each) {
  if (listing.how == DataRead::scan) {
    listed.scan_data(listing.table, rowids, each);
  } else {
    listed.seek_data(listing.table, rowids, each);
  }
}

// The records of the listed rows, each a T, in list order; a row that does not read as a record is left
// out and named in the log. Each record is decoded as it comes, its bytes counted again.
template <class T>
std::vector<T> read_all(SQLite::Database& db, const std::string& db_path, Listing listing) {
  sql::ListingData listed(db, db_path);
  storage::RowErrors errors(log_prefix);
  return listed.run([&] {
    // One read of the whole listing: the database's lock is taken once, its pages cached throughout.
    SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
    std::vector<std::int64_t> rowids = listed_rowids(listed, listing.query, log_prefix);
    std::unordered_map<std::int64_t, T> record_of;
    sql::RecordBytes read(db_path);
    const auto leave_out = [&](std::int64_t rowid, const char* reason) {
      errors.add((std::string(listing.kind) + " row " + std::to_string(rowid)).c_str(), reason);
    };
    read_listed_data(listed, listing, rowids, [&](std::int64_t rowid, const sql::ListingData::RowData& data) {
      if (!data.unread.empty()) {
        leave_out(rowid, data.unread.c_str());
        return;
      }
      read.add(data.bytes.size());
      try {
        record_of.emplace(rowid, from_json<T>(storage::decode_record_data(data.bytes)));
      } catch (const nlohmann::json::exception& e) {
        leave_out(rowid, e.what());
      }
    });
    std::vector<T> records;
    records.reserve(rowids.size());
    for (const std::int64_t rowid : rowids) {
      // A row listed twice (through a damaged index) is listed once.
      if (auto record = record_of.extract(rowid)) records.push_back(std::move(record.mapped()));
    }
    return records;
  });
}

// Refuses a write, with `refusal` and the bound, when the listing, run on the database as the write
// leaves it, would pass one of its bounds: its own steps, its records read but not decoded.
void refuse_past_bounds(SQLite::Database& db, const std::string& db_path, const std::string& refusal, Listing listing) {
  const std::optional<std::string> passed = sql::listing_bound_passed(db, db_path, [&](sql::ListingData& listed) {
    const std::vector<std::int64_t> rowids = listed_rowids(listed, listing.query, nullptr);
    listed.refuse_rows_passed();
    read_listed_data(listed, listing, rowids, [](std::int64_t, const sql::ListingData::RowData&) {});
  });
  if (passed) throw std::invalid_argument(refusal + *passed);
}

// A vendor's models are found through the index of their vendor ids and read one by one while they
// are few: a scan reads the whole table for them, for every vendor listed. A row read alone costs a
// descent of the table in each of the listing's two statements, every page of it counted whole against
// the listing's bound of bytes read: 1,000 rows of a table of two levels at 64 KiB pages count 197 MB of
// the 1 GiB, about 330 MB at three levels (millions of rows at that page size). Real vendors have a few
// dozen models; one with more is read in scans.
constexpr int models_found_by_index = 1000;
constexpr const char* vendor_index = "idx_model_vendor_id";

// True when the database's vendor index is the storage's (an index of models whose first column is
// vendor_id, in SQLite's own order of texts), so that a search pinned to it reads the vendor's entries
// alone whatever the statistics say, and finds at most models_found_by_index models of the vendor.
bool few_models_by_index(SQLite::Database& db, const std::string& vendor_id) {
  SQLite::Statement index(db,
                          "SELECT 1 FROM pragma_index_list('models') AS list, pragma_index_xinfo(list.name) AS col "
                          "WHERE list.name = ?1 AND col.seqno = 0 AND col.name = 'vendor_id' AND col.coll = 'BINARY'");
  index.bind(1, vendor_index);
  if (!index.executeStep()) return false;
  // The index alone is read: a search of it counts the vendor's entries without the table.
  SQLite::Statement count(db, std::string("SELECT count(*) FROM (SELECT 1 FROM models INDEXED BY ") + vendor_index +
                                  " WHERE vendor_id = ?1 LIMIT ?2)");
  count.bind(1, vendor_id);
  count.bind(2, models_found_by_index + 1);
  return count.executeStep() && count.getColumn(0).getInt() <= models_found_by_index;
}

// The listings, each its statement as the storage runs it; `test_mode` lists unpublished rows too.
Listing vendors_listing(SQLite::Database& db, bool test_mode) {
  SQLite::Statement query(db, "SELECT rowid, length(data) FROM vendors NOT INDEXED WHERE (is_published = 1 OR ?1)" +
                                  cut_order("name"));
  query.bind(1, test_mode ? 1 : 0);
  return {"vendors", "vendor", std::move(query), DataRead::scan};
}

Listing models_listing(SQLite::Database& db, const std::string& vendor_id, bool test_mode) {
  const bool by_index = few_models_by_index(db, vendor_id);
  SQLite::Statement query(db, std::string("SELECT rowid, length(data) FROM models ") +
                                  (by_index ? std::string("INDEXED BY ") + vendor_index : std::string("NOT INDEXED")) +
                                  " WHERE (is_published = 1 OR ?1) AND vendor_id = ?2" + cut_order("name"));
  query.bind(1, test_mode ? 1 : 0);
  query.bind(2, vendor_id);
  return {"models", "model", std::move(query), by_index ? DataRead::by_rowid : DataRead::scan};
}

Listing all_profiles_listing(SQLite::Database& db, bool test_mode) {
  SQLite::Statement query(db,
                          "SELECT rowid, length(data) FROM profiles NOT INDEXED WHERE (is_published = 1 OR ?1) "
                          "AND is_video_enabled = 1" +
                              cut_order("caption"));
  query.bind(1, test_mode ? 1 : 0);
  return {"profiles", "profile", std::move(query), DataRead::scan};
}

Listing profiles_listing(SQLite::Database& db, const std::string& vendor_id, const std::string& model_id, int min_db_version,
                         bool test_mode) {
  SQLite::Statement query(db,
                          "SELECT rowid, length(data) FROM profiles NOT INDEXED WHERE (is_published = 1 OR ?1) "
                          "AND vendor_id = ?2 AND model_id = ?3 AND is_video_enabled = 1 AND db_version >= ?4" +
                              cut_order("caption"));
  query.bind(1, test_mode ? 1 : 0);
  query.bind(2, vendor_id);
  query.bind(3, model_id);
  query.bind(4, min_db_version);
  return {"profiles", "profile", std::move(query), DataRead::scan};
}

// A record whose data a listing would leave out is refused, named, before it is stored.
void refuse_unlisted(const char* kind, const std::string& id, const std::vector<std::uint8_t>& data) {
  if (const std::optional<std::string> refusal = storage::record_data_refusal(data)) {
    throw std::invalid_argument(std::string(kind) + " " + id + " refused: " + *refusal);
  }
}

// Writes a vendors, models or formats row unless one with its id exists already (a later duplicate is
// never stored, so never refused). A refused record fails the whole import, named as `kind` and its id.
template <class Record>
void write_first(SQLite::Database& db, const char* table, const char* kind, const Record& row, bool with_vendor) {
  SQLite::Statement exists(db, std::string("SELECT 1 FROM ") + table + " WHERE id = ?1");
  exists.bind(1, row.id);
  if (exists.executeStep()) return;
  refuse_unlisted(kind, row.id, row.data);
  const std::string text = std::string("REPLACE INTO ") + table +
                           (with_vendor ? " (id, name, is_published, updated_at, data, vendor_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                                        : " (id, name, is_published, updated_at, data) VALUES (?1, ?2, ?3, ?4, ?5)");
  SQLite::Statement replace(db, text);
  replace.bind(1, row.id);
  replace.bind(2, row.name);
  replace.bind(3, row.is_published ? 1 : 0);
  replace.bind(4, row.updated_at);
  sql::bind_blob(replace, 5, row.data);
  if constexpr (requires { row.vendor_id; }) {
    if (with_vendor) replace.bind(6, row.vendor_id);
  }
  replace.exec();
}

}  // namespace

VendorRecord make_record(const Vendor& vendor) {
  return VendorRecord{vendor.id, vendor.name, false, now(), pack(vendor)};
}

ModelRecord make_record(const Model& model) {
  return ModelRecord{model.id, model.name, false, now(), pack(model), model.vendor_id};
}

FormatRecord make_record(const Format& format) {
  return FormatRecord{format.id, format.name, false, now(), pack(format), format.vendor_id};
}

ProfileRecord make_record(const Profile& profile) {
  ProfileRecord r;
  r.hash = profile_hash(profile.id);
  r.id = profile.id;
  r.updated_at = profile.updated_at;
  r.caption = profile.caption;
  r.vendor_id = profile.vendor_id;
  r.model_id = profile.model_id;
  r.format_id = profile.format_id;
  r.revision = profile.revision;
  r.is_published = profile.is_published;
  r.is_video_enabled = profile.is_video_enabled;
  r.is_photo_enabled = profile.is_photo_enabled;
  r.db_version = ProfileStorage::db_version();
  r.data = pack(profile);
  return r;
}

ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : read_only_(read_only),
      container_dir_(container_dir),
      db_path_(sql::database_path(container_dir, "camera_profile_1_3.db")),
      test_mode_(std::getenv("VORANTEL_TEST_MODE_PROFILES") != nullptr) {
  try {
    if (platform::check_file(container_dir_, 4)) {
      log::error(true, " **** camera::ProfileStorage Error: %s %s %s:%i", "storage container dir is not created",
                 container_dir_.c_str(), __FILE__, __LINE__);
    }
    if (read_only_) return;

    // Rows written by older tools may lack their id hash.
    SQLite::Database db = get_storage();
    std::vector<std::string> ids;
    {
      SQLite::Statement query(db, "SELECT id FROM profiles WHERE hash = 0 AND db_version <= ?1 ORDER BY caption ASC");
      query.bind(1, db_version());
      while (query.executeStep()) ids.push_back(query.getColumn(0).getString());
    }
    SQLite::Transaction transaction(db);
    SQLite::Statement update(db, "UPDATE profiles SET hash = ?1 WHERE id = ?2");
    for (const std::string& id : ids) {
      update.reset();
      update.bind(1, sql::to_sql(profile_hash(id)));
      update.bind(2, id);
      update.exec();
    }
    transaction.commit();
  } catch (const SQLite::Exception& e) {
    log::error(true, " **** camera::ProfileStorage Error: %s %s %s:%i", sql::failure_text(e).c_str(),
               db_path_.c_str(), __FILE__, __LINE__);
  } catch (const std::exception& e) {
    log::error(true, " **** camera::ProfileStorage Error: %s %s %s:%i", db_path_.c_str(), e.what(), __FILE__, __LINE__);
  } catch (...) {
    log::error(true, " **** camera::ProfileStorage Error: %s", "unknown");
  }
}

SQLite::Database ProfileStorage::get_storage() {
  if (!read_only_) {
    sync_registry().visit(db_path_, true, [this] {
      storage::sync_schema_logged(log_prefix, db_path_, schema);
    });
  }
  return sql::open_database(db_path_, read_only_, schema());
}

std::vector<Vendor> ProfileStorage::get_vendors() {
  std::unique_lock<std::mutex> guard(mutex_);
  return storage::guarded(read_failure(db_path_), [&] {
    SQLite::Database db = get_storage();
    return read_all<Vendor>(db, db_path_, vendors_listing(db, test_mode_));
  });
}

std::vector<Model> ProfileStorage::get_models(const std::string& vendor_id) {
  std::unique_lock<std::mutex> guard(mutex_);
  return storage::guarded(read_failure(db_path_), [&] {
    SQLite::Database db = get_storage();
    return read_all<Model>(db, db_path_, models_listing(db, vendor_id, test_mode_));
  });
}

std::vector<Profile> ProfileStorage::get_all_profiles() {
  std::unique_lock<std::mutex> guard(mutex_);
  return storage::guarded(read_failure(db_path_), [&] {
    SQLite::Database db = get_storage();
    return read_all<Profile>(db, db_path_, all_profiles_listing(db, test_mode_));
  });
}

std::vector<Profile> ProfileStorage::get_profiles(const std::string& vendor_id, const std::string& model_id,
                                                  int min_db_version) {
  std::unique_lock<std::mutex> guard(mutex_);
  return storage::guarded(read_failure(db_path_), [&] {
    SQLite::Database db = get_storage();
    return read_all<Profile>(db, db_path_, profiles_listing(db, vendor_id, model_id, min_db_version, test_mode_));
  });
}

expected<Profile> ProfileStorage::find_profile(const char* condition,
                                               const std::function<void(SQLite::Statement&)>& bind_value,
                                               int min_db_version, const char* not_found) {
  std::unique_lock<std::mutex> guard(mutex_);
  const storage::Failure failure{log_prefix, storage::ExceptionLog::none, not_found, db_path_};
  return storage::guarded(failure, [&]() -> expected<Profile> {
    SQLite::Database db = get_storage();
    sql::ReadBounds bounds(db, db_path_, "lookup");
    return bounds.run([&]() -> expected<Profile> {
      SQLite::Statement query(db, std::string("SELECT data FROM profiles WHERE ") + condition +
                                      " AND (is_published = 1 OR ?1) AND db_version >= ?2 LIMIT 1");
      query.bind(1, test_mode_ ? 1 : 0);
      query.bind(2, min_db_version);
      bind_value(query);
      if (!query.executeStep()) return std::unexpected(error(502, not_found));
      return unpack<Profile>(query, 0);
    });
  });
}

expected<Profile> ProfileStorage::get_profile_by_hash(std::uint64_t hash, int min_db_version) {
  return find_profile(
      "hash = ?3", [hash](SQLite::Statement& query) { query.bind(3, sql::to_sql(hash)); }, min_db_version, not_found_text);
}

expected<Profile> ProfileStorage::get_profile_by_id(const std::string& id, int min_db_version) {
  return get_profile_by_hash(profile_hash(id), min_db_version);
}

expected<Profile> ProfileStorage::get_profile_by_format(const std::string& format_id, int min_db_version) {
  return find_profile(
      "format_id = ?3", [&format_id](SQLite::Statement& query) { query.bind(3, format_id); }, min_db_version,
      format_not_found_text);
}

namespace {

// Sets is_published to `flag` through each update statement (?1 the flag, ?2 the id) for every
// distinct `column` of the profiles matching the flag (or test mode), the extra condition and,
// when given, the id.
void publish(SQLite::Database& db, bool flag, bool test_mode, const char* column, const char* condition,
             const std::string& id, std::initializer_list<const char*> updates) {
  try {
    std::string text = std::string("SELECT DISTINCT ") + column + " FROM profiles WHERE (is_published = ?1 OR ?2)" +
                       condition;
    if (!id.empty()) text += std::string(" AND ") + column + " = ?3";
    SQLite::Statement query(db, text);
    query.bind(1, flag ? 1 : 0);
    query.bind(2, test_mode ? 1 : 0);
    if (!id.empty()) query.bind(3, id);
    std::vector<std::string> ids;
    while (query.executeStep()) ids.push_back(query.getColumn(0).getString());

    std::vector<SQLite::Statement> statements;
    for (const char* update : updates) statements.emplace_back(db, update);
    for (const std::string& each : ids) {
      for (SQLite::Statement& update : statements) {
        update.reset();
        update.bind(1, flag ? 1 : 0);
        update.bind(2, each);
        update.exec();
      }
    }
  } catch (const std::exception& e) {
    // Takes the note of a file the VFS refused, so that no later failure is named by it.
    log::error(true, " **** camera::ProfileStorage Error: %s %s:%i", sql::failure_text(e).c_str(), __FILE__, __LINE__);
  }
}

// Withdraws each published profile whose format left the catalogue. Its statements end with it: the
// listings' checks run on the same connection, and a scan of theirs may not begin beside an unfinished
// statement.
void withdraw_profiles_of_lost_formats(SQLite::Database& db) {
  std::vector<std::pair<std::string, bool>> profiles;
  {
    SQLite::Statement query(db, "SELECT format_id, is_published FROM profiles");
    while (query.executeStep()) profiles.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getInt() != 0);
  }
  SQLite::Statement format_exists(db, "SELECT 1 FROM formats WHERE id = ?1");
  SQLite::Statement withdraw(db, "UPDATE profiles SET is_published = 0 WHERE format_id = ?1");
  for (const auto& [format_id, is_published] : profiles) {
    format_exists.reset();
    format_exists.bind(1, format_id);
    if (format_exists.executeStep() || !is_published) continue;
    withdraw.reset();
    withdraw.bind(1, format_id);
    withdraw.exec();
  }
}

// The checks of the listings a write changes, each run as its widest listing runs: unpublished rows
// listed too, as in test mode, so that publication changes none of them.
constexpr bool unpublished_too = true;

// An import changes the vendors listing and the models listing of each vendor a model names.
void refuse_past_catalogue_listings(SQLite::Database& db, const std::string& db_path) {
  refuse_past_bounds(db, db_path, "catalogue refused: listing its vendors passes a bound: ",
                     vendors_listing(db, unpublished_too));
  std::vector<std::string> vendor_ids;
  {
    SQLite::Statement query(db, "SELECT DISTINCT vendor_id FROM models");
    while (query.executeStep()) vendor_ids.push_back(query.getColumn(0).getString());
  }
  for (const std::string& vendor_id : vendor_ids) {
    refuse_past_bounds(db, db_path, "catalogue refused: listing the models of vendor " + vendor_id + " passes a bound: ",
                       models_listing(db, vendor_id, unpublished_too));
  }
}

// A profile changes the listing of all profiles, checked here, and that of its vendor and model, which
// lists a part of the same rows and records through the same scans of the table.
void refuse_past_profile_listings(SQLite::Database& db, const std::string& db_path, const std::string& id) {
  refuse_past_bounds(db, db_path, "profile " + id + " refused: listing it with the others passes a bound: ",
                     all_profiles_listing(db, unpublished_too));
}

}  // namespace

void ProfileStorage::publish_vendors(SQLite::Database& db, bool flag, const std::string& vendor_id) {
  if (read_only_) return;
  publish(db, flag, test_mode_, "vendor_id", " AND is_video_enabled = 1", vendor_id,
          {"UPDATE vendors SET is_published = ?1 WHERE id = ?2", "UPDATE formats SET is_published = ?1 WHERE vendor_id = ?2"});
}

void ProfileStorage::publish_models(SQLite::Database& db, bool flag, const std::string& model_id) {
  if (read_only_) return;
  publish(db, flag, test_mode_, "model_id", "", model_id, {"UPDATE models SET is_published = ?1 WHERE id = ?2"});
}

Error ProfileStorage::update_catalogue(const Catalogue& catalogue) {
  return storage::guarded_write(read_only_, mutex_, quiet_failure, [&] {
    SQLite::Database db = get_storage();
    SQLite::Transaction transaction(db);
    db.exec("DELETE FROM vendors");
    db.exec("DELETE FROM models");
    db.exec("DELETE FROM formats");
    for (const Vendor& vendor : catalogue.camera_vendors) write_first(db, "vendors", "vendor", make_record(vendor), false);
    for (const Model& model : catalogue.camera_models) write_first(db, "models", "model", make_record(model), true);
    for (const Format& format : catalogue.camera_formats) write_first(db, "formats", "format", make_record(format), true);

    withdraw_profiles_of_lost_formats(db);
    publish_vendors(db, true, std::string());
    publish_models(db, true, std::string());
    // A catalogue its listings would list only in part is refused, leaving the last one as it was.
    refuse_past_catalogue_listings(db, db_path_);
    transaction.commit();
    return ok();
  });
}

Error ProfileStorage::update_profile(const Profile& profile) {
  return storage::guarded_write(read_only_, mutex_, quiet_failure, [&] {
    SQLite::Database db = get_storage();
    SQLite::Transaction transaction(db);
    const ProfileRecord row = make_record(profile);
    refuse_unlisted("profile", row.id, row.data);
    SQLite::Statement replace(db,
                              "REPLACE INTO profiles (id, hash, caption, is_published, is_video_enabled, is_photo_enabled, "
                              "db_version, updated_at, vendor_id, model_id, format_id, revision, data) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    replace.bind(1, row.id);
    replace.bind(2, sql::to_sql(row.hash));
    replace.bind(3, row.caption);
    replace.bind(4, row.is_published ? 1 : 0);
    replace.bind(5, row.is_video_enabled ? 1 : 0);
    replace.bind(6, row.is_photo_enabled ? 1 : 0);
    replace.bind(7, row.db_version);
    replace.bind(8, row.updated_at);
    replace.bind(9, row.vendor_id);
    replace.bind(10, row.model_id);
    replace.bind(11, row.format_id);
    replace.bind(12, row.revision);
    sql::bind_blob(replace, 13, row.data);
    replace.exec();

    publish_vendors(db, false, profile.vendor_id);
    publish_vendors(db, true, profile.vendor_id);
    publish_models(db, false, profile.model_id);
    publish_models(db, true, profile.model_id);
    // A profile whose listings would drop profiles they listed before is refused, leaving them as they were.
    refuse_past_profile_listings(db, db_path_, row.id);
    transaction.commit();
    return ok();
  });
}

}  // namespace vorantel::platform::camera
