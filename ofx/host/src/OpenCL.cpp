// The OpenCL road: the host's own context and in-order command queue; images as buffers.

#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

// Releases only the queue and context; the platform and device ids need no release.
OpenCLRuntime::~OpenCLRuntime() {
  if (queue) clReleaseCommandQueue(static_cast<cl_command_queue>(queue));
  if (context) clReleaseContext(static_cast<cl_context>(context));
}

namespace {
// Tries every platform for a GPU first, then every platform for any device. The first device that
// yields both a context and a queue wins, and a context whose queue fails is released before
// moving on.
std::unique_ptr<OpenCLRuntime> makeOpenCLRuntime(std::string& error) {
  cl_uint platformCount = 0;
  // A failing count call and a count of 0 are both reported as no platform.
  if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) {
    error = "no OpenCL platform";
    return nullptr;
  }
  std::vector<cl_platform_id> platforms(platformCount);
  clGetPlatformIDs(platformCount, platforms.data(), nullptr);
  // A GPU when there is one, else any device.
  for (cl_device_type type : {static_cast<cl_device_type>(CL_DEVICE_TYPE_GPU),
                              static_cast<cl_device_type>(CL_DEVICE_TYPE_ALL)}) {
    for (cl_platform_id platform : platforms) {
      cl_device_id device = nullptr;
      cl_uint n = 0;
      // Asks for at most one device, so a platform with several devices of the type offers only
      // its first.
      if (clGetDeviceIDs(platform, type, 1, &device, &n) != CL_SUCCESS || n == 0) continue;
      cl_int err = CL_SUCCESS;
      cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform), 0};
      cl_context context = clCreateContext(props, 1, &device, nullptr, nullptr, &err);
      if (err != CL_SUCCESS) continue;
      // Null properties give a default in-order queue, so commands on it run in the order they are
      // enqueued.
      cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, nullptr, &err);
      if (err != CL_SUCCESS) {
        clReleaseContext(context);
        continue;
      }
      auto rt = std::make_unique<OpenCLRuntime>();
      rt->platform = platform;
      rt->device = device;
      rt->context = context;
      rt->queue = queue;
      // The name buffer is zeroed and filled with one byte to spare, so the text stays terminated
      // even when the driver fills the whole size given.
      char name[256] = {};
      clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr);
      rt->deviceName = name;
      return rt;
    }
  }
  error = "no usable OpenCL device";
  return nullptr;
}
}  // namespace

void startOpenCLDriver() {
  // The static initialiser runs the lambda once per process, and concurrent first callers wait for
  // it to finish, so these first driver calls are never made from two host threads at once.
  static const bool started = [] {
    cl_uint platformCount = 0;
    if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) return false;
    std::vector<cl_platform_id> platforms(platformCount);
    clGetPlatformIDs(platformCount, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
      cl_uint deviceCount = 0;
      // Only the count is asked for and its result is ignored: the call is made so the driver
      // enumerates devices now.
      clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount);
    }
    return true;
  }();
  (void)started;
}

OpenCLRuntime* openclRuntime(std::string& error) {
  static std::string failure;
  // Built on the first call by the same once-only static initialisation. A failed attempt is kept
  // too, so every later call returns null with the same failure text and never tries again.
  static OpenCLRuntime* runtime = makeOpenCLRuntime(failure).release();  // deliberately never released
  error = failure;
  return runtime;
}

// The write blocks (CL_TRUE), so the caller may free data as soon as this returns; on a failed
// upload the new buffer is released and *buffer is left as it was.
std::string clCreateFilledBuffer(OpenCLRuntime& cl, const void* data, std::size_t bytes, void** buffer) {
  cl_int err = CL_SUCCESS;
  cl_mem mem = clCreateBuffer(static_cast<cl_context>(cl.context), CL_MEM_READ_WRITE, bytes, nullptr, &err);
  if (err != CL_SUCCESS) {
    return "cannot create an OpenCL buffer of " + std::to_string(bytes) + " bytes (" + std::to_string(err) + ")";
  }
  err = clEnqueueWriteBuffer(static_cast<cl_command_queue>(cl.queue), mem, CL_TRUE, 0, bytes, data, 0, nullptr,
                             nullptr);
  if (err != CL_SUCCESS) {
    clReleaseMemObject(mem);
    return "cannot upload an OpenCL buffer (" + std::to_string(err) + ")";
  }
  *buffer = mem;
  return {};
}

std::string clReadBuffer(OpenCLRuntime& cl, void* buffer, void* data, std::size_t bytes) {
  auto queue = static_cast<cl_command_queue>(cl.queue);
  // clFinish waits for every command queued so far, including a plug-in's kernels on this shared
  // queue, before the blocking read copies the output.
  cl_int err = clFinish(queue);
  if (err == CL_SUCCESS) {
    err = clEnqueueReadBuffer(queue, static_cast<cl_mem>(buffer), CL_TRUE, 0, bytes, data, 0, nullptr, nullptr);
  }
  return err == CL_SUCCESS ? std::string() : "cannot read the OpenCL output buffer (" + std::to_string(err) + ")";
}

// A null buffer is ignored.
void clReleaseBufferObject(void* buffer) {
  if (buffer) clReleaseMemObject(static_cast<cl_mem>(buffer));
}

}  // namespace vorantel::ofxhost::detail
