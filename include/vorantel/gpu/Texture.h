#pragma once

// GPU textures: the description record, the abstract texture and its factory.
//
// Back-end contract. Each back end derives its texture from vorantel::TextureHolder, passing the
// description to the protected constructor, implements the pure virtual operations, and defines
//
//   std::shared_ptr<vorantel::TextureHolder>
//   vorantel::impl::make_texture_holder(const void* command_queue, const TextureDesc& desc,
//                                       const float* contents, bool is_device_buffer);
//
// which allocates the device image on the queue's device and, with non-null contents, fills it at
// creation: from host memory, or, when is_device_buffer is set, by a device-to-device copy from
// the back end's own buffer handle (contents is then that handle, e.g. a cl_mem). It may throw
// texture::memory_exception or std::runtime_error; TextureHolder::Make (common code) logs either
// and turns every failure into texture::memory_exception.

#include "vorantel/Error.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace vorantel {

class TextureHolder;

struct TextureDesc {
  enum PixelFormat : std::uint32_t {
    rgba16float = 0,
    rgba32float = 1,
    rgba8uint = 2,
    rgba16uint = 3,
    rgba32uint = 4,
  };

  enum Type : std::uint32_t {
    texture_1d = 0,
    texture_2d = 1,
    texture_3d = 2,
  };

  // Access bits of mem_flags; creators may set further bits (8 marks scratch textures), which are
  // carried and compared like the rest but not acted upon.
  enum MemFlags : std::uint32_t {
    read_write = 1,
    write_only = 2,
    read_only = 4,
  };

  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t depth = 0;
  std::size_t channels = 0;
  PixelFormat pixel_format = rgba32float;
  Type type = texture_2d;
  std::uint32_t mem_flags = read_write;
  std::string label;

  // Type of a texture made from sizes alone: depth > 1 is 3D, else height != 1 is 2D (a height
  // of 0 included), else 1D.
  static Type type_from_size(std::size_t width, std::size_t height, std::size_t depth) noexcept;

  // A read-write four-channel rgba32float description of the sizes, of type_from_size unless a
  // type is given (a one-entry cube is still a 3D table).
  static TextureDesc float_rgba(std::size_t width, std::size_t height, std::size_t depth);
  static TextureDesc float_rgba(std::size_t width, std::size_t height, std::size_t depth, Type type);

  // TextureHolder::Make with this description, the queue and host contents (may be null).
  std::shared_ptr<TextureHolder> make(const void* command_queue, const float* contents = nullptr) const;

  // Everything but the label takes part: equal descriptions make interchangeable textures.
  friend bool operator==(const TextureDesc& a, const TextureDesc& b) noexcept {
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.channels == b.channels &&
           a.pixel_format == b.pixel_format && a.type == b.type && a.mem_flags == b.mem_flags;
  }
};

// Pixel format of the textures kernels make for their own intermediate passes.
inline constexpr TextureDesc::PixelFormat intermediate_pixel_format = TextureDesc::rgba16float;

// Bytes of one channel as a texture of that format stores it (16-bit floats take 2).
std::size_t bytes_per_channel(TextureDesc::PixelFormat format) noexcept;

namespace texture {

// The GPU had no memory for a texture; the one exception type the common code throws.
class memory_exception : public std::exception {
 public:
  explicit memory_exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace texture

// A GPU image (1D, 2D or 3D, RGBA) that kernels read and write. Held by std::shared_ptr only and
// made only through Make; a kernel that holds one keeps it alive.
class TextureHolder : public std::enable_shared_from_this<TextureHolder> {
 public:
  TextureHolder(const TextureHolder&) = delete;
  TextureHolder& operator=(const TextureHolder&) = delete;

  // Releases the device image.
  virtual ~TextureHolder() = default;

  // The back end's texture object, what the encoder binds (OpenCL: the image cl_mem).
  virtual void* get_memory() = 0;
  virtual const void* get_memory() const = 0;

  // Copies the whole texture into host memory in its own pixel format. 503 "Texture length
  // greater then buffer length" when length < get_length(), copying nothing.
  virtual Error get_bytes(void* buffer, std::size_t length) const = 0;
  // Resizes the vector to hold get_length() bytes and copies into it.
  virtual Error get_bytes(std::vector<float>& buffer) const;

  // Copies the whole texture into a device buffer of the same back end (row pitch width x 16
  // bytes); 503 when the buffer is null.
  virtual Error copy_to_buffer(void* device_buffer) const = 0;

  virtual std::size_t get_width() const;
  virtual std::size_t get_height() const;
  virtual std::size_t get_depth() const;
  virtual std::size_t get_channels() const;
  // width x height x depth x channels x bytes_per_channel(pixel format); a back end that stores
  // rgba16float in 32 bits overrides it.
  virtual std::size_t get_length() const;
  virtual TextureDesc::PixelFormat get_pixel_format() const;
  virtual TextureDesc::Type get_type() const;
  // A copy of the description the texture was made with, label included.
  virtual TextureDesc get_desc() const;

  // For a texture kept past the render that made it or read from several queues (process-wide
  // caches, shared placements): it stops holding the queue it was made on, and once released its
  // memory goes straight back to the device, which frees it when every queue's work on it is done,
  // rather than to a back end's reuse pool, which orders the next use after one queue's work only.
  // Reads (get_bytes, copy_to_buffer) still go through the queue it was made on, which must then
  // still exist. A back end that holds no queue and pools nothing does nothing.
  virtual void detach_from_queue() {}

  // Makes the back end's texture on the queue; contents (may be null) fill it at creation, from a
  // device buffer handle when is_device_buffer is set. Every failure is logged and thrown as
  // texture::memory_exception.
  static std::shared_ptr<TextureHolder> Make(const void* command_queue, const TextureDesc& desc,
                                             const float* contents = nullptr, bool is_device_buffer = false);

 protected:
  explicit TextureHolder(TextureDesc desc) : desc_(std::move(desc)) {}

  TextureDesc desc_;
};

namespace impl {

// Defined by the back end (see the top of this file).
std::shared_ptr<TextureHolder> make_texture_holder(const void* command_queue, const TextureDesc& desc,
                                                   const float* contents, bool is_device_buffer);

}  // namespace impl

}  // namespace vorantel
