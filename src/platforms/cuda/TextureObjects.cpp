// Constructors and destructors of the CUDA texture objects shared with the kernels: a CUDA array
// with a surface object (kernel writes) and a texture object (kernel reads). Called with the
// stream's context current.

#include <cuda.h>
#include <cuda_runtime_api.h>
#include <vector_types.h>

#include <cstring>
#include <type_traits>

#include "vorantel/cuda/Context.h"
#include "vorantel/cuda/Texture.h"
#include "vorantel/gpu/kernels/cuda/texture1d.h"
#include "vorantel/gpu/kernels/cuda/texture2d.h"
#include "vorantel/gpu/kernels/cuda/texture3d.h"

namespace vorantel::nvcc {

namespace {

// The name is given to the checker in place of __FILE__, so failures of these calls are reported
// under the header of the texture class that made them.
constexpr const char* kTexture1dFile = "vorantel/gpu/kernels/cuda/texture1d.h";
constexpr const char* kTexture2dFile = "vorantel/gpu/kernels/cuda/texture2d.h";
constexpr const char* kTexture3dFile = "vorantel/gpu/kernels/cuda/texture3d.h";

// #call turns the call's source text into a string for the error message, and __LINE__ is the line
// of the use, not of this definition.
#define VORANTEL_TEXTURE_CHECK(call, file) ::vorantel::cuda::check_texture_call(static_cast<long>(call), #call, file, __LINE__)

// A float4 texture can use two layouts: 32-bit float channels, or 16-bit unsigned channels when
// half is set, which hold half patterns as raw bits. The other element types each have one fixed
// channel width.
template <class T>
cudaChannelFormatDesc channel_desc(bool half) {
  if constexpr (std::is_same_v<T, float4>) {
    return half ? cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindUnsigned)
                : cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
  } else if constexpr (std::is_same_v<T, uint4>) {
    return cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindUnsigned);
  } else if constexpr (std::is_same_v<T, ushort4>) {
    return cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindUnsigned);
  } else {
    // Any element type other than these four fails to compile, so only the instantiations at the
    // end of the file can exist.
    static_assert(std::is_same_v<T, uchar4>);
    return cudaCreateChannelDesc(8, 8, 8, 8, cudaChannelFormatKindUnsigned);
  }
}

cudaResourceDesc array_resource(cudaArray_t array) {
  cudaResourceDesc resDesc;
  // Zeroing first gives every field not set here a defined value of 0.
  std::memset(&resDesc, 0, sizeof(resDesc));
  resDesc.resType = cudaResourceTypeArray;
  resDesc.res.array.array = array;
  return resDesc;
}

cudaTextureDesc texture_desc(const cuda::TextureSampling& sampling) {
  cudaTextureDesc texDesc;
  std::memset(&texDesc, 0, sizeof(texDesc));
  // The same address mode goes on all three axes, whatever the texture's dimension.
  for (int i = 0; i < 3; ++i) texDesc.addressMode[i] = sampling.address_mode;
  texDesc.filterMode = sampling.filter_mode;
  // Element-type reads return texels as stored, so half data kept in 16-bit channels reaches the
  // kernel as raw bits, not floats.
  texDesc.readMode = cudaReadModeElementType;
  texDesc.normalizedCoords = sampling.normalized_coords ? 1 : 0;
  return texDesc;
}

// Whatever was made, released; safe on a half-made object.
void release(cudaTextureObject_t& texture, cudaSurfaceObject_t& surface, cudaArray_t& array) {
  // The texture and surface objects read the array, so they are destroyed before it is freed. Each
  // handle is set back to 0 or null, so a second release does nothing.
  if (texture != 0) (void)cuTexObjectDestroy(texture);
  texture = 0;
  if (surface != 0) (void)cuSurfObjectDestroy(surface);
  surface = 0;
  if (array != nullptr) (void)cudaFreeArray(array);
  array = nullptr;
}

}  // namespace

