// The OpenCL record of a command queue someone else owns: the queue, its device and context.
#pragma once

#include "vorantel/gpu/Command.h"
#include "vorantel/opencl/OpenCLApi.h"

namespace vorantel::opencl {

// Retains and releases nothing: the queue, and through it the device and context, outlive every
// object made on it.
class Context {
 public:
  // Throws std::runtime_error when the queue's device or context cannot be queried.
  explicit Context(cl_command_queue queue);

  cl_command_queue get_command_queue() const noexcept { return command_queue_; }
  cl_device_id get_device_id() const noexcept { return device_id_; }
  cl_context get_context() const noexcept { return context_; }

 protected:
  cl_command_queue command_queue_ = nullptr;
  cl_device_id device_id_ = nullptr;
  cl_context context_ = nullptr;
  cl_int last_status_ = CL_SUCCESS;
};

// The OpenCL half of a command: the queue's context and the common wait flag.
class Command final : public impl::Command, public Context {
 public:
  Command(cl_command_queue queue, bool wait_until_completed);

  const void* get_command_queue() const override { return command_queue_; }
  std::uint64_t get_context_id() const override { return reinterpret_cast<std::uintptr_t>(context_); }
};

}  // namespace vorantel::opencl
