// A module that carries the back end, as a plug-in does; loaded by embedded_test.cpp.
#include <cstddef>
#include <cstring>
#include <string>

#include "vorantel/gpu/Texture.h"
#include "vorantel/opencl/Program.h"
#include "vorantel/opencl/clHelper.h"

extern "C" __attribute__((visibility("default"))) size_t embedded_program_probe(int* lookup_kind,
                                                                                size_t* looked_up_size) {
  size_t size = 0;
  int kind = -1;
  const char* text = vorantel::opencl::find_embedded_source(vorantel::opencl::kKernelLibraryName, &size, &kind);
  *lookup_kind = text != nullptr ? -1 : kind;
  *looked_up_size = text != nullptr ? size : 0;
  std::string program;
  vorantel::opencl::get_kernel_library_source(program);
  return program.size();
}

// Gives one image back to the module's memory pool, as a render's textures go, on a queue of a new
// context; hands the caller a reference on that context (null without a device).
extern "C" __attribute__((visibility("default"))) cl_context embedded_pool_probe() {
  const auto devices = clHelper::getAllDevices();
  if (devices.empty()) return nullptr;
  cl_device_id device = devices.front()->clDeviceID;
  cl_int status = CL_SUCCESS;
  cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  if (status != CL_SUCCESS) return nullptr;
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
  if (status == CL_SUCCESS) {
    vorantel::TextureHolder::Make(queue, vorantel::TextureDesc::float_rgba(16, 16, 1));
    clFinish(queue);
    clReleaseCommandQueue(queue);
  }
  return context;
}
