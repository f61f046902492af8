#pragma once

// Camera profiles on the GPU: the camera twin of FilmProfileCache (vorantel/platform/film/
// FilmProfileCache.h) with one 3D LUT per profile, made from the LUT item of a single-LUT file
// (CLutXmp). Its own profiles, remembered failures and lock; no info line for a load; failures log
// " **********  Camera Profile Cache error: <message>". The camera profile kernel owns the
// process-wide instance.

#include <cstdint>
#include <memory>
#include <string>

#include "vorantel/Error.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/Command.h"

namespace vorantel {

class CLutTransform;
class CLutXmp;

namespace profile_lut {
template <class Profile>
class ProfileSlots;
}  // namespace profile_lut

class CameraProfile : public Command {
 public:
  CameraProfile(const void* command_queue, const StreamSpace& options, int type, bool wait_until_completed);
  ~CameraProfile() override;

  // Makes the LUT from the record's item. A record without it fails (504 "... holds no LUT
  // item"), an undecodable item with the loader's error, an image that is not a square LUT
  // with 300.
  Error load(const CLutXmp& record);

  std::shared_ptr<CLutTransform>& get_lut() { return lut_; }
  const StreamSpace& get_options() const { return options_; }
  int get_type() const { return type_; }

 private:
  StreamSpace options_;
  int type_;
  std::shared_ptr<CLutTransform> lut_;
};

class CameraProfileCache {
 public:
  CameraProfileCache();
  ~CameraProfileCache();
  CameraProfileCache(const CameraProfileCache&) = delete;
  CameraProfileCache& operator=(const CameraProfileCache&) = delete;

  std::shared_ptr<CameraProfile> get(const void* command_queue, const std::string& path, const std::string& cache_dir,
                                     const StreamSpace& options, int type);

 private:
  std::unique_ptr<profile_lut::ProfileSlots<CameraProfile>> slots_;
};

}  // namespace vorantel
