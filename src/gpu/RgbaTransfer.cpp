#include "vorantel/gpu/RgbaTransfer.h"

#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"

namespace vorantel {

namespace {

constexpr std::size_t bytes_per_pixel = 4 * sizeof(float);

CommandEncoder::Size texture_size(const TextureHolder& texture) {
  return {texture.get_width(), texture.get_height(), texture.get_depth()};
}

}  // namespace

Rgba2Texture::Rgba2Texture(const void* command_queue, const float* buffer, std::size_t width, std::size_t height,
                           bool is_device_buffer, bool precision_half, bool wait_until_completed,
                           const std::string& library_path)
    : Function(command_queue, "kernel_buffer_to_texture", wait_until_completed, library_path),
      precision_half(precision_half) {
  set(buffer, width, height, is_device_buffer);
}

void Rgba2Texture::set(const float* buffer, std::size_t width, std::size_t height, bool is_device_buffer) {
  this->width = width;
  this->height = height;
  this->is_device_buffer = is_device_buffer;
  if (!buffer) return;

  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = 1;
  desc.channels = 4;
  desc.pixel_format = precision_half ? TextureDesc::rgba16float : TextureDesc::rgba32float;
  desc.type = TextureDesc::texture_2d;
  desc.mem_flags = TextureDesc::read_write;

  const void* queue = get_command_queue();
  if (is_device_buffer && !precision_half) {
    // Same format on both sides: a device-to-device copy, no kernel.
    texture = TextureHolder::Make(queue, desc, buffer, true);
    return;
  }

  texture = TextureHolder::Make(queue, desc);
  // A device buffer is wrapped as it is; a host frame is copied to the device once.
  const std::shared_ptr<MemoryHolder> staging =
      is_device_buffer ? MemoryHolder::Make(queue, const_cast<float*>(buffer))
                       : MemoryHolder::Make(queue, buffer, width * height * bytes_per_pixel, TextureDesc::read_write);
  const std::shared_ptr<TextureHolder> target = texture;
  execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
    encoder.set(staging, 0);
    encoder.set(target, 1);
    return texture_size(*target);
  });
}

std::shared_ptr<TextureHolder> Rgba2Texture::get_texture() const { return texture; }

RgbaFromTexture::RgbaFromTexture(void* command_queue, float* buffer, const std::shared_ptr<TextureHolder>& source,
                                 bool is_device_buffer, bool precision_half, bool wait_until_completed,
                                 const std::string& library_path)
    : Function(command_queue, "kernel_texture_to_buffer", wait_until_completed, library_path),
      is_device_buffer(is_device_buffer),
      precision_half(precision_half) {
  if (!source || !buffer) return;

  // Half-float texels must be converted: their raw bytes are no 32-bit float pixels.
  const bool convert = precision_half || source->get_pixel_format() == TextureDesc::rgba16float;
  if (!convert) {
    if (is_device_buffer)
      (void)source->copy_to_buffer(buffer);
    else
      (void)source->get_bytes(buffer, source->get_length());
    return;
  }

  const void* queue = get_command_queue();
  const std::size_t length = source->get_width() * source->get_height() * source->get_depth() * bytes_per_pixel;
  // Device memory receives the converted pixels directly; host memory through a device buffer.
  const std::shared_ptr<MemoryHolder> target =
      is_device_buffer ? MemoryHolder::Make(queue, buffer) : MemoryHolder::Make(queue, nullptr, length, 1);
  execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
    encoder.set(source, 0);
    encoder.set(target, 1);
    return texture_size(*source);
  });
  if (!is_device_buffer) (void)target->get_bytes(buffer, length);
}

}  // namespace vorantel
