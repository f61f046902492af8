#pragma once

// GPU buffers: the abstract linear buffer and its factories.
//
// Back-end contract. Each back end derives its buffer from vorantel::MemoryHolder, implements the
// pure virtual operations, and defines
//
//   std::shared_ptr<vorantel::MemoryHolder>
//   vorantel::impl::make_memory_holder(const void* command_queue, const void* buffer,
//                                      std::size_t length, std::uint32_t mem_flags);
//     a new owned device buffer of length bytes, filled from host memory at buffer when not null;
//     length 0 or a failed allocation throws std::runtime_error
//     "Device memory could not be allocated with size: <length>". The flags are not used.
//
//   std::shared_ptr<vorantel::MemoryHolder>
//   vorantel::impl::make_memory_holder(const void* command_queue, void* device_memory);
//     wraps an existing device buffer of the back end (e.g. a cl_mem the host supplies) without
//     copying or owning it; the length comes from the device.
//
//   void vorantel::impl::release_idle_device_memory();
//     gives the device memory the back end keeps for reuse between renders back to the device
//     now; a back end that keeps none does nothing.
//
// MemoryHolder::Make forwards to these unchanged and catches nothing.

#include "vorantel/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vorantel {

class MemoryHolder : public std::enable_shared_from_this<MemoryHolder> {
 public:
  MemoryHolder() = default;
  MemoryHolder(const MemoryHolder&) = delete;
  MemoryHolder& operator=(const MemoryHolder&) = delete;

  // Buffer length in bytes.
  virtual std::size_t get_length() const = 0;
  // The native buffer handle (OpenCL: the cl_mem; CUDA: the device pointer).
  virtual void* get_memory() = 0;
  virtual const void* get_memory() const = 0;
  // Address of the native handle, what kernel argument lists take; null without a buffer.
  virtual void* get_pointer() = 0;
  virtual const void* get_pointer() const = 0;
  // Copies get_length() bytes to host memory: 503 "Memory object is null" without a buffer,
  // 503 "Buffer length not enough to copy memory object" when length < get_length().
  virtual Error get_bytes(void* buffer, std::size_t length) const = 0;
  // Resizes the vector to get_length() bytes, then copies into it.
  virtual Error get_bytes(std::vector<std::uint8_t>& buffer) const;
  // Frees the device buffer only when the holder allocated it.
  virtual ~MemoryHolder() = default;

  // A new device buffer of length bytes, filled from host memory at buffer when not null.
  // Callers pass mem_flags 1 (the channel buffers 8); no back end acts on them.
  static std::shared_ptr<MemoryHolder> Make(const void* command_queue, const void* buffer, std::size_t length,
                                            std::uint32_t mem_flags);
  // Wraps an existing device buffer of the same back end; the holder does not free it.
  static std::shared_ptr<MemoryHolder> Make(const void* command_queue, void* device_memory);
};

// Gives the device memory the back end keeps for reuse between renders back to the device now (the
// plug-in calls it when its last instance goes).
void release_idle_device_memory();

namespace impl {

// Defined by the back end (see the top of this file).
std::shared_ptr<MemoryHolder> make_memory_holder(const void* command_queue, const void* buffer, std::size_t length,
                                                 std::uint32_t mem_flags);
std::shared_ptr<MemoryHolder> make_memory_holder(const void* command_queue, void* device_memory);
void release_idle_device_memory();

}  // namespace impl

}  // namespace vorantel
