#pragma once

// Tables loaded from host data (TextureInput, errors as there; a failed load keeps the texture
// and the size).
//   CLutSquareInput  a LUT image in the square layout; after every successful load the size is
//                    s^2 with s = the width's cube root rounded to the nearest integer (512 -> 64,
//                    1728 -> 144). Non-finite samples are refused (300).
//   CLutCubeInput    a float cube: load_from_data(data, size) uploads
//                    size^3 RGBA texels, red fastest, and takes the size (a size of 1 makes a
//                    one-texel 1D texture).

#include "vorantel/gpu/CLut.h"
#include "vorantel/gpu/TextureInput.h"

namespace vorantel {

class CLutSquareInput : public CLut, public TextureInput {
 public:
  explicit CLutSquareInput(const void* command_queue);

  const std::shared_ptr<TextureHolder>& get_texture() const override { return TextureInput::get_texture(); }
  std::shared_ptr<TextureHolder>& get_texture() override { return TextureInput::get_texture(); }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_2d; }

  using TextureInput::load_from_data;
  using TextureInput::load_from_image;
  Error load_from_image(const std::vector<std::uint8_t>& buffer) override;
  Error load_from_data(const float* buffer, std::size_t width, std::size_t height, std::size_t depth) override;
  Error load_from_data(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                       std::size_t depth) override;

  // Entries per axis of a square-layout image of this width.
  static std::size_t size_of_width(std::size_t width) noexcept;

 protected:
  Error check_texels(const float* texels, std::size_t count) const override;

 private:
  Error resized(Error result);

  std::size_t lut_size_ = 0;
};

class CLutCubeInput : public CLut, public TextureInput {
 public:
  explicit CLutCubeInput(const void* command_queue);

  const std::shared_ptr<TextureHolder>& get_texture() const override { return TextureInput::get_texture(); }
  std::shared_ptr<TextureHolder>& get_texture() override { return TextureInput::get_texture(); }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_3d; }

  using TextureInput::load_from_data;
  Error load_from_data(const float* buffer, std::size_t size) override;
  Error load_from_data(const std::vector<float>& buffer, std::size_t size) override;

 private:
  std::size_t lut_size_ = 0;
};

}  // namespace vorantel
