// Linear device memory on a stream's device.
#pragma once

#include <cuda.h>

#include "vorantel/cuda/Context.h"
#include "vorantel/gpu/Memory.h"

namespace vorantel::cuda {

class MemoryHolder final : public vorantel::MemoryHolder, public Context {
 public:
  // A new owned buffer, filled from host memory at host_data when not null (queued on the
  // stream). Length 0 throws "Device memory could not be allocated with size: 0"; a failed
  // allocation or copy throws in the checker's form, freeing what was allocated.
  MemoryHolder(const void* command_queue, const void* host_data, std::size_t length);
  // Wraps a device pointer without owning it; the length runs from the pointer to the end of
  // the allocation that holds it.
  MemoryHolder(const void* command_queue, void* device_pointer);
  ~MemoryHolder() override;

  std::size_t get_length() const override { return length_; }
  void* get_memory() override { return reinterpret_cast<void*>(memobj_); }
  const void* get_memory() const override { return reinterpret_cast<const void*>(memobj_); }
  void* get_pointer() override { return memobj_ != 0 ? &memobj_ : nullptr; }
  const void* get_pointer() const override { return memobj_ != 0 ? &memobj_ : nullptr; }
  // Copies get_length() bytes and waits for them: 503 without a buffer or with a short target,
  // 400 with the CUDA error's text when the copy fails.
  Error get_bytes(void* buffer, std::size_t length) const override;
  Error get_bytes(std::vector<std::uint8_t>& buffer) const override;

  bool owns_memory() const noexcept { return owns_memory_; }

 private:
  CUdeviceptr memobj_ = 0;
  std::size_t length_ = 0;
  bool owns_memory_ = false;
};

}  // namespace vorantel::cuda
