#pragma once

// The bookkeeping that the film and camera profile caches share.
//
// A profile made for a request is kept for the life of the cache. A load that failed because of
// the file is kept with the stamp of what the path named before the load (size, modification
// time, inode, change time): asking again for that request costs one stat, not a read, until the
// path names another file. A failure that says nothing of the file (out of descriptors or memory)
// is not kept: the next request loads again. No lock is held while a file is loaded, so one slow
// file keeps no other key waiting; a request for a key that is being loaded waits for that load
// and looks again, so a key is loaded once at a time.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "profiles/LutXmp.h"
#include "vorantel/platform/ProfileRequest.h"

namespace vorantel::profile_lut {

// What a load gave: the profile, or null (the loader has logged why) and whether the failure said
// nothing of the file.
template <class Profile>
struct Loaded {
  std::shared_ptr<Profile> profile;
  bool transient = false;
};

template <class Profile>
class ProfileSlots {
 public:
  // load() reads the file and makes the profile, as a Loaded<Profile>. What it throws passes
  // through, and nothing is kept.
  template <class Load>
  std::shared_ptr<Profile> get(std::uint64_t key, const platform::ProfileRequest& request, Load&& load) {
    // A profile once made is kept whatever becomes of its file: the render's usual answer costs no stat.
    if (auto made = find_made(key, request)) return made;
    const lut_xmp::Stamp file = lut_xmp::current_stamp(request.path);
    {
      std::unique_lock<std::mutex> guard(mutex_);
      for (;;) {
        if (const auto made = profiles_.find(key); made != profiles_.end() && made->second.request == request) {
          return made->second.profile;
        }
        if (const auto failed = failures_.find(key);
            failed != failures_.end() && failed->second.request == request && failed->second.file == file) {
          return nullptr;
        }
        if (!loading_.contains(key)) break;
        loaded_.wait(guard);
      }
      loading_.insert(key);
    }

    Loaded<Profile> loaded;
    try {
      loaded = load();
    } catch (...) {
      finish(key, [] {});
      throw;
    }
    finish(key, [&] {
      if (loaded.profile) {
        profiles_.insert_or_assign(key, Made{request, loaded.profile});
      } else if (!loaded.transient) {
        failures_.insert_or_assign(key, Failed{request, file});
      }
    });
    return loaded.profile;
  }

 private:
  std::shared_ptr<Profile> find_made(std::uint64_t key, const platform::ProfileRequest& request) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto made = profiles_.find(key);
    return made != profiles_.end() && made->second.request == request ? made->second.profile : nullptr;
  }

  struct Made {
    platform::ProfileRequest request;
    std::shared_ptr<Profile> profile;
  };
  struct Failed {
    platform::ProfileRequest request;
    lut_xmp::Stamp file;
  };

  // Stores the outcome and ends the load in one step, so that a waiting request finds one or the
  // other. The load ends also when storing throws (out of memory): its waiters would wait for ever.
  template <class Store>
  void finish(std::uint64_t key, Store&& store) {
    std::unique_lock<std::mutex> guard(mutex_);
    try {
      store();
    } catch (...) {
      end_load(key, guard);
      throw;
    }
    end_load(key, guard);
  }

  void end_load(std::uint64_t key, std::unique_lock<std::mutex>& guard) {
    loading_.erase(key);
    guard.unlock();
    loaded_.notify_all();
  }

  std::unordered_map<std::uint64_t, Made> profiles_;
  std::unordered_map<std::uint64_t, Failed> failures_;
  std::unordered_set<std::uint64_t> loading_;
  std::mutex mutex_;
  std::condition_variable loaded_;
};

}  // namespace vorantel::profile_lut
