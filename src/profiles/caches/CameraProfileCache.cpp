/*
 * Makes camera profiles from LUT files and caches them. get() passes the path, cache directory,
 * stream space and type to the shared cached_profile lookup. On a miss, that lookup opens the
 * CLutXmp record, builds a CameraProfile and calls load. load turns the record's single LUT image
 * into one 3D LUT. No info line is written for a camera load.
 */
#include "vorantel/platform/camera/CameraProfileCache.h"

#include <utility>

#include "profiles/caches/CachedProfile.h"
#include "profiles/caches/ProfileLut.h"
#include "vorantel/gpu/CLutTransform.h"
#include "vorantel/platform/camera/CLutXmp.h"

namespace vorantel {

CameraProfile::CameraProfile(const void* command_queue, const StreamSpace& options, int type, bool wait_until_completed)
    : Command(command_queue, wait_until_completed), options_(options), type_(type) {}

// The LUT keeps a reference to the options: release it first.
CameraProfile::~CameraProfile() { lut_.reset(); }

Error CameraProfile::load(const CLutXmp& record) {
  // An empty image is refused here, before make_3d_lut, so the message names the record's file
  // rather than whatever the image decoder would report.
  if (record.lut.empty()) {
    return Error(make_error_code(ErrorCode::read_only_or_bad_metadata),
                 format_error_message("clut xmp file %s holds no LUT item", record.path.c_str()));
  }
  auto lut = profile_lut::make_3d_lut(get_command_queue(), record.lut, options_, type_);
  // On failure lut_ keeps its earlier value, and the loader's error goes back to cached_profile,
  // which logs it and answers null.
  if (!lut) return lut.error();
  lut_ = std::move(*lut);
  return Error(make_error_code(ErrorCode::ok), "");
}

namespace {

// No info line for a load.
constexpr profile_lut::CacheLog<CLutXmp> camera_log{"Camera Profile Cache", nullptr};

}  // namespace

CameraProfileCache::CameraProfileCache() : slots_(std::make_unique<profile_lut::ProfileSlots<CameraProfile>>()) {}
CameraProfileCache::~CameraProfileCache() = default;

std::shared_ptr<CameraProfile> CameraProfileCache::get(const void* command_queue, const std::string& path,
                                                       const std::string& cache_dir, const StreamSpace& options,
                                                       int type) {
  // An empty path answers null before any request or key is made.
  return profile_lut::cached_profile(*slots_, camera_log, command_queue, path, cache_dir, options, type);
}

}  // namespace vorantel
