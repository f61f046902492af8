#include "vorantel/platform/film/ProfileStorage.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <cstdlib>
#include <expected>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "StorageInternal.h"
#include "profiles/MessagePack.h"
#include "profiles/OutsideDatabase.h"
#include "profiles/StorageSupport.h"
#include "vorantel/Log.h"
#include "vorantel/Utf8.h"
#include "vorantel/Utils.h"
#include "vorantel/platform/LocalPath.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/film/MLutXmp.h"

namespace vorantel::platform::film {

namespace detail {

const sql::Schema& schema() {
  static const sql::Schema value = [] {
    sql::Schema s;
    s.indexes = {
        {"idx_profiles_table_id", "profiles", {"id", "revision"}, true},
        {"idx_profiles_table_ordered_index", "profiles", {"ordered_index"}, false},
        {"idx_profiles_table_hash", "profiles", {"hash"}, false},
        {"idx_profiles_table_db_version", "profiles", {"db_version"}, false},
        {"idx_profiles_actual", "profiles", {"hash", "is_actual", "db_version"}, false},
        {"idx_time_keys_time", "time_keys", {"instance_id", "time"}, false},
        {"idx_instance", "instance", {"index"}, false},
        {"idx_instance_hash", "instance", {"hash"}, false},
    };
    const sql::Column key{"index", "INTEGER", true, true, std::nullopt};
    s.tables = {
        {"profiles",
         {key,
          {"ordered_index", "INTEGER"},
          {"updated_at", "INTEGER"},
          {"id", "TEXT"},
          {"caption", "TEXT"},
          {"hash", "INTEGER"},
          {"revision", "INTEGER"},
          {"is_actual", "INTEGER", false, false, "1"},
          {"data", "BLOB"},
          {"db_version", "INTEGER", false, false, "0"},
          {"is_published", "INTEGER", false, false, "0"},
          {"is_video_enabled", "INTEGER", false, false, "1"},
          {"is_photo_enabled", "INTEGER", false, false, "1"},
          {"color_type", "INTEGER", false, false, "0"},
          {"film_type", "INTEGER", false, false, "0"}}},
        {"time_keys", {key, {"instance_id", "INTEGER"}, {"updated_at", "INTEGER"}, {"hash", "INTEGER"}, {"time", "INTEGER"}}},
        {"instance", {key, {"instance_id", "INTEGER"}, {"updated_at", "INTEGER"}, {"hash", "INTEGER"}}},
    };
    return s;
  }();
  return value;
}

Profile decode(const std::vector<std::uint8_t>& data) {
  const nlohmann::json j = storage::decode_record_data(data);
  Profile profile;
  from_json(j, profile);
  return profile;
}

bool test_mode() { return std::getenv("VORANTEL_TEST_MODE_PROFILES") != nullptr; }

}  // namespace detail

using namespace detail;

namespace {

sql::OncePerPath& sync_registry() {
  static sql::OncePerPath registry;
  return registry;
}

}  // namespace

ProfileStorage::ProfileStorage(const std::string& container_dir, const std::string& file_name, bool read_only)
    : read_only_(read_only), container_dir_(container_dir), file_name_(file_name), db_path_(sql::database_path(container_dir, file_name)) {
  storage::guarded(storage::Failure{storage::storage_prefix(file_name_)}, [this] {
    if (platform::check_file(container_dir_, 4)) {
      log::error(true, " **** ProfileStorage[%s] Error: %s %s %s:%i", file_name_.c_str(), "storage container dir is not created",
                 container_dir_.c_str(), __FILE__, __LINE__);
    }
    if (!read_only_) {
      std::unique_lock<std::shared_mutex> guard(lock_);
      refresh();
    }
  });
}

ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : ProfileStorage(container_dir, "film_profiles_1_3.db", read_only) {}

ProfileStorage::ProfileStorage(const std::string& container_dir) : ProfileStorage(container_dir, true) {}

SQLite::Database ProfileStorage::get_storage(bool sync) {
  if (!read_only_) {
    sync_registry().visit(db_path_, sync, [this] {
      log::info(" **** ProfileStorage sync schema: %s", db_path_.c_str());
      storage::sync_schema_logged(" **** ProfileStorage", db_path_, schema);
    });
  }
  return sql::open_database(db_path_, read_only_, schema());
}

// Only the columns the renumbering needs: each listed row's key, and its id while it is within its bound.
std::vector<ProfileStorage::ListedRow> ProfileStorage::select_profiles(SQLite::Database& db, int min_db_version,
                                                                       bool video_only) {
  std::string text =
      std::string("SELECT \"index\", CASE WHEN length(id) <= ?3 THEN id END AS bounded_id FROM profiles "
                  "WHERE is_actual = 1 AND db_version >= ?1") +
      (video_only ? " AND is_video_enabled = 1" : "") + " AND (is_published = 1 OR ?2) ORDER BY bounded_id ASC";
  SQLite::Statement query(db, text);
  query.bind(1, min_db_version);
  query.bind(2, test_mode() ? 1 : 0);
  query.bind(3, sql::listed_text_max_chars);
  std::vector<ListedRow> rows;
  while (query.executeStep()) {
    const SQLite::Column id = query.getColumn(1);
    rows.push_back({query.getColumn(0).getInt(), id.isNull() ? std::nullopt : std::optional<std::string>(id.getString())});
  }
  return rows;
}

namespace {

// Which row is a profile's: of the current rows of its hash (within the db_version bound), the one with
// the highest revision, and of equal revisions the last written (the highest rowid). The lookup and the
// listing both choose by it, so that they agree.
struct ProfileRow {
  std::int64_t revision;
  std::int64_t rowid;
};

bool preferred(const ProfileRow& row, const std::optional<ProfileRow>& best) {
  return !best || row.revision > best->revision || (row.revision == best->revision && row.rowid > best->rowid);
}

// The profile row of a hash, found through the database's index on the hash where it has one.
std::optional<ProfileRow> profile_row(SQLite::Database& db, std::uint64_t hash, std::int64_t min_db_version) {
  SQLite::Statement query(db, "SELECT revision, rowid FROM profiles WHERE hash = ?1 AND is_actual = 1 AND db_version >= ?2");
  query.bind(1, sql::to_sql(hash));
  query.bind(2, min_db_version);
  std::optional<ProfileRow> best;
  while (query.executeStep()) {
    const ProfileRow row{query.getColumn(0).getInt64(), query.getColumn(1).getInt64()};
    if (preferred(row, best)) best = row;
  }
  return best;
}

// The data of a row, read alone by its rowid.
std::vector<std::uint8_t> row_data(SQLite::Database& db, std::int64_t rowid) {
  SQLite::Statement query(db, "SELECT data FROM profiles WHERE rowid = ?1");
  query.bind(1, rowid);
  if (!query.executeStep()) throw SQLite::Exception("profile row " + std::to_string(rowid) + " has gone");
  return sql::column_blob(query, 0);
}

// What a listing lists: current rows within the db_version bound, enabled for video when asked,
// published unless in test mode.
struct ListingFilter {
  int min_db_version;
  bool video_only;
  bool test_mode;
};

// A listed row: its id, read within its bound, and the hash whose profile it stands for.
struct Listed {
  std::string id;
  std::uint64_t hash;
};

// Listing step 1: the listed rows in list order, cut at the row bound. The statement scans the table
// (NOT INDEXED), so that neither the database's indexes nor its statistics can make its work grow
// faster than its rows; an id is read only within its bound, and sorted by its bounded value alone. A
// longer one is named in `errors`, when given; the row bound is logged with `log_prefix`, when given.
std::vector<Listed> listed_rows(SQLite::Database& db, sql::ListingData& listing, const ListingFilter& filter,
                                const char* log_prefix, storage::RowErrors* errors) {
  const std::string text =
      std::string("SELECT rowid, hash, length(id), CASE WHEN length(id) <= ?3 THEN id END AS bounded_id "
                  "FROM profiles NOT INDEXED WHERE is_actual = 1 AND db_version >= ?1") +
      (filter.video_only ? " AND is_video_enabled = 1" : "") + " AND (is_published = 1 OR ?2) ORDER BY bounded_id ASC LIMIT ?4";
  SQLite::Statement query(db, text);
  query.bind(1, filter.min_db_version);
  query.bind(2, filter.test_mode ? 1 : 0);
  query.bind(3, sql::listed_text_max_chars);
  query.bind(4, static_cast<std::int64_t>(sql::listing_row_limit) + 1);  // one more, to say that the bound was met
  std::vector<Listed> listed;
  while (query.executeStep() && listing.take_row(log_prefix)) {
    if (!query.getColumn(3).isNull()) {
      listed.push_back({query.getColumn(3).getString(), sql::from_sql(query.getColumn(1).getInt64())});
    } else if (errors != nullptr) {
      errors->add(("profile row " + std::to_string(query.getColumn(0).getInt64())).c_str(),
                  ("an id of " + std::to_string(query.getColumn(2).getInt64()) + " characters, more than " +
                   std::to_string(sql::listed_text_max_chars))
                      .c_str());
    }
  }
  return listed;
}

// The profile row of each listed hash; none when the hash has no current row left.
using ProfileRows = std::unordered_map<std::uint64_t, std::optional<ProfileRow>>;

// Listing step 2: the profile row of each listed hash, chosen as the lookup chooses it, in one pass
// over the table.
ProfileRows profile_rows(SQLite::Database& db, const std::vector<Listed>& listed, int min_db_version) {
  ProfileRows rows;
  for (const Listed& row : listed) rows.emplace(row.hash, std::nullopt);
  SQLite::Statement query(db, "SELECT hash, revision, rowid FROM profiles NOT INDEXED WHERE is_actual = 1 AND db_version >= ?1");
  query.bind(1, min_db_version);
  while (query.executeStep()) {
    const auto found = rows.find(sql::from_sql(query.getColumn(0).getInt64()));
    if (found == rows.end()) continue;
    const ProfileRow row{query.getColumn(1).getInt64(), query.getColumn(2).getInt64()};
    if (preferred(row, found->second)) found->second = row;
  }
  return rows;
}

// Listing step 3: the data of each profile row, read in one more scan and counted against the
// listing's bound of record data, handed to `each`.
void read_profile_data(sql::ListingData& listing, const ProfileRows& rows,
                       const std::function<void(std::int64_t rowid, const sql::ListingData::RowData& data)>& each) {
  std::vector<std::int64_t> rowids;
  for (const auto& [hash, row] : rows) {
    if (row) rowids.push_back(row->rowid);
  }
  listing.scan_data("profiles", std::move(rowids), [&](std::int64_t rowid, const sql::ListingData::RowData& data) {
    listing.add(data.bytes.size());
    each(rowid, data);
  });
}

// A row's profile, or why it is left out: data left unread, or data that does not decode.
using Decoded = std::expected<Profile, std::string>;

Decoded decoded(const sql::ListingData::RowData& data) {
  if (!data.unread.empty()) return std::unexpected(data.unread);
  try {
    return decode(data.bytes);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(e.what());
  }
}

// Listing step 4: the profile of each listed row, in list order; a row whose profile does not decode is
// named in `errors`. A profile is moved out to its last listed row, copied to any before (rows sharing
// a hash).
std::vector<Profile> listed_profiles(const std::vector<Listed>& listed, const ProfileRows& rows,
                                     std::unordered_map<std::int64_t, Decoded>& profile_of, storage::RowErrors& errors) {
  std::unordered_map<std::int64_t, int> uses;
  for (const Listed& row : listed) {
    if (const std::optional<ProfileRow>& profile_row = rows.at(row.hash)) ++uses[profile_row->rowid];
  }
  std::vector<Profile> profiles;
  profiles.reserve(listed.size());
  for (const Listed& row : listed) {
    const std::optional<ProfileRow>& profile_row = rows.at(row.hash);
    const auto profile = profile_row ? profile_of.find(profile_row->rowid) : profile_of.end();
    if (profile == profile_of.end()) continue;  // no current row of the hash is left to read
    if (!profile->second) {
      errors.add(("profile " + row.id).c_str(), profile->second.error().c_str());
    } else if (--uses[profile->first] == 0) {
      profiles.push_back(std::move(*profile->second));
    } else {
      profiles.push_back(*profile->second);
    }
  }
  return profiles;
}

// Why a listing of the database as it now stands would pass one of its bounds, run as the widest
// listing runs (rows of every db_version, unpublished ones as in test mode) over the listing's own
// steps, the records counted but not decoded; none when it lists within them.
std::optional<std::string> listing_bound_passed(SQLite::Database& db, const std::string& path, bool video_only) {
  return sql::listing_bound_passed(db, path, [&](sql::ListingData& listing) {
    const std::vector<Listed> listed = listed_rows(db, listing, {-1, video_only, true}, nullptr, nullptr);
    listing.refuse_rows_passed();
    read_profile_data(listing, profile_rows(db, listed, -1), [](std::int64_t, const sql::ListingData::RowData&) {});
  });
}

}  // namespace

expected<Profile> ProfileStorage::profile_by_hash(SQLite::Database& db, std::uint64_t hash, int min_db_version) {
  const std::optional<ProfileRow> row = profile_row(db, hash, min_db_version);
  if (!row) return std::unexpected(error(502, not_found_text));
  return decode(row_data(db, row->rowid));
}

std::vector<std::string> ProfileStorage::get_profiles(int min_db_version) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this), [&] {
    SQLite::Database db = get_storage(false);
    sql::ListingData listing(db, db_path_);
    return listing.run([&] {
      std::vector<std::string> ids;
      // list_profiles names the ids past their bound.
      const std::string prefix = storage::storage_prefix(file_name_);
      for (Listed& row : listed_rows(db, listing, {min_db_version, video_only_, test_mode()}, prefix.c_str(), nullptr)) {
        ids.push_back(std::move(row.id));
      }
      return ids;
    });
  });
}

