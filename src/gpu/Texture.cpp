/*
 * Describes GPU textures and reports their sizes. TextureDesc builds RGBA float descriptors and
 * picks 1D, 2D or 3D from the extents. TextureHolder answers size and format queries from its
 * stored descriptor and creates textures through the back end, turning every creation failure into
 * a memory exception.
 */
#include "vorantel/gpu/Texture.h"

#include "vorantel/Log.h"

#include <stdexcept>

namespace vorantel {

TextureDesc::Type TextureDesc::type_from_size(std::size_t /*width*/, std::size_t height, std::size_t depth) noexcept {
  // Depth wins over height: 8x1x4 is 3D, 8x4x1 is 2D and 8x1x1 is 1D, while a height of 0 still
  // counts as 2D.
  if (depth > 1) return texture_3d;
  if (height != 1) return texture_2d;
  return texture_1d;
}

TextureDesc TextureDesc::float_rgba(std::size_t width, std::size_t height, std::size_t depth) {
  return float_rgba(width, height, depth, type_from_size(width, height, depth));
}

TextureDesc TextureDesc::float_rgba(std::size_t width, std::size_t height, std::size_t depth, Type type) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.channels = 4;
  desc.pixel_format = rgba32float;
  desc.type = type;
  desc.mem_flags = read_write;
  return desc;
}

std::shared_ptr<TextureHolder> TextureDesc::make(const void* command_queue, const float* contents) const {
  return TextureHolder::Make(command_queue, *this, contents, false);
}

std::size_t bytes_per_channel(TextureDesc::PixelFormat format) noexcept {
  switch (format) {
    case TextureDesc::rgba16float:
    case TextureDesc::rgba16uint:
      return 2;
    case TextureDesc::rgba8uint:
      return 1;
    case TextureDesc::rgba32float:
    case TextureDesc::rgba32uint:
      return 4;
  }
  // Reached only for a value outside the listed formats, which is then sized like a 32-bit format.
  return 4;
}

Error TextureHolder::get_bytes(std::vector<float>& buffer) const {
  const std::size_t length = get_length();
  // Rounds up to whole floats so a length that is not a multiple of 4 still fits: 10 bytes need 3
  // floats.
  buffer.assign((length + sizeof(float) - 1) / sizeof(float), 0.0f);
  return get_bytes(buffer.data(), length);
}

std::size_t TextureHolder::get_width() const { return desc_.width; }
std::size_t TextureHolder::get_height() const { return desc_.height; }
std::size_t TextureHolder::get_depth() const { return desc_.depth; }
std::size_t TextureHolder::get_channels() const { return desc_.channels; }

std::size_t TextureHolder::get_length() const {
  // Bytes of the whole texture: a 4x2x1 rgba16float texture takes 4*2*1*4*2 = 64 bytes.
  return desc_.width * desc_.height * desc_.depth * desc_.channels * bytes_per_channel(desc_.pixel_format);
}

TextureDesc::PixelFormat TextureHolder::get_pixel_format() const { return desc_.pixel_format; }
TextureDesc::Type TextureHolder::get_type() const { return desc_.type; }
TextureDesc TextureHolder::get_desc() const { return desc_; }

std::shared_ptr<TextureHolder> TextureHolder::Make(const void* command_queue, const TextureDesc& desc,
                                                   const float* contents, bool is_device_buffer) {
  // Every failure to get a texture means the same to the caller: no GPU memory for it.
  try {
    return impl::make_texture_holder(command_queue, desc, contents, is_device_buffer);
  } catch (const texture::memory_exception& e) {
    log::error(true, "TextureHolder::Make: memory error: %s", e.what());
    // Logged, then rethrown as a new exception that carries the same message.
    throw texture::memory_exception(e.what());
  } catch (const std::runtime_error& e) {
    log::error(true, "TextureHolder::Make: %s", e.what());
    throw texture::memory_exception(e.what());
  } catch (...) {
    log::error(true, "TextureHolder::Make: unknown error");
    throw texture::memory_exception("Texture GPU memory allocation error");
  }
}

}  // namespace vorantel