template <class T>
texture1d<T>::texture1d(std::size_t width, bool normalized_coords) {
  width_ = width;
  normalized_coords_ = normalized_coords;
  const cudaChannelFormatDesc channelDesc = channel_desc<T>(false);
  // release skips handles that are 0 or null, so handles not yet made when a step throws must hold
  // those values. Anything made before the throw is released before the exception goes on.
  try {
    // Height 0 makes a true 1D array, which the kernels' 1D surface and texture accessors need.
    VORANTEL_TEXTURE_CHECK(cudaMallocArray(&mem_, &channelDesc, width_, 0, cudaArraySurfaceLoadStore), kTexture1dFile);
    const cudaResourceDesc resDesc = array_resource(mem_);
    VORANTEL_TEXTURE_CHECK(cudaCreateSurfaceObject(&surface_, &resDesc), kTexture1dFile);
    // The half flag is always false here, because only the 2D class has a half variant.
    const cudaTextureDesc texDesc = texture_desc(cuda::texture_sampling(TextureDesc::texture_1d, std::is_same_v<T, float4>, false, normalized_coords_));
    VORANTEL_TEXTURE_CHECK(cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr), kTexture1dFile);
  } catch (...) {
    release(texture_, surface_, mem_);
    throw;
  }
}

template <class T>
texture1d<T>::~texture1d() {
  release(texture_, surface_, mem_);
}

template <class T, int H>
texture2d<T, H>::texture2d(std::size_t width, std::size_t height, bool normalized_coords) {
  width_ = width;
  height_ = height;
  normalized_coords_ = normalized_coords;
  // H selects the half variant: texture2d<float4, 1> gets 16-bit channels and half sampling, and H
  // = 0 gets full-width channels.
  is_half_ = H != 0;
  element_size_ = sizeof(T);
  const cudaChannelFormatDesc channelDesc = channel_desc<T>(is_half_);
  try {
    VORANTEL_TEXTURE_CHECK(cudaMallocArray(&mem_, &channelDesc, width_, height_, cudaArraySurfaceLoadStore),
                           kTexture2dFile);
    const cudaResourceDesc resDesc = array_resource(mem_);
    VORANTEL_TEXTURE_CHECK(cudaCreateSurfaceObject(&surface_, &resDesc), kTexture2dFile);
    const cudaTextureDesc texDesc =
        texture_desc(cuda::texture_sampling(TextureDesc::texture_2d, std::is_same_v<T, float4>, is_half_, normalized_coords_));
    VORANTEL_TEXTURE_CHECK(cudaCreateTextureObject(&texture_normalized_, &resDesc, &texDesc, nullptr), kTexture2dFile);
  } catch (...) {
    release(texture_normalized_, surface_, mem_);
    throw;
  }
}

template <class T, int H>
texture2d<T, H>::~texture2d() {
  release(texture_normalized_, surface_, mem_);
}

template <class T>
texture3d<T>::texture3d(std::size_t width, std::size_t height, std::size_t depth, bool normalized_coords) {
  width_ = width;
  height_ = height;
  depth_ = depth;
  normalized_coords_ = normalized_coords;
  const cudaChannelFormatDesc channelDesc = channel_desc<T>(false);
  try {
    // The three sizes go in one extent, with height and depth in the same order as the
    // constructor's parameters.
    VORANTEL_TEXTURE_CHECK(cudaMalloc3DArray(&mem_, &channelDesc, {width_,height_,depth_},cudaArraySurfaceLoadStore),
                           kTexture3dFile);
    const cudaResourceDesc resDesc = array_resource(mem_);
    VORANTEL_TEXTURE_CHECK(cudaCreateSurfaceObject(&surface_, &resDesc), kTexture3dFile);
    const cudaTextureDesc texDesc = texture_desc(cuda::texture_sampling(TextureDesc::texture_3d, std::is_same_v<T, float4>, false, normalized_coords_));
    VORANTEL_TEXTURE_CHECK(cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr), kTexture3dFile);
  } catch (...) {
    release(texture_, surface_, mem_);
    throw;
  }
}

template <class T>
texture3d<T>::~texture3d() {
  release(texture_, surface_, mem_);
}

// Only these instantiations are compiled, so the kernels' headers can use no other element type or
// half variant. Only float4 has a 2D half form.
template class texture1d<float4>;
template class texture1d<uint4>;
template class texture1d<ushort4>;
template class texture1d<uchar4>;
template class texture2d<float4, 0>;
template class texture2d<float4, 1>;
template class texture2d<uint4, 0>;
template class texture2d<ushort4, 0>;
template class texture2d<uchar4, 0>;
template class texture3d<float4>;
template class texture3d<uint4>;
template class texture3d<ushort4>;
template class texture3d<uchar4>;

}  // namespace vorantel::nvcc
