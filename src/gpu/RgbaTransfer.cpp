#include "vorantel/gpu/RgbaTransfer.h"

#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"

#include <stdexcept>
#include <string>

namespace vorantel {

namespace {

constexpr std::size_t bytes_per_pixel = 4 * sizeof(float);

CommandEncoder::Size texture_size(const TextureHolder& texture) {
  return {texture.get_width(), texture.get_height(), texture.get_depth()};
}

// Bytes of a packed frame of that many pixels; a size no buffer can have fails.
std::size_t frame_bytes(std::size_t width, std::size_t height, std::size_t depth) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &bytes) || __builtin_mul_overflow(bytes, depth, &bytes) ||
      __builtin_mul_overflow(bytes, bytes_per_pixel, &bytes)) {
    throw std::runtime_error("Frame of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is too large");
  }
  return bytes;
}

// Wraps a GPU buffer the caller handed over and checks that it holds the whole frame: the copies
// and the conversion kernels address it by the frame size alone, and would run past its end.
std::shared_ptr<MemoryHolder> wrap_device_buffer(const void* queue, const float* buffer, std::size_t needed,
                                                 const char* what) {
  std::shared_ptr<MemoryHolder> wrapped = MemoryHolder::Make(queue, const_cast<float*>(buffer));
  if (!wrapped || wrapped->get_length() < needed) {
    const std::size_t length = wrapped ? wrapped->get_length() : 0;
    throw std::runtime_error(std::string(what) + " GPU buffer holds " + std::to_string(length) +
                             " bytes, the frame needs " + std::to_string(needed));
  }
  return wrapped;
}

// A download the back end refused leaves the output unwritten: the render must fail.
void check_download(const Error& error) {
  if (error) throw std::runtime_error("Output image could not be written: " + error.message());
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
  const std::size_t length = frame_bytes(width, height, 1);
  const std::shared_ptr<MemoryHolder> device_buffer =
      is_device_buffer ? wrap_device_buffer(queue, buffer, length, "Source") : nullptr;
  if (is_device_buffer && !precision_half) {
    // Same format on both sides: a device-to-device copy, no kernel.
    texture = TextureHolder::Make(queue, desc, buffer, true);
    return;
  }

  texture = TextureHolder::Make(queue, desc);
  // A device buffer is used as it is; a host frame is copied to the device once.
  const std::shared_ptr<MemoryHolder> staging =
      is_device_buffer ? device_buffer : MemoryHolder::Make(queue, buffer, length, TextureDesc::read_write);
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
  const void* queue = get_command_queue();
  const std::size_t length = frame_bytes(source->get_width(), source->get_height(), source->get_depth());
  const std::shared_ptr<MemoryHolder> device_buffer =
      is_device_buffer ? wrap_device_buffer(queue, buffer, length, "Output") : nullptr;
  if (!convert) {
    check_download(is_device_buffer ? source->copy_to_buffer(buffer) : source->get_bytes(buffer, source->get_length()));
    return;
  }

  // Device memory receives the converted pixels directly; host memory through a device buffer.
  const std::shared_ptr<MemoryHolder> target =
      is_device_buffer ? device_buffer : MemoryHolder::Make(queue, nullptr, length, 1);
  execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
    encoder.set(source, 0);
    encoder.set(target, 1);
    return texture_size(*source);
  });
  if (!is_device_buffer) check_download(target->get_bytes(buffer, length));
}

}  // namespace vorantel
