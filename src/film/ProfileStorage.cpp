#include "vorantel/platform/film/ProfileStorage.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <cstdlib>
#include <expected>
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

// Reads name the database in the text of SQLite's failures.
storage::Failure read_failure(const ProfileStorage& owner, const char* missing_text = nullptr) {
  return {storage::storage_prefix(owner.get_file_name()), storage::ExceptionLog::text_and_place, missing_text,
          owner.get_db_path()};
}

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

// Only the columns the listing needs: a row's data is read by the lookup of its profile alone.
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

// The row of a profile: the current row of its hash with the highest revision (?2 the lowest
// db_version). Its data is read alone, by rowid, never carried through the sort of the revisions.
std::string best_row_of(const char* hash) {
  return std::string("SELECT rowid FROM profiles WHERE hash = ") + hash +
         " AND is_actual = 1 AND db_version >= ?2 ORDER BY revision DESC LIMIT 1";
}

// The data of a row, read alone by its rowid.
std::vector<std::uint8_t> row_data(SQLite::Database& db, std::int64_t rowid) {
  SQLite::Statement query(db, "SELECT data FROM profiles WHERE rowid = ?1");
  query.bind(1, rowid);
  if (!query.executeStep()) throw SQLite::Exception("profile row " + std::to_string(rowid) + " has gone");
  return sql::column_blob(query, 0);
}

}  // namespace

expected<Profile> ProfileStorage::profile_by_hash(SQLite::Database& db, std::uint64_t hash, int min_db_version) {
  SQLite::Statement query(db, best_row_of("?1"));
  query.bind(1, sql::to_sql(hash));
  query.bind(2, min_db_version);
  if (!query.executeStep()) return std::unexpected(error(502, not_found_text));
  const std::int64_t rowid = query.getColumn(0).getInt64();
  return decode(row_data(db, rowid));
}

std::vector<std::string> ProfileStorage::get_profiles(int min_db_version) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this), [&] {
    SQLite::Database db = get_storage(false);
    std::vector<std::string> ids;
    for (ListedRow& row : select_profiles(db, min_db_version, video_only_)) {
      if (row.id) ids.push_back(std::move(*row.id));  // list_profiles names a longer one
    }
    return ids;
  });
}

std::vector<Profile> ProfileStorage::list_profiles(int min_db_version) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this), [&] {
    SQLite::Database db = get_storage(false);
    sql::ListingData listing(db, db_path_);
    storage::RowErrors errors(storage::storage_prefix(file_name_));
    return listing.run([&] {
      // One read of the whole listing: the database's lock is taken once, and its pages stay cached
      // from one statement to the next.
      SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
      // Each statement scans the table once (NOT INDEXED), so that neither the database's indexes nor
      // its statistics can make a listing's work grow faster than its rows. The listed rows are sorted
      // and cut at the row bound first; an id is read only within its bound, and sorted by its bounded
      // value alone.
      const std::string text =
          std::string("SELECT rowid, hash, length(id), CASE WHEN length(id) <= ?4 THEN id END AS bounded_id "
                      "FROM profiles NOT INDEXED WHERE is_actual = 1 AND db_version >= ?2") +
          (video_only_ ? " AND is_video_enabled = 1" : "") + " AND (is_published = 1 OR ?3) ORDER BY bounded_id ASC LIMIT ?5";
      SQLite::Statement query(db, text);
      query.bind(2, min_db_version);
      query.bind(3, test_mode() ? 1 : 0);
      query.bind(4, sql::listed_text_max_chars);
      query.bind(5, static_cast<std::int64_t>(sql::listing_row_limit) + 1);  // one more, to say that the bound was met
      struct Listed {
        std::string id;
        std::uint64_t hash;
      };
      std::vector<Listed> listed;
      while (query.executeStep() && listing.take_row(storage::storage_prefix(file_name_).c_str())) {
        listing.check_bounds();
        if (query.getColumn(3).isNull()) {
          errors.add(("profile row " + std::to_string(query.getColumn(0).getInt64())).c_str(),
                     ("an id of " + std::to_string(query.getColumn(2).getInt64()) + " characters, more than " +
                      std::to_string(sql::listed_text_max_chars))
                         .c_str());
          continue;
        }
        listed.push_back({query.getColumn(3).getString(), sql::from_sql(query.getColumn(1).getInt64())});
      }

      // The profile row of each listed hash, as the lookup of its id finds it: the current row with the
      // highest revision (the first in the table of equal ones). Grouped here, in one pass over the table.
      struct Best {
        std::int64_t revision;
        std::int64_t rowid;
      };
      std::unordered_map<std::uint64_t, std::optional<Best>> best;
      for (const Listed& row : listed) best.emplace(row.hash, std::nullopt);
      SQLite::Statement revisions(db,
                                  "SELECT hash, revision, rowid FROM profiles NOT INDEXED WHERE is_actual = 1 AND db_version >= ?1");
      revisions.bind(1, min_db_version);
      while (revisions.executeStep()) {
        const auto found = best.find(sql::from_sql(revisions.getColumn(0).getInt64()));
        if (found == best.end()) continue;
        const Best row{revisions.getColumn(1).getInt64(), revisions.getColumn(2).getInt64()};
        if (!found->second || row.revision > found->second->revision) found->second = row;
      }
      listing.check_bounds();

      // Each profile row's data, read in one more scan; a row that does not decode, or whose data is
      // longer than any record, gets no entry.
      std::vector<std::int64_t> rowids;
      for (const auto& [hash, row] : best) {
        if (row) rowids.push_back(row->rowid);
      }
      std::unordered_map<std::int64_t, std::expected<Profile, std::string>> profile_of;
      listing.scan_data("profiles", std::move(rowids), [&](std::int64_t rowid, const sql::ListingData::RowData& data) {
        if (!data.unread.empty()) {
          profile_of.emplace(rowid, std::unexpected(data.unread));
          return;
        }
        listing.add(data.bytes.size());
        try {
          profile_of.emplace(rowid, decode(data.bytes));
        } catch (const nlohmann::json::exception& e) {
          profile_of.emplace(rowid, std::unexpected(e.what()));
        }
      });

      // A profile is moved out to its last listed row, copied to any before (rows sharing a hash).
      std::unordered_map<std::int64_t, int> uses;
      for (const Listed& row : listed) {
        if (const std::optional<Best>& profile_row = best.at(row.hash)) ++uses[profile_row->rowid];
      }
      std::vector<Profile> profiles;
      profiles.reserve(listed.size());
      for (const Listed& row : listed) {
        const std::optional<Best>& profile_row = best.at(row.hash);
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
    });
  });
}

