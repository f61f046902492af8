#pragma once

// A film or print profile: where its LUT file lives, its revision and publication flags and
// the film settings. The storages keep its JSON object, MessagePack-encoded, in their rows.

#include <cstdint>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

namespace vorantel::platform::film {

struct Profile {
  struct Exports {
    std::uint32_t count = 0;
    std::uint32_t files = 0;
    friend bool operator==(const Exports&, const Exports&) = default;
  };

  // Common head, shared in order, types and defaults with camera::Profile.
  std::string id;
  std::string url;
  std::uint64_t file_size = 0;
  std::int32_t revision = 0;
  std::int64_t updated_at = 0;  // seconds since 1970-01-01 UTC
  std::string local_path;       // LUT file relative to the container directory, e.g. "/LUTs/film/<hash>.mlut"
  std::string caption;
  std::string description;
  std::string author;
  std::string maintainer;
  std::string tags;
  bool is_published = false;
  bool is_photo_enabled = true;
  bool is_video_enabled = true;

  std::uint32_t download_count = 0;
  std::int64_t datetime = 0;  // seconds since 1970-01-01 UTC
  std::uint32_t ISO_index = 0;
  std::int32_t expand_mode = -1;  // negative: not yet taken from the LUT file
  float expand_impact = 0.0f;
  std::int32_t color_type = 0;
  std::int32_t film_type = 0;
  Exports exports{};

  Profile() = default;
  // Reads the JSON object; throws the JSON library's exceptions on missing or mistyped keys.
  explicit Profile(const nlohmann::json& j);

  friend bool operator==(const Profile&, const Profile&) = default;
};

void to_json(nlohmann::json& j, const Profile& profile);
// Required keys throw when missing; optional ones keep the record's current value.
void from_json(const nlohmann::json& j, Profile& profile);

// One "label : value" line per field.
std::string to_string(const Profile& profile);
std::ostream& operator<<(std::ostream& out, const Profile& profile);

}  // namespace vorantel::platform::film
