#include "vorantel/platform/film/FilmProfileCache.h"

#include <algorithm>
#include <mutex>
#include <utility>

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
  const std::size_t count = std::min<std::size_t>(record.luts.size(), 4);
  for (std::size_t i = 0; i < count; ++i) {
    auto lut = profile_lut::make_3d_lut(get_command_queue(), record.luts[i], options_, type_);
    if (!lut) return lut.error();
    luts_[i] = std::move(*lut);
  }
  return Error(make_error_code(ErrorCode::ok), "");
}

FilmProfileCache::FilmProfileCache() = default;
FilmProfileCache::~FilmProfileCache() = default;

std::shared_ptr<FilmProfile> FilmProfileCache::get(const void* command_queue, const std::string& path,
                                                   const std::string& cache_dir, const StreamSpace& options, int type) {
  if (path.empty()) return nullptr;
  std::unique_lock<std::shared_mutex> guard(lock_);
  const std::uint64_t key = profile_lut::cache_key(command_queue, path, options, type);
  platform::ProfileRequest request = profile_lut::make_request(command_queue, path, options, type);
  if (const auto found = profiles_.find(key); found != profiles_.end() && found->second.request == request) {
    return found->second.profile;
  }

  const expected<MLutXmp> record = MLutXmp::open(path, cache_dir, false);
  if (!record) {
    log::error(true, " **********  Film Profile Cache error: %s", record.error().message().c_str());
    return nullptr;
  }
  log::info(" **********  Film Profile Cache load: %s: %s from cache dir: %s", record->get_id().c_str(), path.c_str(),
            cache_dir.c_str());
  auto profile = std::make_shared<FilmProfile>(command_queue, options, type, false);
  if (const Error loaded = profile->load(*record)) {
    log::error(true, " **********  Film Profile Cache error: %s", loaded.message().c_str());
    return nullptr;
  }
  profiles_.insert_or_assign(key, Entry{std::move(request), profile});
  return profile;
}

}  // namespace vorantel
