/*
 * Texture inputs for colour tables that also keep track of the table's lut_size. The square (2D)
 * input works the size out from the loaded texture's width after each successful load. The cube
 * input takes the size from the edge length it is given. Both keep their old size when a load
 * fails, and check_texels rejects tables that hold NaN or infinity.
 */
#include "vorantel/gpu/CLutInput.h"

#include "vorantel/gpu/Texture.h"

#include <cmath>
#include <cstdint>

namespace vorantel {

CLutSquareInput::CLutSquareInput(const void* command_queue) : TextureInput(command_queue) {}

// A square table of width level^3 has lut_size level^2. Width 512 gives a cube root of 8 and a
// size of 64. lround absorbs float error in the root, and a width that is not a cube rounds to the
// nearest level.
std::size_t CLutSquareInput::size_of_width(std::size_t width) noexcept {
  const auto level = static_cast<std::int32_t>(std::lround(std::pow(static_cast<float>(width), 0.33333334f)));
  return static_cast<std::size_t>(level) * static_cast<std::size_t>(level);
}

// Wraps every load: the size is refreshed only when the wrapped load returned no error. A
// successful load that left no texture gives size 0.
Error CLutSquareInput::resized(Error result) {
  if (!result) {
    const auto& texture = TextureInput::get_texture();
    lut_size_ = size_of_width(texture ? texture->get_width() : 0);
  }
  return result;
}

Error CLutSquareInput::load_from_image(const std::vector<std::uint8_t>& buffer) {
  return resized(TextureInput::load_from_image(buffer));
}

Error CLutSquareInput::load_from_data(const float* buffer, std::size_t width, std::size_t height,
                                      std::size_t depth) {
  return resized(TextureInput::load_from_data(buffer, width, height, depth));
}

Error CLutSquareInput::load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                                      std::size_t depth) {
  return resized(TextureInput::load_from_data(buffer, width, height, depth));
}

// A NaN or infinity in a table would spread through every conversion that samples near it.
Error CLutSquareInput::check_texels(const float* texels, std::size_t count) const {
  // The scan stops at the first bad value, and that value's position is not reported.
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(texels[i])) {
      return Error(make_error_code(ErrorCode::unsupported_format),
                   format_error_message("%s", "LUT image holds a sample that is not a finite number"));
    }
  }
  return Error(make_error_code(ErrorCode::ok), "");
}

CLutCubeInput::CLutCubeInput(const void* command_queue) : TextureInput(command_queue) {}

// The size follows a successful upload only: a failed one keeps the previous texture and size.
Error CLutCubeInput::load_from_data(const float* buffer, std::size_t size) {
  // Forwards to the three-size overload with a cube whose edge is size.
  auto result = load_from_data(buffer, size, size, size);
  if (!result) lut_size_ = size;
  return result;
}

Error CLutCubeInput::load_from_data(const std::vector<float>& buffer, std::size_t size) {
  auto result = load_from_data(buffer, size, size, size);
  if (!result) lut_size_ = size;
  return result;
}

}  // namespace vorantel
