#pragma once

#include <cstdint>
#include <string_view>

namespace vorantel::platform {

// 64-bit FNV-1a of the text's bytes: the key under which the storages find a profile id
// and the hashed-string registry keeps its strings.
constexpr std::uint64_t profile_hash(std::string_view text) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace vorantel::platform
