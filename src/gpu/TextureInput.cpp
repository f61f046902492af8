/*
 * Loads pixel data into a GPU texture held by a shared command object. Encoded images are decoded
 * and converted to RGBA float. Raw float buffers are checked for size, then made into a read-write
 * rgba32float texture. Decoding and size failures come back as an Error. The stored texture is
 * replaced only once a new one has been made, so a failed load keeps the previous texture.
 */
#include "vorantel/gpu/TextureInput.h"

#include "vorantel/gpu/Command.h"
#include "vorantel/gpu/ImageDecode.h"
#include "vorantel/gpu/Texture.h"

#include <limits>

namespace vorantel {

namespace impl {

class TextureInput : public vorantel::Command {
 public:
  explicit TextureInput(const void* command_queue) : vorantel::Command(command_queue, true) {}

  std::shared_ptr<TextureHolder> texture;
};

}  // namespace impl

namespace {

Error ok() { return Error(make_error_code(ErrorCode::ok), ""); }

Error unsupported() { return Error(make_error_code(ErrorCode::unsupported_format), ""); }

Error bad_size() {
  return Error(make_error_code(ErrorCode::unsupported_format),
               format_error_message("%s", "Texture data size is not supported"));
}

// Floats needed for width x height x depth RGBA texels; 0 when a size is 0 or the product overflows.
std::size_t float_count(std::size_t width, std::size_t height, std::size_t depth) noexcept {
  constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
  if (width == 0 || height == 0 || depth == 0) return 0;
  // Each product is checked by dividing before multiplying: with a 64-bit size, width 2^40 and
  // height 2^40 give height > max / width, so the result is 0.
  if (height > max / width) return 0;
  const std::size_t area = width * height;
  if (depth > max / area) return 0;
  const std::size_t texels = area * depth;
  // The final factor of 4 covers the RGBA channels; 0 doubles as the error value that the callers
  // reject.
  if (texels > max / 4) return 0;
  return texels * 4;
}

}  // namespace

TextureInput::TextureInput(const void* command_queue)
    : impl_(std::make_shared<impl::TextureInput>(command_queue)) {}

const std::shared_ptr<TextureHolder>& TextureInput::get_texture() const { return impl_->texture; }

std::shared_ptr<TextureHolder>& TextureInput::get_texture() { return impl_->texture; }

Error TextureInput::load_from_image(const void* buffer, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // A null pointer is read as an empty image, so the decoder gets an empty buffer instead of
  // reading through null.
  if (bytes == nullptr) length = 0;
  return load_from_image(std::vector<std::uint8_t>(bytes, bytes + length));
}

Error TextureInput::load_from_image(const std::vector<std::uint8_t>& buffer) {
  cv::Mat image;
  if (auto error = image_decode::decode(buffer, image)) return error;
  if (auto error = image_decode::to_rgba_float(image)) return error;
  return load_from_data(image.ptr<float>(), static_cast<std::size_t>(image.cols),
                        static_cast<std::size_t>(image.rows), 1);
}

Error TextureInput::load_from_file(const std::string&) { return unsupported(); }

// A bare element count gives no extents, so this form is refused.
Error TextureInput::load_from_data(const float*, std::size_t) { return unsupported(); }

Error TextureInput::load_from_data(const float* buffer, std::size_t width, std::size_t height) {
  return load_from_data(buffer, width, height, 1);
}

Error TextureInput::load_from_data(const float* buffer, std::size_t width, std::size_t height, std::size_t depth) {
  const std::size_t count = float_count(width, height, depth);
  if (buffer == nullptr || count == 0) return bad_size();
  // check_texels runs before any GPU work; as written here it accepts any data.
  if (auto error = check_texels(buffer, count)) return error;

  auto texture =
      TextureHolder::Make(impl_->get_command_queue(), TextureDesc::float_rgba(width, height, depth), buffer, false);
  // Make reports failure by throwing, so this branch covers only a null result from the back end.
  if (!texture) {
    return Error(make_error_code(ErrorCode::unsupported_format),
                 format_error_message("%s", "Texture could not be created from the image"));
  }
  impl_->texture = std::move(texture);
  return ok();
}

Error TextureInput::load_from_data(const std::vector<float>& buffer, std::size_t size) {
  return load_from_data(buffer.data(), size);
}

Error TextureInput::load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height) {
  return load_from_data(buffer, width, height, 1);
}

Error TextureInput::load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                                   std::size_t depth) {
  const std::size_t count = float_count(width, height, depth);
  // The vector form also checks that the buffer holds all count floats before handing its data to
  // the pointer form, which cannot check length.
  if (count == 0 || buffer.size() < count) return bad_size();
  return load_from_data(buffer.data(), width, height, depth);
}

Error TextureInput::check_texels(const float*, std::size_t) const { return ok(); }

}  // namespace vorantel
