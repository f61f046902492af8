#pragma once

// Loads one GPU texture from host data: encoded image bytes (PNG, JPEG or TIFF, decoded with
// OpenCV) or plain float RGBA texels with their sizes. Every load returns an Error (code 0 on
// success); a failed load keeps the previous texture. Texture memory exhaustion
// (texture::memory_exception) passes through.
//
// Decoding keeps the image's own depth and channels, turns 1, 3 or 4 channels into RGBA and
// scales samples to float by their depth: 8-bit x 1/256, 16-bit unsigned x 1/65536, 32-bit
// integer x 2^-24, floats unchanged; so 8-bit 255 becomes 0.99609375. Refusals:
//   300 "Image pixel depth is not supported"     16-bit signed samples
//   300 "Image channels depth is not supported"  any channel count but 1, 3 or 4
//   300 "Image size is not supported"            over 16384 px a side or 2^26 pixels, or TIFF
//                                                tiles that are (read from the header, before
//                                                decoding)
//   400 "Image could not be decoded: ..."        another format, or a header cut short or damaged
//   400 <the decoder's text>                     empty, junk or truncated bytes
//   300 "Texture data size is not supported"     zero sizes, overflowing sizes, short data
//   300 "Texture could not be created from the image"
// Texts carry the "Vorantel error: " prefix.

#include "vorantel/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorantel {

class TextureHolder;

// Loader interface. Objects are destroyed through their concrete class.
class TextureIO {
 public:
  virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
  virtual std::shared_ptr<TextureHolder>& get_texture() = 0;
  virtual Error load_from_image(const void* buffer, std::size_t length) = 0;
  virtual Error load_from_image(const std::vector<std::uint8_t>& buffer) = 0;
  // Kept for the slot order; no loader reads files: every implementation answers 300.
  virtual Error load_from_file(const std::string& path) = 0;
  // A cube of size x size x size texels.
  virtual Error load_from_data(const float* buffer, std::size_t size) = 0;
  virtual Error load_from_data(const float* buffer, std::size_t width, std::size_t height) = 0;
  virtual Error load_from_data(const float* buffer, std::size_t width, std::size_t height, std::size_t depth) = 0;
  virtual Error load_from_data(const std::vector<float>& buffer, std::size_t size) = 0;
  virtual Error load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height) = 0;
  virtual Error load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                               std::size_t depth) = 0;

 protected:
  TextureIO() = default;
  TextureIO(const TextureIO&) = default;
  TextureIO& operator=(const TextureIO&) = default;
  ~TextureIO() = default;
};

namespace impl {
class TextureInput;
}

class TextureInput : public TextureIO {
 public:
  explicit TextureInput(const void* command_queue);
  virtual ~TextureInput() = default;

  const std::shared_ptr<TextureHolder>& get_texture() const override;
  std::shared_ptr<TextureHolder>& get_texture() override;
  // Copies the bytes, then load_from_image(vector).
  Error load_from_image(const void* buffer, std::size_t length) override;
  Error load_from_image(const std::vector<std::uint8_t>& buffer) override;
  // 300 with no message.
  Error load_from_file(const std::string& path) override;
  // 300 with no message: a plain loader has no cube form (CLutCubeInput has).
  Error load_from_data(const float* buffer, std::size_t size) override;
  // The depth-1 form of the next overload (a virtual call).
  Error load_from_data(const float* buffer, std::size_t width, std::size_t height) override;
  // Uploads width x height x depth float RGBA texels, x fastest. The texture is 3D when depth > 1,
  // else 2D when height != 1, else 1D. The caller guarantees the length.
  Error load_from_data(const float* buffer, std::size_t width, std::size_t height, std::size_t depth) override;
  Error load_from_data(const std::vector<float>& buffer, std::size_t size) override;
  Error load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height) override;
  // As the pointer form; a vector shorter than the sizes need is refused (300).
  Error load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                       std::size_t depth) override;

 protected:
  // Checked before every upload (decoded images and data alike); the base accepts everything.
  virtual Error check_texels(const float* texels, std::size_t count) const;

 private:
  std::shared_ptr<impl::TextureInput> impl_;
};

}  // namespace vorantel
