#pragma once

// The lookup that the film and camera profile caches share. The request and its key are made once
// per call; a miss reads the LUT file with its side cache and makes the profile from the record. A
// failure writes " **********  <cache> error: <message>" to the log and gives null; it is kept
// unless it says nothing of the file (ProfileSlots.h).

#include <memory>
#include <string>
#include <utility>

#include "profiles/caches/ProfileLut.h"
#include "profiles/caches/ProfileSlots.h"
#include "vorantel/Log.h"

namespace vorantel::profile_lut {

// How a cache shows in the log: its name, and the info line of a load when it writes one.
template <class Record>
struct CacheLog {
  const char* name;
  void (*load_line)(const Record& record, const std::string& path, const std::string& cache_dir);
};

template <class Profile, class Record>
std::shared_ptr<Profile> cached_profile(ProfileSlots<Profile>& slots, const CacheLog<Record>& log_as,
                                        const void* command_queue, const std::string& path,
                                        const std::string& cache_dir, const StreamSpace& options, int type) {
  if (path.empty()) return nullptr;
  const platform::ProfileRequest request = make_request(command_queue, path, options, type);
  return slots.get(cache_key(request), request, [&]() -> Loaded<Profile> {
    const auto failed = [&](const Error& error) {
      log::error(true, " **********  %s error: %s", log_as.name, error.message().c_str());
      return Loaded<Profile>{nullptr, is_transient(error)};
    };
    const expected<Record> record = Record::open(path, cache_dir, false);
    if (!record) return failed(record.error());
    if (log_as.load_line != nullptr) log_as.load_line(*record, path, cache_dir);
    auto profile = std::make_shared<Profile>(command_queue, options, type, false);
    if (const Error loaded = profile->load(*record)) return failed(loaded);
    return Loaded<Profile>{std::move(profile)};
  });
}

}  // namespace vorantel::profile_lut
