#pragma once

// A colour lookup table held in a GPU texture: its texture, its size (entries per colour axis) and
// its kind, which fixes the layout (N = the size, entries' input colours in 0..1):
//   lut_3d    3D texture N x N x N; texel (x, y, z) is the entry of input (x, y, z) / (N - 1).
//   lut_2d    the square layout: a 2D texture of c^3 x c^3 pixels with N = c^2; blue entry b is the
//             N x N block at block column b mod c, block row b / c; inside it red runs along x,
//             green along y. c = 8 gives a 512 x 512 image of 64 entries per axis.
//   lut_1d    1D texture of N texels: three curves, red in red, green in green, blue in blue.
//   lut_hald  pixels in reading order are the N^3 entries, red fastest; a conversion source only.
// Tables the system makes are rgba32float with alpha 1.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorantel {

class TextureHolder;

class CLut {
 public:
  enum Type : std::uint32_t {
    lut_1d = 0,
    lut_2d = 1,
    lut_3d = 2,
    lut_hald = 3,
  };

  virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
  virtual std::shared_ptr<TextureHolder>& get_texture() = 0;
  virtual std::size_t get_lut_size() const = 0;
  virtual Type get_lut_type() const = 0;
  // Channels of the texture; 0 without one.
  virtual std::size_t get_channels() const;
  virtual ~CLut() = default;
};

}  // namespace vorantel
