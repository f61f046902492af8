#pragma once

#include <cstdint>
#include <string>

namespace vorantel::platform {

// What a cached GPU profile was made from: the cache returns a stored profile only for the same
// request, since different requests can share a cache key. Profiles are shared by the queues of
// one device context (vorantel::cache_context of the requesting queue).
struct ProfileRequest {
  std::uint64_t context = 0;
  std::string path;
  std::string space_id;
  std::int32_t space_type = 0;
  int type = 0;
  friend bool operator==(const ProfileRequest&, const ProfileRequest&) = default;
};

}  // namespace vorantel::platform
