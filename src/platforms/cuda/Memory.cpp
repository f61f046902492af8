/*
 * Wraps one block of CUDA device memory tied to a command queue and its context. Each device call
 * runs inside a ContextScope that is closed with finish(). The holder either allocates the block
 * itself, optionally filling it from the host, or adopts a pointer it was given. It frees the
 * block only when it allocated it. get_bytes copies the whole block back to the host and waits for
 * the queue, and the impl factories build holders behind the generic interface.
 */
#include "vorantel/cuda/Memory.h"

#include <cuda_runtime_api.h>

#include <stdexcept>

namespace vorantel::cuda {

MemoryHolder::MemoryHolder(const void* command_queue, const void* host_data, std::size_t length)
    : Context(command_queue), length_(length) {
  // A zero length is rejected before any CUDA call is made, so a holder always has at least one
  // byte.
  if (length == 0) {
    throw std::runtime_error("Device memory could not be allocated with size: " + std::to_string(length));
  }
  ContextScope scope(*this);
  owns_memory_ = true;
  VORANTEL_CUDA_CHECK(cudaMalloc((void**)&memobj_, length_));
  if (host_data != nullptr) {
    const void* p = host_data;
    try {
      // If the upload fails, the block just allocated is freed and memobj_ is zeroed before
      // rethrowing, so nothing leaks.
      VORANTEL_CUDA_CHECK(cudaMemcpyAsync((void*)memobj_, p, length, cudaMemcpyHostToDevice, get_command_queue()));
    } catch (...) {
      (void)cudaFree(reinterpret_cast<void*>(memobj_));
      memobj_ = 0;
      throw;
    }
  }
  scope.finish();
}

// Adopts memory allocated elsewhere. Only the allocating constructor sets owns_memory_, so the
// destructor frees only blocks that were allocated here.
MemoryHolder::MemoryHolder(const void* command_queue, void* device_pointer)
    : Context(command_queue), memobj_(reinterpret_cast<CUdeviceptr>(device_pointer)) {
  ContextScope scope(*this);
  CUdeviceptr pbase = 0;
  std::size_t allocation = 0;
  check_call(cuMemGetAddressRange(&pbase, &allocation, memobj_), "cuMemGetAddressRange (&pbase, &length_, memobj_ )",
             __FILE__, __LINE__);
  // What is reachable from the pointer, not the whole allocation in front of it.
  length_ = allocation - static_cast<std::size_t>(memobj_ - pbase);
  scope.finish();
}

MemoryHolder::~MemoryHolder() {
  if (!owns_memory_ || memobj_ == 0) return;
  try {
    ContextScope scope(*this);
    (void)cudaFree(reinterpret_cast<void*>(memobj_));
    scope.finish();
  } catch (...) {
    // Freeing never reports.
  }
}

Error MemoryHolder::get_bytes(void* buffer, std::size_t length) const {
  if (memobj_ == 0) return Error(make_error_code(ErrorCode::buffer_unavailable), "Memory object is null");
  // The buffer must hold the whole block. Exactly get_length() bytes are copied, never a partial
  // read.
  if (length < get_length()) {
    return Error(make_error_code(ErrorCode::buffer_unavailable), "Buffer length not enough to copy memory object");
  }
  try {
    ContextScope scope(*this);
    VORANTEL_CUDA_CHECK(cudaMemcpyAsync(buffer, (const void*)memobj_, get_length(), cudaMemcpyDeviceToHost,
                                        get_command_queue()));
    // The caller reads the buffer as soon as this returns.
    VORANTEL_CUDA_CHECK(cudaStreamSynchronize(get_command_queue()));
    scope.finish();
  } catch (const std::runtime_error& e) {
    // CUDA failures reported by the check macro as runtime_error become operation_failed instead
    // of escaping the call.
    return Error(make_error_code(ErrorCode::operation_failed), e.what());
  }
  return Error(make_error_code(ErrorCode::ok), "");
}

Error MemoryHolder::get_bytes(std::vector<std::uint8_t>& buffer) const {
  // The vector is sized to the block first, so the pointer overload's length check always passes.
  buffer.resize(get_length());
  return get_bytes(buffer.data(), get_length());
}

}  // namespace vorantel::cuda

namespace vorantel::impl {

// The flags are accepted for the shared interface but not used by this back end.
std::shared_ptr<MemoryHolder> make_memory_holder(const void* command_queue, const void* buffer, std::size_t length,
                                                 std::uint32_t /*mem_flags*/) {
  return std::make_shared<cuda::MemoryHolder>(command_queue, buffer, length);
}

std::shared_ptr<MemoryHolder> make_memory_holder(const void* command_queue, void* device_memory) {
  return std::make_shared<cuda::MemoryHolder>(command_queue, device_memory);
}

}  // namespace vorantel::impl
