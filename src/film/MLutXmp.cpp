/*
 * Wraps the XMP record of an MLUT. Opening or parsing goes through lut_xmp with the mlut kind and
 * an optional slot rule, and the resulting content is moved into a record with its path and cache
 * folder. Attribute getters look names up under mlut_attributes_prefix and fall back to defaults.
 * Cache paths derive from cache_dir and path, and copies clone the attribute values through
 * lut_xmp::clone.
 */
#include "vorantel/platform/film/MLutXmp.h"

#include <utility>

#include "profiles/LutXmp.h"
#include "vorantel/Utils.h"

namespace vorantel {

namespace {

// LUT items are exactly "clutList[1]" to "clutList[3]" of the list; "clutList[4]" and any
// other key stay attributes.
int lut_slot(const std::string& key) {
  // Built once. Index i answers slot i, so the key ending 'clutList[2]' maps to 1.
  static const std::string keys[] = {mlut_clut_list_prefix + "clutList[1]", mlut_clut_list_prefix + "clutList[2]",
                                     mlut_clut_list_prefix + "clutList[3]"};
  for (int i = 0; i < 3; ++i) {
    if (key == keys[i]) return i;
  }
  return -1;
}

MLutXmp make_record(const std::string& path, const std::string& cache_dir, lut_xmp::Content&& content) {
  MLutXmp record(path, cache_dir);
  record.attributes = std::move(content.attributes);
  record.luts = std::move(content.luts);
  return record;
}

// Passes a parse error on unchanged, or builds the record from the content.
expected<MLutXmp> to_record(const std::string& path, const std::string& cache_dir, expected<lut_xmp::Content>&& content) {
  if (!content) return std::unexpected(std::move(content.error()));
  return make_record(path, cache_dir, std::move(*content));
}

}  // namespace

MLutXmp::MLutXmp(const std::string& path, const std::string& cache_dir) : path(path), cache_dir(cache_dir) {}

// Attributes are cloned through lut_xmp::clone; luts are copied member-wise.
MLutXmp::MLutXmp(const MLutXmp& other)
    : path(other.path), cache_dir(other.cache_dir), attributes(lut_xmp::clone(other.attributes)), luts(other.luts) {}

MLutXmp& MLutXmp::operator=(const MLutXmp& other) {
  if (this != &other) *this = MLutXmp(other);
  return *this;
}

expected<MLutXmp> MLutXmp::open(const std::string& path, const std::string& cache_dir, bool forced) {
  return to_record(path, cache_dir, lut_xmp::open(lut_xmp::mlut, path, cache_dir, forced, lut_slot));
}

// Opens without a cache folder, without forcing and with no slot rule.
expected<MLutXmp> MLutXmp::open(const std::string& path) {
  return to_record(path, std::string(), lut_xmp::open(lut_xmp::mlut, path, std::string(), false, nullptr));
}

expected<MLutXmp> MLutXmp::parse(const std::string& packet, const std::string& path, const std::string& cache_dir) {
  return to_record(path, cache_dir, lut_xmp::parse(lut_xmp::mlut, packet, path, cache_dir, lut_slot));
}

std::unique_ptr<Exiv2::Value> MLutXmp::get_attribute(const std::string& name) const {
  const auto it = attributes.find(mlut_attributes_prefix + name);
  // A missing key and a null value both give nullptr. Otherwise the caller gets its own clone of
  // the value.
  if (it == attributes.end() || !it->second) return nullptr;
  return lut_xmp::clone(*it->second);
}

std::string MLutXmp::get_caption() const {
  const auto caption = get_attribute("nscaption");
  return caption ? caption->toString() : std::string();
}

// Falls back from nsid to a non-empty caption, then to the file stem: 'looks/warm.xmp' with
// neither attribute gives 'warm'.
std::string MLutXmp::get_id() const {
  if (const auto id = get_attribute("nsid")) return id->toString();
  if (std::string caption = get_caption(); !caption.empty()) return caption;
  return get_file_stem();
}

std::string MLutXmp::get_file_stem() const { return platform::path_without_extension(platform::path_file_name(path)); }

int MLutXmp::get_expand_blending_mode() const {
  const auto mode = get_attribute("nsexpandBlendingMode");
  // A missing mode counts as 0.
  return mode ? static_cast<int>(mode->toLong(0)) : 0;
}

float MLutXmp::get_expand_impact() const {
  const auto impact = get_attribute("nsexpandImpact");
  // A missing impact counts as 1.
  return impact ? impact->toFloat(0) : 1.0f;
}

std::string MLutXmp::get_cache_base_path() const { return lut_xmp::cache_base_path(lut_xmp::mlut, cache_dir, path); }

std::string MLutXmp::get_meta_path() const { return lut_xmp::meta_path(get_cache_base_path()); }

std::string MLutXmp::get_lut_path(int index) const { return lut_xmp::item_path(lut_xmp::mlut, get_cache_base_path(), index); }

}  // namespace vorantel
