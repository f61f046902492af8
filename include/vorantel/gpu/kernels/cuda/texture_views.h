#ifndef VORANTEL_GPU_KERNELS_CUDA_TEXTURE_VIEWS_H
#define VORANTEL_GPU_KERNELS_CUDA_TEXTURE_VIEWS_H

// What a CUDA kernel sees of a texture argument.
//
// The argument encoder passes the address of the host's texture1d/2d/3d object, so the launch copies
// the object's leading bytes into the kernel parameter. CUDA forbids kernel parameters of classes with
// virtual functions, hence these plain mirrors: a slot for the host's virtual-table pointer (never
// used on the device), then the very field records the host classes inherit, so the two layouts are
// the same by construction. Shared by g++ (host) and nvcc.

#include <cstddef>
#include <surface_types.h>
#include <texture_types.h>

namespace vorantel {
namespace nvcc {

struct texture1d_fields {
  cudaTextureObject_t texture_ = 0;
  cudaSurfaceObject_t surface_ = 0;
  std::size_t width_ = 0;
  bool normalized_coords_ = true;
};

struct texture2d_fields {
  cudaTextureObject_t texture_normalized_ = 0;
  cudaSurfaceObject_t surface_ = 0;
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  bool normalized_coords_ = true;
  bool is_half_ = false;       // 16-bit channels holding half-float bit patterns, point sampled
  std::size_t element_size_ = 16;
};

struct texture3d_fields {
  cudaTextureObject_t texture_ = 0;
  cudaSurfaceObject_t surface_ = 0;
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  std::size_t depth_ = 0;
  bool normalized_coords_ = true;
};

struct texture1d_view {
  const void* vtable_;
  texture1d_fields data;
};

struct texture2d_view {
  const void* vtable_;
  texture2d_fields data;
};

struct texture3d_view {
  const void* vtable_;
  texture3d_fields data;
};

static_assert(offsetof(texture1d_view, data) == sizeof(void*));
static_assert(offsetof(texture2d_view, data) == sizeof(void*));
static_assert(offsetof(texture3d_view, data) == sizeof(void*));

}  // namespace nvcc
}  // namespace vorantel

#endif
