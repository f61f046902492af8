/*
 * Converts camera vendor, model, format and profile records, and a catalogue of them, to and from
 * JSON. Each record type has one field-list lambda that names its keys. write_fields and
 * read_fields both walk that same list, so a record's writer and reader always agree on its keys.
 * A catalogue is an object holding three arrays, each read or written element by element through
 * the record overloads. Every read builds a fresh value and moves it into the target only after
 * all of it parsed.
 */
#include "vorantel/platform/camera/Records.h"

#include <utility>

#include "profiles/StorageSupport.h"

namespace vorantel::platform::camera {

using nlohmann::json;

namespace {

// Arrays give their elements, null nothing, an object its values, any other value itself.
template <class T>
void read_list(const json& j, const char* key, std::vector<T>& list) {
  // A missing key or a non-object input leaves the list as it was; nothing is cleared.
  if (!j.is_object() || !j.contains(key)) return;
  // Appends to whatever the list already holds; a throw part-way leaves the earlier elements in
  // place.
  for (const json& element : j.at(key)) list.push_back(from_json<T>(element));
}

// Each element goes through the record's to_json below; an empty list still writes [] rather than
// null.
template <class T>
json array_of(const std::vector<T>& list) {
  json array = json::array();
  for (const T& record : list) array.push_back(record);
  return array;
}

// Each record's keys, in the order they are read; `field` is called with every key and member.
constexpr auto vendor_fields = [](auto& r, auto&& field) {
  field("id", r.id);
  field("name", r.name);
  field("caption", r.caption);
  field("description", r.description);
};

// A model's keys are a vendor's and its own.
constexpr auto model_fields = [](auto& r, auto&& field) {
  vendor_fields(r, field);
  field("formats", r.formats);
  field("vendor_id", r.vendor_id);
};

// Formats share no keys with vendors, so this list stands alone.
constexpr auto format_fields = [](auto& r, auto&& field) {
  field("id", r.id);
  field("revision", r.revision);
  field("vendor_id", r.vendor_id);
  field("types", r.types);
  field("name", r.name);
  field("description", r.description);
};

// Every key a profile has; adding a member to the record needs a line here, or it is neither
// written nor read.
constexpr auto profile_fields = [](auto& r, auto&& field) {
  field("id", r.id);
  field("caption", r.caption);
  field("description", r.description);
  field("url", r.url);
  field("revision", r.revision);
  field("file_size", r.file_size);
  field("updated_at", r.updated_at);
  field("local_path", r.local_path);
  field("is_photo_enabled", r.is_photo_enabled);
  field("is_published", r.is_published);
  field("is_video_enabled", r.is_video_enabled);
  field("vendor_id", r.vendor_id);
  field("model_id", r.model_id);
  field("format_id", r.format_id);
  field("author", r.author);
  field("maintainer", r.maintainer);
  field("tags", r.tags);
};

template <class Record, class Fields>
void write_fields(json& j, const Record& r, Fields fields) {
  // Replaces any previous content of j, so keys from an older value cannot survive.
  j = json::object();
  fields(r, [&j](const char* key, const auto& member) { j[key] = member; });
}

// Missing keys keep their defaults; a mistyped one throws and leaves the target untouched.
template <class Record, class Fields>
void read_fields(const json& j, Record& r, Fields fields) {
  // Defaults come from a fresh Record, not from r, so a key absent from j resets that member of r
  // rather than keeping its old value.
  Record t{};
  fields(t, [&j](const char* key, auto& member) { storage::read_optional(j, key, member); });
  r = std::move(t);
}

}  // namespace

void to_json(json& j, const Vendor& r) { write_fields(j, r, vendor_fields); }
void to_json(json& j, const Model& r) { write_fields(j, r, model_fields); }
void to_json(json& j, const Format& r) { write_fields(j, r, format_fields); }
void to_json(json& j, const Profile& r) { write_fields(j, r, profile_fields); }

// Profiles are not part of a catalogue; only these three lists are written.
void to_json(json& j, const Catalogue& r) {
  j = json::object();
  j["camera_vendors"] = array_of(r.camera_vendors);
  j["camera_models"] = array_of(r.camera_models);
  j["camera_formats"] = array_of(r.camera_formats);
}

void from_json(const json& j, Vendor& r) { read_fields(j, r, vendor_fields); }
void from_json(const json& j, Model& r) { read_fields(j, r, model_fields); }
void from_json(const json& j, Format& r) { read_fields(j, r, format_fields); }
void from_json(const json& j, Profile& r) { read_fields(j, r, profile_fields); }

// Each list starts empty in t, so read_list's appending cannot mix in r's old contents.
void from_json(const json& j, Catalogue& r) {
  Catalogue t{};
  read_list(j, "camera_formats", t.camera_formats);
  read_list(j, "camera_models", t.camera_models);
  read_list(j, "camera_vendors", t.camera_vendors);
  r = std::move(t);
}

}  // namespace vorantel::platform::camera
