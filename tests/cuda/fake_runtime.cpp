// Stand-ins for the CUDA runtime calls of the texture and copy roads, for a test bundle linked with
// --wrap for each of them: arrays live in host memory and copies really copy (any "device" address is
// host memory here), so that a frame goes through the back end without a device. Each copy and
// synchronisation is recorded with its kind and stream; kernels are not run (the driver stand-in
// records launches only).
#include "fake_driver.h"

#include <cstring>
#include <vector>

namespace {

struct FakeArray {
  std::size_t row_bytes = 0;
  std::vector<std::byte> bytes;
};

FakeArray* array_of(cudaArray_const_t array) { return reinterpret_cast<FakeArray*>(const_cast<cudaArray_t>(array)); }

unsigned long long next_object = 0x100;

void record(const char* name, cudaMemcpyKind kind, cudaStream_t stream) {
  fake_driver::state().runtime_calls.push_back({name, kind, stream});
}

}  // namespace

extern "C" {

cudaError_t __wrap_cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, size_t width,
                                   size_t height, unsigned int) {
  int& until_failure = fake_driver::state().arrays_until_failure;
  if (until_failure == 0) return cudaErrorMemoryAllocation;
  if (until_failure > 0) --until_failure;
  auto* made = new FakeArray;
  made->row_bytes = width * static_cast<std::size_t>(desc->x + desc->y + desc->z + desc->w) / 8;
  made->bytes.resize(made->row_bytes * (height == 0 ? 1 : height));
  *array = reinterpret_cast<cudaArray_t>(made);
  ++fake_driver::state().live_arrays;
  return cudaSuccess;
}

cudaError_t __wrap_cudaFreeArray(cudaArray_t array) {
  delete array_of(array);
  --fake_driver::state().live_arrays;
  return cudaSuccess;
}

cudaError_t __wrap_cudaCreateSurfaceObject(cudaSurfaceObject_t* surface, const cudaResourceDesc*) {
  *surface = ++next_object;
  return cudaSuccess;
}

cudaError_t __wrap_cudaCreateTextureObject(cudaTextureObject_t* texture, const cudaResourceDesc*,
                                           const cudaTextureDesc*, const cudaResourceViewDesc*) {
  *texture = ++next_object;
  return cudaSuccess;
}

cudaError_t __wrap_cudaMemcpy2DToArrayAsync(cudaArray_t dst, size_t w_offset, size_t h_offset, const void* src,
                                            size_t spitch, size_t width, size_t height, cudaMemcpyKind kind,
                                            cudaStream_t stream) {
  record("copy to array", kind, stream);
  FakeArray* array = array_of(dst);
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(array->bytes.data() + (h_offset + y) * array->row_bytes + w_offset,
                static_cast<const std::byte*>(src) + y * spitch, width);
  }
  return cudaSuccess;
}

cudaError_t __wrap_cudaMemcpy2DFromArrayAsync(void* dst, size_t dpitch, cudaArray_const_t src, size_t w_offset,
                                              size_t h_offset, size_t width, size_t height, cudaMemcpyKind kind,
                                              cudaStream_t stream) {
  record("copy from array", kind, stream);
  if (fake_driver::state().copy_from_array_result != cudaSuccess) return fake_driver::state().copy_from_array_result;
  const FakeArray* array = array_of(src);
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(static_cast<std::byte*>(dst) + y * dpitch,
                array->bytes.data() + (h_offset + y) * array->row_bytes + w_offset, width);
  }
  return cudaSuccess;
}

cudaError_t __wrap_cudaStreamSynchronize(cudaStream_t stream) {
  record("synchronize", cudaMemcpyDefault, stream);
  return cudaSuccess;
}

}  // extern "C"