std::vector<Profile> ProfileStorage::list_profiles(int min_db_version) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this), [&] {
    SQLite::Database db = get_storage(false);
    sql::ListingData listing(db, db_path_);
    const std::string prefix = storage::storage_prefix(file_name_);
    storage::RowErrors errors(prefix);
    return listing.run([&] {
      // One read of the whole listing: the database's lock is taken once, and its pages stay cached
      // from one statement to the next.
      SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
      const std::vector<Listed> listed =
          listed_rows(db, listing, {min_db_version, video_only_, test_mode()}, prefix.c_str(), &errors);
      const ProfileRows rows = profile_rows(db, listed, min_db_version);
      std::unordered_map<std::int64_t, Decoded> profile_of;
      read_profile_data(listing, rows,
                        [&](std::int64_t rowid, const sql::ListingData::RowData& data) { profile_of.emplace(rowid, decoded(data)); });
      return listed_profiles(listed, rows, profile_of, errors);
    });
  });
}

expected<Profile> ProfileStorage::get_profile_by_id(const std::string& id, int min_db_version) {
  return get_profile_by_hash(profile_hash(id), min_db_version);
}

expected<Profile> ProfileStorage::get_profile_by_hash(std::uint64_t hash, int min_db_version) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this, not_found_text), [&] {
    return read("lookup", [&](SQLite::Database& db) { return profile_by_hash(db, hash, min_db_version); });
  });
}

