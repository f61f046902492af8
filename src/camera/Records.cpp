#include "vorantel/platform/camera/Records.h"

#include <utility>

namespace vorantel::platform::camera {

using nlohmann::json;

namespace {

template <class T>
void read(const json& j, const char* key, T& member) {
  if (j.is_object() && j.contains(key)) j.at(key).get_to(member);
}

// Arrays give their elements, null nothing, an object its values, any other value itself.
template <class T>
void read_list(const json& j, const char* key, std::vector<T>& list) {
  if (!j.is_object() || !j.contains(key)) return;
  for (const json& element : j.at(key)) list.push_back(from_json<T>(element));
}

template <class T>
json array_of(const std::vector<T>& list) {
  json array = json::array();
  for (const T& record : list) array.push_back(record);
  return array;
}

}  // namespace

void to_json(json& j, const Vendor& r) {
  j = json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["caption"] = r.caption;
  j["description"] = r.description;
}

void to_json(json& j, const Model& r) {
  j = json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["caption"] = r.caption;
  j["description"] = r.description;
  j["formats"] = r.formats;
  j["vendor_id"] = r.vendor_id;
}

void to_json(json& j, const Format& r) {
  j = json::object();
  j["id"] = r.id;
  j["revision"] = r.revision;
  j["vendor_id"] = r.vendor_id;
  j["types"] = r.types;
  j["name"] = r.name;
  j["description"] = r.description;
}

void to_json(json& j, const Profile& r) {
  j = json::object();
  j["id"] = r.id;
  j["caption"] = r.caption;
  j["description"] = r.description;
  j["url"] = r.url;
  j["revision"] = r.revision;
  j["updated_at"] = r.updated_at;
  j["file_size"] = r.file_size;
  j["local_path"] = r.local_path;
  j["is_photo_enabled"] = r.is_photo_enabled;
  j["is_published"] = r.is_published;
  j["is_video_enabled"] = r.is_video_enabled;
  j["vendor_id"] = r.vendor_id;
  j["model_id"] = r.model_id;
  j["format_id"] = r.format_id;
  j["author"] = r.author;
  j["maintainer"] = r.maintainer;
  j["tags"] = r.tags;
}

void to_json(json& j, const Catalogue& r) {
  j = json::object();
  j["camera_vendors"] = array_of(r.camera_vendors);
  j["camera_models"] = array_of(r.camera_models);
  j["camera_formats"] = array_of(r.camera_formats);
}

void from_json(const json& j, Vendor& r) {
  Vendor t{};
  read(j, "id", t.id);
  read(j, "name", t.name);
  read(j, "caption", t.caption);
  read(j, "description", t.description);
  r = std::move(t);
}

void from_json(const json& j, Model& r) {
  Model t{};
  read(j, "id", t.id);
  read(j, "name", t.name);
  read(j, "caption", t.caption);
  read(j, "description", t.description);
  read(j, "formats", t.formats);
  read(j, "vendor_id", t.vendor_id);
  r = std::move(t);
}

void from_json(const json& j, Format& r) {
  Format t{};
  read(j, "id", t.id);
  read(j, "revision", t.revision);
  read(j, "vendor_id", t.vendor_id);
  read(j, "types", t.types);
  read(j, "name", t.name);
  read(j, "description", t.description);
  r = std::move(t);
}

void from_json(const json& j, Profile& r) {
  Profile t{};
  read(j, "id", t.id);
  read(j, "caption", t.caption);
  read(j, "description", t.description);
  read(j, "url", t.url);
  read(j, "revision", t.revision);
  read(j, "file_size", t.file_size);
  read(j, "updated_at", t.updated_at);
  read(j, "local_path", t.local_path);
  read(j, "is_photo_enabled", t.is_photo_enabled);
  read(j, "is_published", t.is_published);
  read(j, "is_video_enabled", t.is_video_enabled);
  read(j, "vendor_id", t.vendor_id);
  read(j, "model_id", t.model_id);
  read(j, "format_id", t.format_id);
  read(j, "author", t.author);
  read(j, "maintainer", t.maintainer);
  read(j, "tags", t.tags);
  r = std::move(t);
}

void from_json(const json& j, Catalogue& r) {
  Catalogue t{};
  read_list(j, "camera_formats", t.camera_formats);
  read_list(j, "camera_models", t.camera_models);
  read_list(j, "camera_vendors", t.camera_vendors);
  r = std::move(t);
}

}  // namespace vorantel::platform::camera
