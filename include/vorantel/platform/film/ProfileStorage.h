#pragma once

// Film profile catalogue of one user container ("film_profiles_1_3.db"); print::ProfileStorage
// is the same on "print_profiles_1_3.db". Rows hold a profile's JSON object as MessagePack.
// Every public operation takes the storage's lock for its whole run and reports failures as
// values; nothing is thrown to the caller.

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "vorantel/Error.h"
#include "vorantel/Expected"
#include "vorantel/platform/film/Profile.h"

namespace SQLite {
class Database;
}

namespace vorantel::platform::film {

// Row of "profiles".
struct ProfileRecord {
  std::int32_t index = 0;
  std::int32_t ordered_index = 0;
  std::int64_t updated_at = 0;
  std::string id;
  std::string caption;
  std::uint64_t hash = 0;
  std::uint16_t revision = 0;
  bool is_actual = true;
  std::vector<std::uint8_t> data;
  std::int32_t db_version = 0;
  bool is_published = false;
  bool is_video_enabled = true;
  bool is_photo_enabled = true;
  std::int32_t color_type = 0;
  std::int32_t film_type = 0;
};

// Row of "time_keys": a profile bound to a point in time of an instance.
struct TimeKeyRecord {
  std::int32_t index = 0;
  std::int32_t instance_id = 0;
  std::int64_t updated_at = 0;
  std::uint64_t hash = 0;
  std::uint64_t time = 0;  // time x 10000, truncated
  friend bool operator==(const TimeKeyRecord&, const TimeKeyRecord&) = default;
};

// Row of "instance": the profile bound to an instance.
struct InstanceRecord {
  std::int32_t index = 0;
  std::int32_t instance_id = 0;
  std::int64_t updated_at = 0;
  std::uint64_t hash = 0;
};

// A time value as the "time" column keeps it.
std::uint64_t time_key(double time) noexcept;

class ProfileStorage {
 public:
  ProfileStorage(const std::string& container_dir, const std::string& file_name, bool read_only);
  ProfileStorage(const std::string& container_dir, bool read_only);
  explicit ProfileStorage(const std::string& container_dir);
  ProfileStorage(const ProfileStorage&) = delete;
  ProfileStorage& operator=(const ProfileStorage&) = delete;

  static int db_version() { return 21; }

  bool is_read_only() const { return read_only_; }
  const std::string& get_container_dir() const { return container_dir_; }
  const std::string& get_file_name() const { return file_name_; }
  const std::string& get_db_path() const { return db_path_; }

  // Ids of the listed profiles, ordered by id.
  std::vector<std::string> get_profiles(int min_db_version);
  // The listed profiles, as get_profile_by_id answers for each listed id, over one connection; a
  // profile that does not decode is left out and logged.
  std::vector<Profile> list_profiles(int min_db_version);
  expected<Profile> get_profile_by_id(const std::string& id, int min_db_version);
  // The current row of the hash with the highest revision, the last written of equal ones; the listing
  // answers for each listed id by the same row.
  expected<Profile> get_profile_by_hash(std::uint64_t hash, int min_db_version);
  expected<Profile> get_profile_by_index(int index, int min_db_version);
  // Position of the profile in the list; -1 when unknown.
  int get_profile_index(const Profile& profile);
  // Writes the profile as the newest current row when it is newer, or always with force. A profile its
  // listing would leave out (an id or a text past what a listing reads), or one that would take the
  // listing past its bounds (its record data, rows, bytes read or steps) and so make it drop profiles,
  // is refused with 400, naming the bound it passes, and logged.
  Error update_profile(const Profile& profile, bool force);

  // Instance bindings and time keys.
  Error set_instance_profile(int instance_id, const std::string& profile_id);
  Error set_time_key(int instance_id, double time, const std::string& profile_id);
  expected<Profile> get_instance_profile(int instance_id);
  expected<Profile> get_time_key_profile(int instance_id, double time);
  std::vector<TimeKeyRecord> get_time_keys(int instance_id);
  Error remove_instance(int instance_id);
  Error remove_time_keys(int instance_id);
  Error touch_instance(int instance_id);
  // updated_at of the newest profile row; the current time when there is none.
  std::int64_t last_update_time();
  // True when the instance's bindings are older than the newest profile row.
  bool is_instance_outdated(int instance_id);

 private:
  // What the listing reads of a row.
  struct ListedRow {
    std::int32_t index = 0;
    std::optional<std::string> id;  // none when longer than a listing reads
  };

  SQLite::Database get_storage(bool sync);
  // Runs `op` on a connection of its own under the bounds every read of the database keeps, named as
  // `kind` ("lookup") when it passes one.
  template <class Op>
  auto read(const char* kind, Op&& op);
  std::vector<ListedRow> select_profiles(SQLite::Database& db, int min_db_version, bool video_only);
  expected<Profile> profile_by_hash(SQLite::Database& db, std::uint64_t hash, int min_db_version);
  // Writes the row with the record's data, which the caller has checked a listing reads, when the
  // profile needs writing; false when it did not.
  bool update_profile_body(SQLite::Database& db, const Profile& profile, const std::vector<std::uint8_t>& data, bool force);
  void log_updated(const Profile& profile) const;
  void renumber(SQLite::Database& db);
  void refresh();

  bool read_only_;
  std::string container_dir_;
  std::string file_name_;
  std::string db_path_;
  bool video_only_ = true;
  std::shared_mutex lock_;
};

}  // namespace vorantel::platform::film

namespace vorantel::platform::print {

class ProfileStorage : public film::ProfileStorage {
 public:
  ProfileStorage(const std::string& container_dir, bool read_only);
};

}  // namespace vorantel::platform::print
