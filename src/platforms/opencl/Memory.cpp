/*
 * Wraps an OpenCL buffer used through one command queue, either made here or adopted from the
 * caller. A made buffer is taken from MemoryPool when one with the same key exists, or created
 * with clCreateBuffer, and on destruction it goes back to the pool rather than being released. An
 * adopted buffer is checked to be a buffer and sized by a query. get_bytes reads the whole buffer
 * back with a blocking read.
 */
#include "vorantel/opencl/Memory.h"

#include <stdexcept>

#include "vorantel/opencl/MemoryPool.h"

namespace vorantel::opencl {

MemoryHolder::MemoryHolder(cl_command_queue queue, const void* data, std::size_t length)
    : Context(queue), length_(length) {
  if (length == 0) {
    throw std::runtime_error("Device memory could not be allocated with size: 0");
  }
  // Pooled objects match only on the same context, device, length and read-write flags, so a taken
  // object is exactly length bytes.
  pool_key_ = {context_, device_id_, CL_MEM_OBJECT_BUFFER, 0, length, 0, 0, CL_MEM_READ_WRITE};
  cl_int status = CL_SUCCESS;
  // Host data of at most small_host_data bytes skips the pool, and creation with the copy flag
  // does that copy in one call.
  if (data == nullptr || length > small_host_data) memobj_ = MemoryPool::shared().take(command_queue_, pool_key_);
  if (memobj_ != nullptr && data != nullptr) {
    // Blocking, as the copy at creation would be: the data is in place on return.
    status = clEnqueueWriteBuffer(command_queue_, memobj_, CL_TRUE, 0, length, data, 0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
      // A pooled object that could not be written is released, not pooled again, and a new buffer
      // is created below.
      clReleaseMemObject(memobj_);
      memobj_ = nullptr;
    }
  }
  if (memobj_ == nullptr) {
    // Without host data, the new buffer's contents are not set.
    const cl_mem_flags flags = data != nullptr ? CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR : CL_MEM_READ_WRITE;
    memobj_ = create_with_retry(
        [&](cl_int& result) { return clCreateBuffer(context_, flags, length, const_cast<void*>(data), &result); },
        status);
  }
  if (memobj_ == nullptr) {
    throw std::runtime_error("Device memory could not be allocated with size: " + std::to_string(length));
  }
  // Only buffers made by this constructor are marked owned, and only those reach the pool in the
  // destructor.
  is_owner_ = true;
}

// No retain is taken here and is_owner_ is not set, so the destructor leaves the caller's buffer
// alone.
MemoryHolder::MemoryHolder(cl_command_queue queue, cl_mem buffer) : Context(queue), memobj_(buffer) {
  cl_mem_object_type type = 0;
  if (clGetMemObjectInfo(buffer, CL_MEM_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS) {
    memobj_ = nullptr;
    throw std::runtime_error("Device memory could not bind with device handler object");
  }
  if (type != CL_MEM_OBJECT_BUFFER) {
    memobj_ = nullptr;
    throw std::runtime_error("Device memory is not a memory object");
  }
  if (clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof(length_), &length_, nullptr) != CL_SUCCESS) {
    memobj_ = nullptr;
    throw std::runtime_error("Device memory could not get memory size");
  }
}

MemoryHolder::~MemoryHolder() {
  // An owned buffer is kept for the next one of its length, after the work enqueued on it so far.
  if (memobj_ != nullptr && is_owner_) MemoryPool::shared().give(command_queue_, pool_key_, memobj_, length_);
}

Error MemoryHolder::get_bytes(void* buffer, std::size_t length) const {
  if (memobj_ == nullptr) {
    return Error(make_error_code(ErrorCode::buffer_unavailable), "Memory object is null");
  }
  // The destination must hold the whole buffer. A larger one is accepted, and only get_length()
  // bytes are written.
  if (get_length() > length) {
    return Error(make_error_code(ErrorCode::buffer_unavailable), "Buffer length not enough to copy memory object");
  }
  if (clEnqueueReadBuffer(command_queue_, memobj_, CL_TRUE, 0, get_length(), buffer, 0, nullptr, nullptr) !=
      CL_SUCCESS) {
    return Error(make_error_code(ErrorCode::operation_failed), "Memory could not be read");
  }
  return Error(make_error_code(ErrorCode::ok), "");
}

Error MemoryHolder::get_bytes(std::vector<std::uint8_t>& buffer) const {
  // Sized to the buffer first, so the length check in the other overload always passes.
  buffer.resize(get_length());
  return get_bytes(buffer.data(), get_length());
}

}  // namespace vorantel::opencl

namespace vorantel::impl {

// mem_flags is ignored: every buffer made here is read-write.
std::shared_ptr<vorantel::MemoryHolder> make_memory_holder(const void* command_queue, const void* buffer,
                                                           std::size_t length, std::uint32_t /*mem_flags*/) {
  return std::make_shared<opencl::MemoryHolder>(static_cast<cl_command_queue>(const_cast<void*>(command_queue)),
                                                buffer, length);
}

std::shared_ptr<vorantel::MemoryHolder> make_memory_holder(const void* command_queue, void* device_memory) {
  return std::make_shared<opencl::MemoryHolder>(static_cast<cl_command_queue>(const_cast<void*>(command_queue)),
                                                static_cast<cl_mem>(device_memory));
}

}  // namespace vorantel::impl
