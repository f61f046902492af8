#pragma once

// Moves one frame between a buffer of packed float RGBA pixels (16 bytes a pixel, rows of
// width x 16 bytes, no padding, row y = texture row y) and a GPU texture. The buffer is host
// memory, or a device buffer of the back end (OpenCL: a cl_mem) when is_device_buffer is set.
// A device buffer is measured before anything is copied or launched: one shorter than the frame
// throws std::runtime_error "<Source|Output> GPU buffer holds <n> bytes, the frame needs <m>".

#include "vorantel/gpu/Function.h"

#include <cstddef>
#include <memory>
#include <string>

namespace vorantel {

class TextureHolder;

// Uploads a buffer into a new 2D texture: rgba32float, or rgba16float with precision_half.
class Rgba2Texture : public Function {
 public:
  Rgba2Texture(const void* command_queue, const float* buffer, std::size_t width, std::size_t height,
               bool is_device_buffer, bool precision_half, bool wait_until_completed = default_wait_until_completed,
               const std::string& library_path = "");
  ~Rgba2Texture() override = default;

  // Uploads again into a new texture; whoever holds the previous one keeps it. A null buffer
  // leaves the texture as it was. A device buffer in 32-bit floats is copied straight into the
  // texture; anything else runs "kernel_buffer_to_texture" from a device buffer (a host buffer is
  // copied to the device once for it), which saturates finite values to the half-float range
  // (+-65504) when the texture is rgba16float.
  void set(const float* buffer, std::size_t width, std::size_t height, bool is_device_buffer);

  // The current texture (empty until a buffer was uploaded), shared.
  virtual std::shared_ptr<TextureHolder> get_texture() const;

  std::size_t width = 0;
  std::size_t height = 0;
  std::shared_ptr<TextureHolder> texture;
  bool is_device_buffer = false;
  bool precision_half = false;
};

// Downloads a texture into a buffer of 32-bit float RGBA pixels; the whole download happens in
// the constructor. Half-float textures are converted by "kernel_texture_to_buffer" (staged
// through a device buffer when the destination is host memory); 32-bit float textures are copied
// as they are. A copy or read the back end refuses throws std::runtime_error "Output image could
// not be written: <the back end's message>": the output would otherwise stay unwritten.
class RgbaFromTexture : public Function {
 public:
  RgbaFromTexture(void* command_queue, float* buffer, const std::shared_ptr<TextureHolder>& source,
                  bool is_device_buffer, bool precision_half, bool wait_until_completed = default_wait_until_completed,
                  const std::string& library_path = "");
  ~RgbaFromTexture() override = default;

  bool is_device_buffer = false;
  bool precision_half = false;
};

}  // namespace vorantel
