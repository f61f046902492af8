/*
 * Builds CLut records from XMP content of the clut kind, read either from a file (open) or from a
 * packet (parse). Both routes go through to_record, which keeps the path, the cache directory, the
 * attributes and the first LUT found. The cache, metadata and LUT file paths are all derived from
 * cache_dir and path. Copying a record duplicates its attributes through lut_xmp::clone.
 */
#include "vorantel/platform/camera/CLutXmp.h"

#include <utility>

#include "profiles/LutXmp.h"

namespace vorantel {

namespace {

// Only the key clut_list_prefix + "clutList[1]" maps to slot 0; every other key gets -1.
int lut_slot(const std::string& key) {
  static const std::string lut_key = clut_list_prefix + "clutList[1]";
  return key == lut_key ? 0 : -1;
}

expected<CLutXmp> to_record(const std::string& path, const std::string& cache_dir, expected<lut_xmp::Content>&& content) {
  // A failed read is passed on with its error unchanged.
  if (!content) return std::unexpected(std::move(content.error()));
  CLutXmp record(path, cache_dir);
  record.attributes = std::move(content->attributes);
  // Only the first LUT is kept; when there is none, lut keeps its default value.
  if (!content->luts.empty()) record.lut = std::move(content->luts.front());
  return record;
}

}  // namespace

CLutXmp::CLutXmp(const std::string& path, const std::string& cache_dir) : path(path), cache_dir(cache_dir) {}

CLutXmp::CLutXmp(const CLutXmp& other)
    : path(other.path), cache_dir(other.cache_dir), attributes(lut_xmp::clone(other.attributes)), lut(other.lut) {}

CLutXmp& CLutXmp::operator=(const CLutXmp& other) {
  if (this != &other) *this = CLutXmp(other);
  return *this;
}

expected<CLutXmp> CLutXmp::open(const std::string& path, const std::string& cache_dir, bool forced) {
  return to_record(path, cache_dir, lut_xmp::open(lut_xmp::clut, path, cache_dir, forced, lut_slot));
}

expected<CLutXmp> CLutXmp::parse(const std::string& packet, const std::string& path, const std::string& cache_dir) {
  return to_record(path, cache_dir, lut_xmp::parse(lut_xmp::clut, packet, path, cache_dir, lut_slot));
}

std::string CLutXmp::get_cache_base_path() const { return lut_xmp::cache_base_path(lut_xmp::clut, cache_dir, path); }

std::string CLutXmp::get_meta_path() const { return lut_xmp::meta_path(get_cache_base_path()); }

// Item 0 matches the single slot that lut_slot assigns.
std::string CLutXmp::get_lut_path() const { return lut_xmp::item_path(lut_xmp::clut, get_cache_base_path(), 0); }

}  // namespace vorantel
