#pragma once

// Camera profile catalogue of one user container ("camera_profile_1_3.db"): vendors, models,
// recording formats and camera profiles. Rows hold a record's JSON object as MessagePack.
// One mutex serialises every public operation; failures come back as values.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vorantel/Error.h"
#include "vorantel/Expected"
#include "vorantel/platform/camera/Records.h"

namespace SQLite {
class Database;
class Statement;
}

namespace vorantel::platform::camera {

struct VendorRecord {
  std::string id;
  std::string name;
  bool is_published = false;
  std::int64_t updated_at = -1;
  std::vector<std::uint8_t> data;
};

// A models or formats row: the vendors row's columns and the vendor.
struct ModelRecord {
  std::string id;
  std::string name;
  bool is_published = false;
  std::int64_t updated_at = -1;
  std::vector<std::uint8_t> data;
  std::string vendor_id;
};

using FormatRecord = ModelRecord;

struct ProfileRecord {
  std::uint64_t hash = 0;
  std::string id;
  std::int64_t updated_at = 0;
  std::string caption;
  std::string vendor_id;
  std::string model_id;
  std::string format_id;
  std::int32_t revision = 0;
  bool is_published = false;
  bool is_video_enabled = false;
  bool is_photo_enabled = false;
  std::int32_t db_version = 0;
  std::vector<std::uint8_t> data;
};

class ProfileStorage {
 public:
  ProfileStorage(const std::string& container_dir, bool read_only);
  ProfileStorage(const ProfileStorage&) = delete;
  ProfileStorage& operator=(const ProfileStorage&) = delete;

  static int db_version() { return 21; }

  bool is_read_only() const { return read_only_; }
  const std::string& get_container_dir() const { return container_dir_; }
  const std::string& get_db_path() const { return db_path_; }

  // Published rows only, unless VORANTEL_TEST_MODE_PROFILES was set at construction. A row that does
  // not read as a record is left out of its list, named in the log.
  std::vector<Vendor> get_vendors();
  std::vector<Model> get_models(const std::string& vendor_id);
  std::vector<Profile> get_profiles(const std::string& vendor_id, const std::string& model_id, int min_db_version);
  std::vector<Profile> get_all_profiles();
  expected<Profile> get_profile_by_hash(std::uint64_t hash, int min_db_version);
  expected<Profile> get_profile_by_id(const std::string& id, int min_db_version);
  expected<Profile> get_profile_by_format(const std::string& format_id, int min_db_version);

  // Replaces vendors, models and formats and recomputes what is published. A record past the bounds a
  // listing decodes within (elements, texts, bytes) refuses the whole import with 400, naming it; so does
  // an import that would take the vendors listing, or the models listing of a vendor, past its bounds.
  Error update_catalogue(const Catalogue& catalogue);
  // Inserts or replaces one profile and recomputes the publication of its vendor and model; a profile
  // past those bounds, or one that would take the listing of all profiles past its bounds, is refused
  // as a record of the import is.
  Error update_profile(const Profile& profile);

 private:
  SQLite::Database get_storage();
  // First profile row matching the condition (its value bound to ?3 by bind_value) and the
  // publication and version bounds; not_found is the message of the 502 answer.
  expected<Profile> find_profile(const char* condition, const std::function<void(SQLite::Statement&)>& bind_value,
                                 int min_db_version, const char* not_found);
  void publish_vendors(SQLite::Database& db, bool flag, const std::string& vendor_id);
  void publish_models(SQLite::Database& db, bool flag, const std::string& model_id);

  bool read_only_;
  std::string container_dir_;
  std::string db_path_;
  std::mutex mutex_;
  bool test_mode_;
};

// Row forms of the catalogue records.
VendorRecord make_record(const Vendor& vendor);
ModelRecord make_record(const Model& model);
FormatRecord make_record(const Format& format);
ProfileRecord make_record(const Profile& profile);

}  // namespace vorantel::platform::camera
