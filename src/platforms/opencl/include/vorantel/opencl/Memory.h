// Linear device buffers as OpenCL buffers.
#pragma once

#include "vorantel/gpu/Memory.h"
#include "vorantel/opencl/Context.h"
#include "vorantel/opencl/MemoryPool.h"

namespace vorantel::opencl {

class MemoryHolder final : public vorantel::MemoryHolder, public Context {
 public:
  // A new read-write buffer, filled from data when not null. Throws std::runtime_error
  // "Device memory could not be allocated with size: <length>".
  MemoryHolder(cl_command_queue queue, const void* data, std::size_t length);
  // An owned buffer goes back to the memory pool.
  // Wraps an existing buffer without owning it; throws std::runtime_error when it is no buffer.
  MemoryHolder(cl_command_queue queue, cl_mem buffer);
  ~MemoryHolder() override;

  std::size_t get_length() const override { return length_; }
  void* get_memory() override { return memobj_; }
  const void* get_memory() const override { return memobj_; }
  void* get_pointer() override { return memobj_ != nullptr ? &memobj_ : nullptr; }
  const void* get_pointer() const override { return memobj_ != nullptr ? &memobj_ : nullptr; }
  Error get_bytes(void* buffer, std::size_t length) const override;
  Error get_bytes(std::vector<std::uint8_t>& buffer) const override;

  bool is_owner() const noexcept { return is_owner_; }

 private:
  QueueReference queue_reference_{command_queue_};
  cl_mem memobj_ = nullptr;
  std::size_t length_ = 0;
  bool is_owner_ = false;
  PoolKey pool_key_;
};

}  // namespace vorantel::opencl
