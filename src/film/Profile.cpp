/*
 * Converts a film Profile to and from JSON and renders it as labelled text. to_json writes the
 * fields listed below, nesting exports as an object with count and files. from_json fills a copy
 * of the target and assigns it back only at the end, so a read that fails partway leaves the
 * caller's Profile as it was. The constructor and operator<< go through from_json and to_string
 * respectively.
 */
#include "vorantel/platform/film/Profile.h"

#include <cstdio>
#include <ostream>
#include <utility>

#include "profiles/StorageSupport.h"

namespace vorantel::platform::film {

using nlohmann::json;

// Builds the profile through from_json, so a missing required key fails construction just as it
// fails from_json.
Profile::Profile(const json& j) { from_json(j, *this); }

void to_json(json& j, const Profile& p) {
  // Resetting j to an empty object first means no key from an earlier value of j survives into the
  // result.
  j = json::object();
  j["id"] = p.id;
  j["author"] = p.author;
  j["caption"] = p.caption;
  j["url"] = p.url;
  j["local_path"] = p.local_path;
  j["maintainer"] = p.maintainer;
  j["revision"] = p.revision;
  j["file_size"] = p.file_size;
  j["download_count"] = p.download_count;
  j["exports"] = json{{"count", p.exports.count}, {"files", p.exports.files}};
  j["updated_at"] = p.updated_at;
  j["datetime"] = p.datetime;
  j["description"] = p.description;
  j["tags"] = p.tags;
  j["ISO_index"] = p.ISO_index;
  j["expand_mode"] = p.expand_mode;
  j["expand_impact"] = p.expand_impact;
  j["is_published"] = p.is_published;
  j["is_video_enabled"] = p.is_video_enabled;
  j["is_photo_enabled"] = p.is_photo_enabled;
  j["color_type"] = p.color_type;
  j["film_type"] = p.film_type;
}

using storage::read_optional;
using storage::read_required;

void from_json(const json& j, Profile& p) {
  // Read into a copy so that a failing read leaves the target untouched.
  Profile t = p;
  read_required(j, "id", t.id);
  read_required(j, "author", t.author);
  read_required(j, "caption", t.caption);
  read_required(j, "maintainer", t.maintainer);
  read_required(j, "revision", t.revision);
  read_required(j, "url", t.url);
  read_required(j, "file_size", t.file_size);

  read_optional(j, "download_count", t.download_count);
  // The exports object as a whole may be absent, but once present both count and files are
  // required inside it.
  if (j.contains("exports")) {
    const json& exports = j.at("exports");
    read_required(exports, "count", t.exports.count);
    read_required(exports, "files", t.exports.files);
  }
  read_optional(j, "updated_at", t.updated_at);

  read_required(j, "datetime", t.datetime);

  read_optional(j, "description", t.description);
  read_optional(j, "tags", t.tags);
  // An absent local_path empties the field instead of keeping whatever path the target held
  // before.
  if (j.contains("local_path")) {
    read_required(j, "local_path", t.local_path);
  } else {
    t.local_path.clear();
  }
  read_optional(j, "is_published", t.is_published);
  read_optional(j, "is_photo_enabled", t.is_photo_enabled);
  read_optional(j, "is_video_enabled", t.is_video_enabled);
  read_optional(j, "ISO_index", t.ISO_index);
  read_optional(j, "expand_mode", t.expand_mode);
  read_optional(j, "expand_impact", t.expand_impact);
  read_optional(j, "color_type", t.color_type);
  read_optional(j, "film_type", t.film_type);
  // Reached only when every required read has succeeded, so a failed read never replaces p.
  p = std::move(t);
}

std::string to_string(const Profile& p) {
  char impact[64];
  // "%f" prints six decimals, so an impact of 0.5 appears as 0.500000.
  std::snprintf(impact, sizeof impact, "%f", static_cast<double>(p.expand_impact));
  std::string text;
  const auto line = [&text](const char* label, const std::string& value) {
    text += label;
    text += value;
    text += '\n';
  };
  line("id               : ", p.id);
  line("revision         : ", std::to_string(p.revision));
  line("url              : ", p.url);
  line("caption          : ", p.caption);
  line("local_path       : ", p.local_path);
  line("ISO_index        : ", std::to_string(p.ISO_index));
  line("expand_mode      : ", std::to_string(p.expand_mode));
  line("expand_impact    : ", impact);
  line("file_size        : ", std::to_string(p.file_size));
  // Booleans are shown as 1 or 0 to match the numeric fields around them.
  line("is_video_enabled : ", p.is_video_enabled ? "1" : "0");
  line("is_photo_enabled : ", p.is_photo_enabled ? "1" : "0");
  line("color_type       : ", std::to_string(p.color_type));
  line("film_type        : ", std::to_string(p.film_type));
  // The exports count and files are printed under the "developing" labels.
  line("developing count : ", std::to_string(p.exports.count));
  line("developing files : ", std::to_string(p.exports.files));
  return text;
}

std::ostream& operator<<(std::ostream& out, const Profile& profile) { return out << to_string(profile); }

}  // namespace vorantel::platform::film
