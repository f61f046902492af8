// Bindings of profiles to effect instances and to time keys along an instance's timeline.
// A binding names the profile by the hash of its id, so it survives new revisions.

#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <optional>
#include <limits>
#include <mutex>

#include "StorageInternal.h"
#include "profiles/StorageSupport.h"
#include "vorantel/Log.h"
#include "vorantel/Utils.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/film/ProfileStorage.h"

namespace vorantel::platform::film {

using namespace detail;

namespace {

// Message for a missing time key; instance lookups use not_found_text.
constexpr const char* time_key_not_found_text = "Profile has not been found...";

// updated_at stamps, in whole seconds from time_now.
std::int64_t now() { return static_cast<std::int64_t>(time_now()); }

// updated_at of the newest row of a query "... ORDER BY updated_at DESC LIMIT 1".
std::optional<std::int64_t> newest(SQLite::Database& db, const char* text, std::optional<int> instance_id) {
  // Parameter 1 is bound only when an instance id is given; the profiles query has no parameter.
  // An empty result gives nullopt.
  SQLite::Statement query(db, text);
  if (instance_id) query.bind(1, *instance_id);
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getInt64();
}

}  // namespace

// Keys a time in ten-thousandths, truncated toward zero: 1.23456 gives 12345. -0.5 gives -5000,
// stored as the bit pattern of that signed value. Writes and lookups use the same key, so times
// within one ten-thousandth meet.
std::uint64_t time_key(double time) noexcept {
  const double scaled = std::trunc(time * 10000.0);
  // Out-of-range values are clamped instead of converted with undefined behaviour;
  // negative ones keep the bits of their signed value.
  if (std::isnan(scaled)) return 0;
  // 2^64 - 1 is not exact as a double and rounds up to 2^64, so every value from there up
  // saturates.
  if (scaled >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  if (scaled >= 0.0) return static_cast<std::uint64_t>(scaled);
  // Values below the int64 range clamp to its minimum.
  if (scaled <= -9223372036854775808.0) return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));
}

// Deletes the instance's old row before inserting the new one, so each instance keeps at most one
// binding row.
Error ProfileStorage::set_instance_profile(int instance_id, const std::string& profile_id) {
  return storage::guarded_write(read_only_, lock_, storage::Failure{storage::storage_prefix(file_name_)}, [&] {
    SQLite::Database db = get_storage(false);
    SQLite::Statement removal(db, "DELETE FROM instance WHERE instance_id = ?1");
    removal.bind(1, instance_id);
    removal.exec();
    SQLite::Statement insert(db, "INSERT INTO instance (instance_id, updated_at, hash) VALUES (?1, ?2, ?3)");
    insert.bind(1, instance_id);
    insert.bind(2, now());
    // The row stores the hash of the profile id, converted by sql::to_sql, not a revision.
    insert.bind(3, sql::to_sql(profile_hash(profile_id)));
    insert.exec();
    return ok();
  });
}

// The same delete-then-insert as the instance binding, for each pair of instance and time key. Two
// times in the same ten-thousandth share a key, so the later write wins.
Error ProfileStorage::set_time_key(int instance_id, double time, const std::string& profile_id) {
  return storage::guarded_write(read_only_, lock_, storage::Failure{storage::storage_prefix(file_name_)}, [&] {
    const std::int64_t key = sql::to_sql(time_key(time));
    SQLite::Database db = get_storage(false);
    SQLite::Statement removal(db, "DELETE FROM time_keys WHERE instance_id = ?1 AND time = ?2");
    removal.bind(1, instance_id);
    removal.bind(2, key);
    removal.exec();
    SQLite::Statement insert(db, "INSERT INTO time_keys (instance_id, updated_at, hash, time) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, instance_id);
    insert.bind(2, now());
    insert.bind(3, sql::to_sql(profile_hash(profile_id)));
    insert.bind(4, key);
    insert.exec();
    return ok();
  });
}

Error ProfileStorage::remove_instance(int instance_id) {
  return storage::guarded_write(read_only_, lock_, storage::Failure{storage::storage_prefix(file_name_)}, [&] {
    SQLite::Database db = get_storage(false);
    SQLite::Statement removal(db, "DELETE FROM instance WHERE instance_id = ?1");
    removal.bind(1, instance_id);
    removal.exec();
    return ok();
  });
}

// Unlike the writes above, failures here carry a fixed prefix instead of the storage file name.
Error ProfileStorage::remove_time_keys(int instance_id) {
  return storage::guarded_write(read_only_, lock_, storage::Failure{" **** film::ProfileStorage"}, [&] {
    SQLite::Database db = get_storage(false);
    SQLite::Statement removal(db, "DELETE FROM time_keys WHERE instance_id = ?1");
    removal.bind(1, instance_id);
    removal.exec();
    return ok();
  });
}

// Stamps the time keys and the binding with one shared time, so is_instance_outdated then sees
// them as current. An instance without rows is left as it is.
Error ProfileStorage::touch_instance(int instance_id) {
  return storage::guarded_write(read_only_, lock_, storage::Failure{" **** film::ProfileStorage"}, [&] {
    SQLite::Database db = get_storage(false);
    const std::int64_t stamp = now();
    for (const char* table : {"time_keys", "instance"}) {
      // Table names come only from the fixed list above; only the values are bound.
      SQLite::Statement update(db, std::string("UPDATE ") + table + " SET updated_at = ?1 WHERE instance_id = ?2");
      update.bind(1, stamp);
      update.bind(2, instance_id);
      update.exec();
    }
    return ok();
  });
}

// Holds lock_ exclusively for the whole lookup. A missing binding answers error 502 with
// not_found_text; otherwise the bound hash is loaded through profile_by_hash.
expected<Profile> ProfileStorage::get_instance_profile(int instance_id) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  storage::Failure failure = read_failure(*this, not_found_text);
  // Only this read sets exception_log to as_unknown; the time-key read keeps its default.
  failure.exception_log = storage::ExceptionLog::as_unknown;
  return storage::guarded(failure, [&] {
    return read("lookup", [&](SQLite::Database& db) -> expected<Profile> {
      SQLite::Statement query(db, "SELECT hash FROM instance WHERE instance_id = ?1 LIMIT 1");
      query.bind(1, instance_id);
      if (!query.executeStep()) return std::unexpected(error(502, not_found_text));
      return profile_by_hash(db, sql::from_sql(query.getColumn(0).getInt64()), -1);
    });
  });
}

