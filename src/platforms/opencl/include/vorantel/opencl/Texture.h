// Textures as OpenCL images.
#pragma once

#include "vorantel/gpu/Texture.h"
#include "vorantel/opencl/Context.h"
#include "vorantel/opencl/MemoryPool.h"

namespace vorantel::opencl {

// Image format of a pixel format: CL_RGBA with the channel data type of the format.
cl_image_format image_format(TextureDesc::PixelFormat format) noexcept;
// Image type of a texture type.
cl_mem_object_type image_type(TextureDesc::Type type) noexcept;

class TextureHolder final : public vorantel::TextureHolder, public Context {
 public:
  // data: host texels (copied at creation) or, with is_device_buffer, a cl_mem buffer copied into
  // the image on the queue. Throws std::runtime_error "Unable to create texture: <status>".
  TextureHolder(cl_command_queue queue, const TextureDesc& desc, const float* data, bool is_device_buffer);
  // Returns the image to the memory pool, or, once detached from its queue, to the device.
  ~TextureHolder() override;

  // Drops the queue reference; the image will not go to the memory pool.
  void detach_from_queue() override;

  void* get_memory() override { return memobj_; }
  const void* get_memory() const override { return memobj_; }

  Error get_bytes(void* buffer, std::size_t length) const override;
  Error get_bytes(std::vector<float>& buffer) const override;
  Error copy_to_buffer(void* device_buffer) const override;

 private:
  QueueReference queue_reference_{command_queue_};
  cl_mem memobj_ = nullptr;
  PoolKey pool_key_;
  bool detached_ = false;
};

}  // namespace vorantel::opencl