expected<Profile> ProfileStorage::get_profile_by_index(int index, int min_db_version) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this, not_found_text), [&] {
    return read("lookup", [&](SQLite::Database& db) -> expected<Profile> {
      SQLite::Statement query(db,
                              "SELECT data FROM profiles WHERE ordered_index = ?1 AND is_actual = 1 AND db_version >= ?2 LIMIT 1");
      query.bind(1, index);
      query.bind(2, min_db_version);
      if (!query.executeStep()) return std::unexpected(error(502, not_found_text));
      return decode(sql::column_blob(query, 0));
    });
  });
}

int ProfileStorage::get_profile_index(const Profile& profile) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this, not_found_text), [&] {
           return read("lookup", [&](SQLite::Database& db) -> std::optional<int> {
             SQLite::Statement query(db, "SELECT ordered_index FROM profiles WHERE hash = ?1 AND is_actual = 1 LIMIT 1");
             query.bind(1, sql::to_sql(profile_hash(profile.id)));
             if (!query.executeStep()) return std::nullopt;
             return query.getColumn(0).getInt();
           });
         })
      .value_or(-1);
}

namespace {

// The data of the profile's row, or why a listing would leave the row out, naming the profile: an id
// longer than a listing reads, measured by SQLite as the listing measures it, or a record past the
// decoder's bounds.
std::expected<std::vector<std::uint8_t>, std::string> listable_record(SQLite::Database& db, const Profile& profile) {
  SQLite::Statement measure(db, "SELECT length(?1)");
  measure.bind(1, profile.id);
  measure.executeStep();
  const std::int64_t id_chars = measure.getColumn(0).getInt64();
  if (id_chars > sql::listed_text_max_chars) {
    // An id that long is not repeated in the text, which the log would cut.
    return std::unexpected("profile refused: an id of " + std::to_string(id_chars) + " characters, more than " +
                           std::to_string(sql::listed_text_max_chars));
  }
  std::vector<std::uint8_t> data = nlohmann::json::to_msgpack(nlohmann::json(profile));
  if (const std::optional<std::string> refusal = storage::record_data_refusal(data)) {
    return std::unexpected("profile " + profile.id + " refused: " + *refusal);
  }
  return data;
}

}  // namespace

