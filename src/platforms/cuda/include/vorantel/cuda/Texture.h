// Textures as CUDA arrays with a surface object for kernel writes and a texture object for reads.
#pragma once

#include <cuda_runtime_api.h>

#include <cstddef>
#include <memory>
#include <string>

#include "vorantel/cuda/Context.h"
#include "vorantel/gpu/Texture.h"

namespace vorantel::nvcc {
class texture;
}

namespace vorantel::cuda {

// The checker of the texture objects, whose calls are reported under their header's name.
inline void check_texture_call(long result, const char* call_text, const char* file, int line) {
  check_call(result, call_text, file, line);
}

// How a texture object reads. Addressing clamps to the edge and filtering is linear for float
// data, as the OpenCL images the other deliverable samples; integer and half data (kept as
// 16-bit integers) can only be read unfiltered, and 1D reads are filtered by the kernels.
struct TextureSampling {
  cudaTextureAddressMode address_mode = cudaAddressModeClamp;
  cudaTextureFilterMode filter_mode = cudaFilterModePoint;
  bool normalized_coords = true;
};
TextureSampling texture_sampling(TextureDesc::Type type, bool float_elements, bool half, bool normalized_coords) noexcept;

// Which texture object stores a description, and its pixel sizes.
struct TextureLayout {
  enum Element { float4_element, uint4_element, ushort4_element, uchar4_element };
  Element element = float4_element;
  bool half_storage = false;          // 2D rgba16float kept as 16-bit half patterns
  std::size_t host_pixel_bytes = 16;  // what get_bytes delivers and contents hold per pixel
  std::size_t device_pixel_bytes = 16;
};
TextureLayout texture_layout(TextureDesc::PixelFormat format, TextureDesc::Type type, bool half_allowed) noexcept;

// Bytes of one channel as get_length() counts them.
std::size_t texture_channel_bytes(TextureDesc::PixelFormat format, bool half_allowed) noexcept;

// The message of the texture-memory exception.
std::string memory_error_message(const std::string& error, const std::string& device_name, std::size_t total_bytes,
                                 std::size_t free_bytes);

// Host contents and read-backs are in the texture's own pixel format: 16-bit halves for
// rgba16float where the device allows half storage, converted where the device keeps the texels
// as 32-bit floats (1D and 3D).
class TextureHolder final : public vorantel::TextureHolder, public Context {
 public:
  // Throws texture::memory_exception (after two log lines) when the texture or its initial
  // contents cannot be made; releases what was made.
  TextureHolder(const void* command_queue, const TextureDesc& desc, const float* from_memory, bool is_device_buffer);
  ~TextureHolder() override;

  // The texture object: what a kernel argument receives a byte copy of.
  void* get_memory() override;
  const void* get_memory() const override;
  // Copies every texel (every slice of a 3D texture) and waits for the copy: 503 for a short
  // buffer, 400 with the CUDA error's text when the copy fails.
  Error get_bytes(void* buffer, std::size_t length) const override;
  Error get_bytes(std::vector<float>& buffer) const override;
  // The bytes get_bytes would give, into a device buffer (queued on the stream).
  Error copy_to_buffer(void* device_buffer) const override;
  std::size_t get_length() const override;

  const TextureLayout& layout() const noexcept { return layout_; }
  const std::shared_ptr<nvcc::texture>& object() const noexcept { return mem_; }

 private:
  void make_object();
  void upload(const float* from_memory, bool is_device_buffer);
  // Device-to-host or device-to-device copy of the raw array contents, pitch = device pixel bytes.
  void copy_out(void* target, cudaMemcpyKind kind) const;
  void copy_in(const void* source, cudaMemcpyKind kind);

  TextureLayout layout_;
  std::shared_ptr<nvcc::texture> mem_;
};

}  // namespace vorantel::cuda