expected<Profile> ProfileStorage::get_profile_by_id(const std::string& id, int min_db_version) {
  return get_profile_by_hash(profile_hash(id), min_db_version);
}

expected<Profile> ProfileStorage::get_profile_by_hash(std::uint64_t hash, int min_db_version) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this, not_found_text), [&] {
    SQLite::Database db = get_storage(false);
    return profile_by_hash(db, hash, min_db_version);
  });
}

expected<Profile> ProfileStorage::get_profile_by_index(int index, int min_db_version) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this, not_found_text), [&]() -> expected<Profile> {
    SQLite::Database db = get_storage(false);
    SQLite::Statement query(db,
                            "SELECT data FROM profiles WHERE ordered_index = ?1 AND is_actual = 1 AND db_version >= ?2 LIMIT 1");
    query.bind(1, index);
    query.bind(2, min_db_version);
    if (!query.executeStep()) return std::unexpected(error(502, not_found_text));
    return decode(sql::column_blob(query, 0));
  });
}

int ProfileStorage::get_profile_index(const Profile& profile) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  try {
    SQLite::Database db = get_storage(false);
    SQLite::Statement query(db, "SELECT ordered_index FROM profiles WHERE hash = ?1 AND is_actual = 1 LIMIT 1");
    query.bind(1, sql::to_sql(profile_hash(profile.id)));
    if (query.executeStep()) return query.getColumn(0).getInt();
  } catch (...) {
  }
  return -1;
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
    // One transaction, so a failed insert cannot leave the profile's old rows deleted.
    SQLite::Transaction transaction(db);
    update_profile_body(db, profile, *data, force);
    transaction.commit();
    return ok();
  });
}

void ProfileStorage::update_profile_body(SQLite::Database& db, const Profile& profile, const std::vector<std::uint8_t>& data,
                                         bool force) {
  if (read_only_) return;
  const std::uint64_t hash = profile_hash(profile.id);
  bool needs_writing = true;
  {
    SQLite::Statement query(db,
                            "SELECT revision, db_version, is_published FROM profiles WHERE hash = ?1 AND is_actual = 1 "
                            "ORDER BY revision DESC LIMIT 1");
    query.bind(1, sql::to_sql(hash));
    if (query.executeStep()) {
      const std::int32_t revision = query.getColumn(0).getInt();
      const std::int32_t version = query.getColumn(1).getInt();
      const bool published = query.getColumn(2).getInt() != 0;
      needs_writing = revision < profile.revision || version < db_version() || published != profile.is_published || force;
    }
  }
  if (!needs_writing) {
    log::info(" **** ProfileStorage[%s] profile %s is actual", file_name_.c_str(), profile.id.c_str());
    return;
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
            update_profile_body(db, profile, *data, true);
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
