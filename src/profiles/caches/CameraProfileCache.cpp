#include "vorantel/platform/camera/CameraProfileCache.h"

#include <mutex>
#include <utility>

#include "profiles/caches/ProfileLut.h"
#include "vorantel/Log.h"
#include "vorantel/gpu/CLutTransform.h"
#include "vorantel/platform/camera/CLutXmp.h"

namespace vorantel {

CameraProfile::CameraProfile(const void* command_queue, const StreamSpace& options, int type, bool wait_until_completed)
    : Command(command_queue, wait_until_completed), options_(options), type_(type) {}

// The LUT keeps a reference to the options: release it first.
CameraProfile::~CameraProfile() { lut_.reset(); }

Error CameraProfile::load(const CLutXmp& record) {
  if (record.lut.empty()) {
    return Error(make_error_code(ErrorCode::read_only_or_bad_metadata),
                 format_error_message("clut xmp file %s holds no LUT item", record.path.c_str()));
  }
  auto lut = profile_lut::make_3d_lut(get_command_queue(), record.lut, options_, type_);
  if (!lut) return lut.error();
  lut_ = std::move(*lut);
  return Error(make_error_code(ErrorCode::ok), "");
}

CameraProfileCache::CameraProfileCache() = default;
CameraProfileCache::~CameraProfileCache() = default;

std::shared_ptr<CameraProfile> CameraProfileCache::get(const void* command_queue, const std::string& path,
                                                       const std::string& cache_dir, const StreamSpace& options,
                                                       int type) {
  if (path.empty()) return nullptr;
  std::unique_lock<std::shared_mutex> guard(lock_);
  const std::uint64_t key = profile_lut::cache_key(command_queue, path, options, type);
  platform::ProfileRequest request = profile_lut::make_request(command_queue, path, options, type);
  if (const auto found = profiles_.find(key); found != profiles_.end() && found->second.request == request) {
    return found->second.profile;
  }

  const expected<CLutXmp> record = CLutXmp::open(path, cache_dir, false);
  if (!record) {
    log::error(true, " **********  Camera Profile Cache error: %s", record.error().message().c_str());
    return nullptr;
  }
  auto profile = std::make_shared<CameraProfile>(command_queue, options, type, false);
  if (const Error loaded = profile->load(*record)) {
    log::error(true, " **********  Camera Profile Cache error: %s", loaded.message().c_str());
    return nullptr;
  }
  profiles_.insert_or_assign(key, Entry{std::move(request), profile});
  return profile;
}

}  // namespace vorantel
