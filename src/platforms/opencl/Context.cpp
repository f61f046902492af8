/*
 * Wraps an existing OpenCL command queue, reading its device and context from the queue itself. It
 * also supplies the factory through which the shared code makes OpenCL commands.
 */
#include "vorantel/opencl/Context.h"

#include <stdexcept>

namespace vorantel::opencl {

Context::Context(cl_command_queue queue) : command_queue_(queue) {
  // If either query fails, last_status_ keeps the failing status and the constructor throws, so no
  // Context is left half-built.
  last_status_ = clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device_id_), &device_id_, nullptr);
  if (last_status_ != CL_SUCCESS) {
    throw std::runtime_error("Unable to get OpenCL the device");
  }
  last_status_ = clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context_), &context_, nullptr);
  if (last_status_ != CL_SUCCESS) {
    throw std::runtime_error("Unable to get OpenCL context");
  }
}

Command::Command(cl_command_queue queue, bool wait_until_completed)
    : impl::Command(wait_until_completed), Context(queue) {}

}  // namespace vorantel::opencl

namespace vorantel::impl {

std::shared_ptr<Command> Command::Make(const void* command_queue, bool wait_until_completed) {
  // The shared interface passes the queue as an opaque const pointer, so it is cast back to the
  // queue handle here.
  return std::make_shared<opencl::Command>(static_cast<cl_command_queue>(const_cast<void*>(command_queue)),
                                           wait_until_completed);
}

}  // namespace vorantel::impl
