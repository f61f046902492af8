#pragma once

// What the film and camera profile caches share: the cache key of a request, the request itself
// (a hit needs the same request, not only the same key), and the making of one 3D LUT from an
// encoded square LUT image.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorantel/Error.h"
#include "vorantel/Expected"
#include "vorantel/StreamSpace.h"
#include "vorantel/platform/ProfileRequest.h"

namespace vorantel {

class CLutTransform;

namespace profile_lut {

// What a profile is made from: the device context of the queue (vorantel::cache_context: profiles
// are shared by every queue of a context, so a host that hands over a new queue per render still
// finds them), the path, the stream space's id and type, and the type.
platform::ProfileRequest make_request(const void* command_queue, const std::string& path, const StreamSpace& options, int type);

// context x 10 + type + FNV-1a(path) + FNV-1a(space id) + space type x 100000, wrapping at 64 bits.
// Different requests can sum to one key.
std::uint64_t cache_key(const platform::ProfileRequest& request);

// True for a failure that says nothing of the LUT file: the system was out of descriptors or memory.
bool is_transient(const Error& error);

// Loads an encoded square LUT image and converts it into a 3D LUT on the queue. The image must
// be c^3 x c^3 pixels with 2 <= c <= 11 (up to 1331x1331, a 121-point LUT; checked on its header
// before anything is decoded) and hold finite samples; otherwise 300. Loader errors are returned as the loader gives them; GPU
// failures throw. options must outlive the LUT (the conversion keeps a reference).
expected<std::shared_ptr<CLutTransform>> make_3d_lut(const void* command_queue, const std::vector<std::uint8_t>& image,
                                                     const StreamSpace& options, int type);

}  // namespace profile_lut

}  // namespace vorantel
