#pragma once

// Identity tables, generated on the GPU at construction (one work item per entry, nothing
// uploaded): every entry holds its own input colour with alpha 1.
//   CLut3DIdentity  N x N x N 3D texture              "kernel_make3DLut"
//   CLut2DIdentity  c^3 x c^3 square layout, c = floor(sqrt(N)); reports the N asked for
//                   (33 gives level 5: 25 entries per axis in the texture)   "kernel_make2DLut"
//   CLut1DIdentity  N-texel 1D texture                "kernel_make1DLut"
// A size of 0 throws std::invalid_argument; a size of 1 makes one entry holding 0. The table is
// filled once the launch has run (at once with wait_until_completed, else in queue order).
// Kernel and texture failures are the back end's exceptions.

#include "vorantel/gpu/CLut.h"
#include "vorantel/gpu/Function.h"

#include <cstdint>
#include <string>

namespace vorantel {

class CLut3DIdentity : public Function, public CLut {
 public:
  CLut3DIdentity(const void* command_queue, std::uint32_t lut_size,
                 bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");

  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_3d; }

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::uint32_t lut_size_;
};

class CLut2DIdentity : public Function, public CLut {
 public:
  CLut2DIdentity(const void* command_queue, std::size_t lut_size,
                 bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");

  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_2d; }
  std::size_t get_level() const { return level_; }

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::size_t level_;
  std::size_t lut_size_;
};

class CLut1DIdentity : public Function, public CLut {
 public:
  CLut1DIdentity(const void* command_queue, std::size_t lut_size,
                 bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");

  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_1d; }

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::size_t lut_size_;
};

}  // namespace vorantel
