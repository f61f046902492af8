#pragma once

// The camera catalogue: vendors, models, recording formats and camera input profiles.
// Each has a JSON object form; the camera storage keeps it MessagePack-encoded in its rows.
// Every key is optional when read: an absent key keeps the record's default.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorantel::platform::camera {

struct Vendor {
  std::string id;
  std::string name;
  std::string caption;
  std::string description;
  friend bool operator==(const Vendor&, const Vendor&) = default;
};

struct Model {
  std::string id;
  std::string name;
  std::string caption;
  std::string description;
  std::vector<std::string> formats;
  std::string vendor_id;
  friend bool operator==(const Model&, const Model&) = default;
};

struct Format {
  std::string id;
  std::int32_t revision = 1;
  std::string vendor_id;
  std::vector<std::string> types;
  std::string name;
  std::string description;
  friend bool operator==(const Format&, const Format&) = default;
};

struct Profile {
  // Common head, shared in order, types and defaults with film::Profile.
  std::string id;
  std::string url;
  std::uint64_t file_size = 0;
  std::int32_t revision = 0;
  std::int64_t updated_at = 0;  // seconds since 1970-01-01 UTC
  std::string local_path;
  std::string caption;
  std::string description;
  std::string author;
  std::string maintainer;
  std::string tags;
  bool is_published = false;
  bool is_photo_enabled = true;
  bool is_video_enabled = true;

  std::string vendor_id;
  std::string model_id;
  std::string format_id;
  friend bool operator==(const Profile&, const Profile&) = default;
};

struct Catalogue {
  std::vector<Vendor> camera_vendors;
  std::vector<Model> camera_models;
  std::vector<Format> camera_formats;
  friend bool operator==(const Catalogue&, const Catalogue&) = default;
};

// Writers set every key; readers start from the defaults and throw the JSON library's type
// errors on values of the wrong kind. A value that is not an object reads as all defaults.
void to_json(nlohmann::json& j, const Vendor& record);
void to_json(nlohmann::json& j, const Model& record);
void to_json(nlohmann::json& j, const Format& record);
void to_json(nlohmann::json& j, const Profile& record);
void to_json(nlohmann::json& j, const Catalogue& record);

void from_json(const nlohmann::json& j, Vendor& record);
void from_json(const nlohmann::json& j, Model& record);
void from_json(const nlohmann::json& j, Format& record);
void from_json(const nlohmann::json& j, Profile& record);
void from_json(const nlohmann::json& j, Catalogue& record);

// Value-returning form: from_json<Vendor>(j).
template <class T>
T from_json(const nlohmann::json& j) {
  T record{};
  from_json(j, record);
  return record;
}

}  // namespace vorantel::platform::camera
