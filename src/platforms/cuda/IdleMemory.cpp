#include "vorantel/gpu/Memory.h"

namespace vorantel::impl {

// The CUDA back end keeps no device memory for reuse between renders: each buffer and texture is
// freed with its holder.
void release_idle_device_memory() {}

}  // namespace vorantel::impl