Error ProfileStorage::update_profile(const Profile& profile, bool force) {
  return storage::guarded_write(read_only_, lock_, storage::Failure{storage::storage_prefix(file_name_)}, [&] {
    SQLite::Database db = get_storage(false);
    // A row the next listing would leave out is never stored, to be lost there.
    const auto data = listable_record(db, profile);
    if (!data) throw std::invalid_argument(data.error());
    // One transaction, so a failed insert cannot leave the profile's old rows deleted, and a write that
    // would take the listing past its bounds leaves the database as it was: its listing would drop
    // profiles it listed before.
    SQLite::Transaction transaction(db);
    if (!update_profile_body(db, profile, *data, force)) return ok();
    if (const std::optional<std::string> passed = listing_bound_passed(db, db_path_, video_only_)) {
      throw std::invalid_argument("profile " + profile.id + " refused: listing it with the others passes a bound: " + *passed);
    }
    transaction.commit();
    log_updated(profile);
    return ok();
  });
}

bool ProfileStorage::update_profile_body(SQLite::Database& db, const Profile& profile, const std::vector<std::uint8_t>& data,
                                         bool force) {
  if (read_only_) return false;
  const std::uint64_t hash = profile_hash(profile.id);
  bool needs_writing = true;
  if (const std::optional<ProfileRow> current = profile_row(db, hash, std::numeric_limits<std::int64_t>::min())) {
    SQLite::Statement query(db, "SELECT db_version, is_published FROM profiles WHERE rowid = ?1");
    query.bind(1, current->rowid);
    if (query.executeStep()) {
      const std::int32_t version = query.getColumn(0).getInt();
      const bool published = query.getColumn(1).getInt() != 0;
      needs_writing = current->revision < profile.revision || version < db_version() || published != profile.is_published || force;
    }
  }
  if (!needs_writing) {
    log::info(" **** ProfileStorage[%s] profile %s is actual", file_name_.c_str(), profile.id.c_str());
    return false;
  }

  SQLite::Statement removal(db, "DELETE FROM profiles WHERE id = ?1 AND revision <= ?2");
  removal.bind(1, profile.id);
  removal.bind(2, profile.revision);
  removal.exec();

  SQLite::Statement insert(db,
                           "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, data, "
                           "db_version, is_published, is_video_enabled, is_photo_enabled, color_type, film_type) "
                           "VALUES (0, ?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  insert.bind(1, static_cast<std::int64_t>(time_now()));
  insert.bind(2, profile.id);
  insert.bind(3, profile.caption);
  insert.bind(4, sql::to_sql(hash));
  insert.bind(5, static_cast<std::int32_t>(static_cast<std::uint16_t>(profile.revision)));
  sql::bind_blob(insert, 6, data);
  insert.bind(7, db_version());
  insert.bind(8, profile.is_published ? 1 : 0);
  insert.bind(9, profile.is_video_enabled ? 1 : 0);
  insert.bind(10, profile.is_photo_enabled ? 1 : 0);
  insert.bind(11, profile.color_type);
  insert.bind(12, profile.film_type);
  insert.exec();

  renumber(db);
  return true;
}

void ProfileStorage::log_updated(const Profile& profile) const {
  log::info(" **** ProfileStorage[%s] profile %s is updated", file_name_.c_str(), profile.id.c_str());
}

void ProfileStorage::renumber(SQLite::Database& db) {
  const std::vector<ListedRow> rows = select_profiles(db, -1, video_only_);
  SQLite::Statement update(db, "UPDATE profiles SET ordered_index = ?1 WHERE \"index\" = ?2");
  for (std::size_t position = 0; position < rows.size(); ++position) {
    update.reset();
    update.bind(1, static_cast<std::int32_t>(position));
    update.bind(2, rows[position].index);
    update.exec();
  }
}

void ProfileStorage::refresh() {
  // Runs one pass, logging its failure; false when the pass asks to end the refresh.
  const auto run_pass = [this](auto&& pass) {
    try {
      return pass();
    } catch (const SQLite::Exception& e) {
      log::error(true, " **** ProfileStorage[%s] Error: %s %s %s:%i", file_name_.c_str(),
                 sql::failure_text(e).c_str(), db_path_.c_str(), __FILE__, __LINE__);
    } catch (const std::exception& e) {
      log::error(true, " **** ProfileStorage[%s] Error: %s: %s:%i", file_name_.c_str(), e.what(), __FILE__, __LINE__);
    }
    return true;
  };

  // Pass 1: a row is current while the LUT file of its profile is readable.
  const bool go_on = run_pass([&] {
    SQLite::Database db = get_storage(true);
    struct Row {
      std::int32_t index;
      std::uint64_t hash;
    };
    std::vector<Row> rows;
    {
      SQLite::Statement query(db, "SELECT \"index\", hash FROM profiles ORDER BY id ASC");
      while (query.executeStep()) rows.push_back({query.getColumn(0).getInt(), sql::from_sql(query.getColumn(1).getInt64())});
    }
    if (rows.empty()) return false;

    SQLite::Transaction transaction(db);
    SQLite::Statement update(db, "UPDATE profiles SET is_actual = ?1 WHERE \"index\" = ?2");
    for (const Row& row : rows) {
      const expected<Profile> found = profile_by_hash(db, row.hash, -1);
      std::string path;
      bool actual = false;
      if (found) {
        if (const auto joined = join_local_path(container_dir_, found->local_path)) {
          path = *joined;
          actual = !platform::check_file(path, 4);
        } else {
          log::error(true, " **** ProfileStorage[%s] Error: local path %s of profile %s leaves the container", file_name_.c_str(),
                     found->local_path.c_str(), found->id.c_str());
        }
      }
      update.reset();
      update.bind(1, actual ? 1 : 0);
      update.bind(2, row.index);
      update.exec();

      if (found && !path.empty() && actual && found->expand_mode < 0) {
        if (const expected<MLutXmp> lut = MLutXmp::open(path)) {
          Profile profile = *found;
          profile.expand_mode = lut->get_expand_blending_mode();
          profile.expand_impact = lut->get_expand_impact();
          // A row that an older writer stored past the listing's bounds stays as it is: the listing
          // leaves it out either way.
          const auto data = listable_record(db, profile);
          if (data) {
            if (update_profile_body(db, profile, *data, true)) log_updated(profile);
          } else {
            log::error(true, " **** ProfileStorage[%s] Error: %s", file_name_.c_str(), data.error().c_str());
          }
        }
      }
    }
    transaction.commit();
    return true;
  });
  if (!go_on) return;

  // Pass 2: number the listed rows in list order.
  run_pass([&] {
    SQLite::Database db = get_storage(false);
    SQLite::Transaction transaction(db);
    renumber(db);
    transaction.commit();
    return true;
  });
}

}  // namespace vorantel::platform::film

namespace vorantel::platform::print {

ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : film::ProfileStorage(container_dir, "print_profiles_1_3.db", read_only) {}

}  // namespace vorantel::platform::print
