#pragma once

// Film and print profiles on the GPU. FilmProfile holds up to four 3D LUTs made from the LUT
// items of a multi-LUT file (MLutXmp); FilmProfileCache makes each profile once per request and
// keeps it for the life of the cache (no eviction). The film profile kernels own the process-wide
// instance.
//
// get: an empty path gives null at once. Otherwise, under the cache's exclusive lock (held for the
// whole load, file reading and GPU work included): a stored profile made for the same request
// (queue, path, stream-space id and type, type) is returned; else the file is read with its side
// cache, the profile loaded and stored (replacing an entry of another request under the same key).
// A failure logs " **********  Film Profile Cache error: <message>" and gives null, storing
// nothing, so the next get tries again. GPU exceptions pass through, the lock released.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "vorantel/Error.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/Command.h"
#include "vorantel/platform/ProfileRequest.h"

namespace vorantel {

class CLutTransform;
class MLutXmp;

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
  struct Entry {
    platform::ProfileRequest request;
    std::shared_ptr<FilmProfile> profile;
  };
  std::unordered_map<std::uint64_t, Entry> profiles_;
  std::shared_mutex lock_;
};

}  // namespace vorantel