expected<Profile> ProfileStorage::get_time_key_profile(int instance_id, double time) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this, time_key_not_found_text), [&] {
    return read("lookup", [&](SQLite::Database& db) -> expected<Profile> {
      SQLite::Statement query(db, "SELECT hash FROM time_keys WHERE instance_id = ?1 AND time = ?2 LIMIT 1");
      query.bind(1, instance_id);
      // Uses the same time_key conversion as set_time_key, so the time must fall in the same
      // ten-thousandth as the stored one.
      query.bind(2, sql::to_sql(time_key(time)));
      if (!query.executeStep()) return std::unexpected(error(502, time_key_not_found_text));
      return profile_by_hash(db, sql::from_sql(query.getColumn(0).getInt64()), -1);
    });
  });
}

// The reads below answer a plain value: a failure leaves the answer for none (the keys gathered so far,
// the current time, not outdated), logged with the database named; a missing database is not logged.

std::vector<TimeKeyRecord> ProfileStorage::get_time_keys(int instance_id) {
  // keys lives outside the guarded block, so rows read before a failure are still returned.
  std::unique_lock<std::shared_mutex> guard(lock_);
  std::vector<TimeKeyRecord> keys;
  storage::guarded(read_failure(*this, not_found_text), [&] {
    read("lookup", [&](SQLite::Database& db) {
      SQLite::Statement query(db,
                              "SELECT \"index\", instance_id, updated_at, hash, time FROM time_keys WHERE instance_id = ?1");
      query.bind(1, instance_id);
      while (query.executeStep()) {
        // Columns in SELECT order; hash and time come back through from_sql.
        keys.push_back({query.getColumn(0).getInt(), query.getColumn(1).getInt(), query.getColumn(2).getInt64(),
                        sql::from_sql(query.getColumn(3).getInt64()), sql::from_sql(query.getColumn(4).getInt64())});
      }
    });
  });
  return keys;
}

// Newest updated_at over all profiles. An empty table or a failed read answers the current time.
std::int64_t ProfileStorage::last_update_time() {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this, not_found_text), [&] {
           return read("lookup", [&](SQLite::Database& db) {
             return newest(db, "SELECT updated_at FROM profiles ORDER BY updated_at DESC LIMIT 1", std::nullopt);
           });
         })
      .value_or(now());
}

// Outdated when some profile changed after the instance's binding, or after its newest time key.
// An instance is never outdated when there are no profiles or no binding. Example: profile 200,
// binding 300 and newest key 150 give true.
bool ProfileStorage::is_instance_outdated(int instance_id) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  return storage::guarded(read_failure(*this, not_found_text), [&] {
    return read("lookup", [&](SQLite::Database& db) {
      const auto profile = newest(db, "SELECT updated_at FROM profiles ORDER BY updated_at DESC LIMIT 1", std::nullopt);
      if (!profile) return false;
      const auto instance =
          newest(db, "SELECT updated_at FROM instance WHERE instance_id = ?1 ORDER BY updated_at DESC LIMIT 1", instance_id);
      if (!instance) return false;
      if (*instance < *profile) return true;
      const auto key =
          newest(db, "SELECT updated_at FROM time_keys WHERE instance_id = ?1 ORDER BY updated_at DESC LIMIT 1", instance_id);
      // An instance without time keys counts as current here.
      return key && *key < *profile;
    });
  });
}

}  // namespace vorantel::platform::film
