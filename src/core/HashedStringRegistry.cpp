/*
 * Keeps a process-wide map from 64-bit hashes to the strings they came from, with one map per Kind
 * and one mutex over all of them. CLutFile stores only these hashes and turns them back into text
 * through lookup and full_path. Storing the same text twice gives the same hash and changes
 * nothing. Two different texts whose hashes collide leave only the later one. full_path also
 * checks that a stored file path stays inside its storage directory.
 */
#include "vorantel/HashedStringRegistry.h"

#include <mutex>
#include <new>

#include "vorantel/Log.h"
#include "vorantel/State.h"
#include "vorantel/platform/LocalPath.h"

namespace vorantel {

HashedStringRegistry& HashedStringRegistry::instance() {
  static HashedStringRegistry registry;
  return registry;
}

std::uint64_t HashedStringRegistry::store(Kind kind, const std::string& text) {
  // Hashing happens before the lock so the critical section holds only the map insertion.
  const std::uint64_t hash = fnv1a_hash(text);
  std::unique_lock lock(lock_);
  maps_[static_cast<int>(kind)][hash] = text;
  return hash;
}

std::pair<std::uint64_t, std::uint64_t> HashedStringRegistry::store_id_and_path(const std::string& id,
                                                                                const std::string& path) {
  const std::uint64_t id_hash = fnv1a_hash(id);
  const std::uint64_t path_hash = fnv1a_hash(path);
  // Both entries go in under one lock, so a reader never sees the id without its path.
  std::unique_lock lock(lock_);
  maps_[static_cast<int>(Kind::profile_id)][id_hash] = id;
  maps_[static_cast<int>(Kind::file_path)][path_hash] = path;
  return {id_hash, path_hash};
}

// Unknown hashes (the unset value included) read as the empty text; nothing is inserted for them.
std::string HashedStringRegistry::find_locked(Kind kind, std::uint64_t hash) const {
  const auto& map = maps_[static_cast<int>(kind)];
  const auto found = map.find(hash);
  return found == map.end() ? std::string() : found->second;
}

std::string HashedStringRegistry::lookup(Kind kind, std::uint64_t hash) {
  std::unique_lock lock(lock_);
  // A failed string copy gives the empty text, the same as an unknown hash.
  try {
    return find_locked(kind, hash);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::string HashedStringRegistry::full_path(std::uint64_t storage_dir_hash, std::uint64_t path_hash) {
  // One lock spans both finds, so directory and path come from the same moment.
  std::unique_lock lock(lock_);
  std::string directory = find_locked(Kind::storage_dir, storage_dir_hash);
  const std::string path = find_locked(Kind::file_path, path_hash);
  // Without a registered storage directory the path is returned as stored, unchecked.
  if (directory.empty()) return path;
  // The path comes from a profile database written outside the plug-in: it must stay inside
  // the storage directory, otherwise the profile's file counts as missing.
  const auto joined = platform::join_local_path(directory, path);
  if (!joined) {
    // For example, directory "/data" with path "../x" is refused and gives the empty text.
    log::warning(true, "Profile path leaves its storage directory: %s", path.c_str());
    return {};
  }
  return *joined;
}

void State::CLutFile::set_id_and_path(const std::string& id, const std::string& path) {
  // std::tie unpacks the returned pair into both hash members at once.
  std::tie(id_hash, path_hash) = HashedStringRegistry::instance().store_id_and_path(id, path);
}

void State::CLutFile::set_cache_dir(const std::string& directory) {
  cache_dir_hash = HashedStringRegistry::instance().store(HashedStringRegistry::Kind::cache_dir, directory);
}

void State::CLutFile::set_storage_dir(const std::string& directory) {
  storage_dir_hash = HashedStringRegistry::instance().store(HashedStringRegistry::Kind::storage_dir, directory);
}

std::string State::CLutFile::get_id() const {
  return HashedStringRegistry::instance().lookup(HashedStringRegistry::Kind::profile_id, id_hash);
}

std::string State::CLutFile::get_cache_dir() const {
  return HashedStringRegistry::instance().lookup(HashedStringRegistry::Kind::cache_dir, cache_dir_hash);
}

std::string State::CLutFile::get_path() const {
  return HashedStringRegistry::instance().full_path(storage_dir_hash, path_hash);
}

}  // namespace vorantel
