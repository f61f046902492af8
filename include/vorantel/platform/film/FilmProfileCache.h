#pragma once

// Film and print profiles on the GPU. FilmProfile holds up to four 3D LUTs made from the LUT
// items of a multi-LUT file (MLutXmp); FilmProfileCache makes each profile once per request and
// keeps it for the life of the cache (no eviction). The film profile kernels own the process-wide
// instance.
//
// get: an empty path gives null at once. Otherwise a stored profile made for the same request
// (queue, path, stream-space id and type, type) is returned; else the file is read with its side
// cache, the profile loaded and stored (replacing an entry of another request under the same key).
// A failure logs " **********  Film Profile Cache error: <message>" and gives null. A failure of
// the file is remembered with its stamp (size, modification and change time, inode), so the same
// request gives null again without reading until the file at the path is replaced; one that says
// nothing of the file (out of descriptors or memory) is not, and the next request reads again. No
// lock is held across a load: other keys load meanwhile, and a request for a key being loaded
// waits for that load. GPU exceptions pass through and leave nothing stored.

#include <cstdint>
#include <memory>
#include <string>

#include "vorantel/Error.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/Command.h"

namespace vorantel {

class CLutTransform;
class MLutXmp;

namespace profile_lut {
template <class Profile>
class ProfileSlots;
}  // namespace profile_lut

class FilmProfile : public Command {
 public:
  FilmProfile(const void* command_queue, const StreamSpace& options, int type, bool wait_until_completed);
  ~FilmProfile() override;

  // Makes LUT i from item i (at most four). A record without LUT items fails (504), an item that
  // is not a square LUT image fails with the loader's error or 300.
  Error load(const MLutXmp& record);

  // index 0 to 3; null until loaded.
  std::shared_ptr<CLutTransform>& get_lut(int index) { return luts_[static_cast<std::size_t>(index)]; }
  const StreamSpace& get_options() const { return options_; }
  int get_type() const { return type_; }

 private:
  StreamSpace options_;
  int type_;
  std::shared_ptr<CLutTransform> luts_[4];
};

class FilmProfileCache {
 public:
  FilmProfileCache();
  ~FilmProfileCache();
  FilmProfileCache(const FilmProfileCache&) = delete;
  FilmProfileCache& operator=(const FilmProfileCache&) = delete;

  std::shared_ptr<FilmProfile> get(const void* command_queue, const std::string& path, const std::string& cache_dir,
                                   const StreamSpace& options, int type);

 private:
  std::unique_ptr<profile_lut::ProfileSlots<FilmProfile>> slots_;
};

}  // namespace vorantel
