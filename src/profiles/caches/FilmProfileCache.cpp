/*
 * Makes film profiles from LUT files and caches them through the same cached_profile lookup as the
 * camera cache. A film profile holds up to four 3D LUTs, one for each image item of its MLutXmp
 * record, in the slots luts_[0] to luts_[3]. Each load writes an info line naming the record's id,
 * the path and the cache directory.
 */
#include "vorantel/platform/film/FilmProfileCache.h"

#include <algorithm>
#include <utility>

#include "profiles/caches/CachedProfile.h"
#include "profiles/caches/ProfileLut.h"
#include "vorantel/Log.h"
#include "vorantel/gpu/CLutTransform.h"
#include "vorantel/platform/film/MLutXmp.h"

namespace vorantel {

FilmProfile::FilmProfile(const void* command_queue, const StreamSpace& options, int type, bool wait_until_completed)
    : Command(command_queue, wait_until_completed), options_(options), type_(type) {}

FilmProfile::~FilmProfile() {
  // The LUTs keep a reference to the options: release them first, last one first.
  for (int i = 3; i >= 0; --i) luts_[i].reset();
}

Error FilmProfile::load(const MLutXmp& record) {
  // Without a LUT the profile would be cached for good and its kernels run on unbound LUTs.
  if (record.luts.empty()) {
    return Error(make_error_code(ErrorCode::read_only_or_bad_metadata),
                 format_error_message("mlut xmp file %s holds no LUT item", record.path.c_str()));
  }
  // For example, a record with three items fills slots 0 to 2 and leaves slot 3 unset, while a
  // record with six items uses only its first four.
  const std::size_t count = std::min<std::size_t>(record.luts.size(), 4);
  for (std::size_t i = 0; i < count; ++i) {
    auto lut = profile_lut::make_3d_lut(get_command_queue(), record.luts[i], options_, type_);
    // The loop returns at the first item that fails. Slots filled before that item keep their new
    // LUTs.
    if (!lut) return lut.error();
    luts_[i] = std::move(*lut);
  }
  return Error(make_error_code(ErrorCode::ok), "");
}

namespace {

// cached_profile calls this after the record opens and before load, so the line appears even when
// the profile then fails to load.
void log_load(const MLutXmp& record, const std::string& path, const std::string& cache_dir) {
  log::info(" **********  Film Profile Cache load: %s: %s from cache dir: %s", record.get_id().c_str(), path.c_str(),
            cache_dir.c_str());
}

constexpr profile_lut::CacheLog<MLutXmp> film_log{"Film Profile Cache", log_load};

}  // namespace

FilmProfileCache::FilmProfileCache() : slots_(std::make_unique<profile_lut::ProfileSlots<FilmProfile>>()) {}
FilmProfileCache::~FilmProfileCache() = default;

std::shared_ptr<FilmProfile> FilmProfileCache::get(const void* command_queue, const std::string& path,
                                                   const std::string& cache_dir, const StreamSpace& options, int type) {
  // An empty path answers null before any lookup.
  return profile_lut::cached_profile(*slots_, film_log, command_queue, path, cache_dir, options, type);
}

}  // namespace vorantel
