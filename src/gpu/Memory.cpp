/*
 * Thin front for device memory buffers, built either from host bytes with flags or around existing
 * device memory. The work is done by the impl layer.
 */
#include "vorantel/gpu/Memory.h"

namespace vorantel {

// The vector is resized to the buffer's full length before the copy, so it ends up exactly that
// size, with earlier contents dropped.
Error MemoryHolder::get_bytes(std::vector<std::uint8_t>& buffer) const {
  buffer.resize(get_length());
  return get_bytes(buffer.data(), buffer.size());
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, const void* buffer, std::size_t length,
                                                 std::uint32_t mem_flags) {
  return impl::make_memory_holder(command_queue, buffer, length, mem_flags);
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, void* device_memory) {
  return impl::make_memory_holder(command_queue, device_memory);
}

void release_idle_device_memory() { impl::release_idle_device_memory(); }

}  // namespace vorantel
