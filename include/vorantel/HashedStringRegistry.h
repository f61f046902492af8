#pragma once

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vorantel {

// 64-bit FNV-1a of the text's bytes; the profile storages key profile ids the same way.
constexpr std::uint64_t fnv1a_hash(std::string_view text) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Process-wide store from hash back to text for the profile references of the State, so the
// State stays a fixed-size value while each text is kept once. Entries are never removed.
// Every operation holds the one lock exclusively for its whole run.
class HashedStringRegistry {
 public:
  enum class Kind { profile_id, file_path, cache_dir, storage_dir };

  static HashedStringRegistry& instance();

  // Stores the text under its hash (replacing what was there) and returns the hash.
  std::uint64_t store(Kind kind, const std::string& text);
  // Stores an id and a file path in one locked step; returns their hashes.
  std::pair<std::uint64_t, std::uint64_t> store_id_and_path(const std::string& id, const std::string& path);
  // The text stored under the hash; empty when there is none.
  std::string lookup(Kind kind, std::uint64_t hash);
  // The storage directory followed directly by the file path, or the path alone.
  std::string full_path(std::uint64_t storage_dir_hash, std::uint64_t path_hash);

 private:
  HashedStringRegistry() = default;

  std::string find_locked(Kind kind, std::uint64_t hash) const;

  std::shared_mutex lock_;
  std::map<std::uint64_t, std::string> maps_[4];
};

}  // namespace vorantel
