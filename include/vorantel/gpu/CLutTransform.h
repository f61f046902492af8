#pragma once

// Converts a table into one of another kind or size, on the GPU, once, at construction: it makes an
// identity table of the target kind and size and runs one conversion kernel that replaces each
// identity entry by the source's output for that entry's colour (clut_kernels.h). A Hald source is
// first copied into a 3D table (CLutHaldTo3DTransform). The constructor returns after the
// conversion finished, whatever wait_until_completed says.
//
//   source \ target  lut_1d                          lut_2d                         lut_3d
//   lut_1d           kernel_resample1DLut_to_1DLut   kernel_convert1DLut_to_2DLut   kernel_convert1DLut_to_3DLut
//   lut_2d           kernel_convert2DLut_to_1DLut    kernel_resample2DLut_to_2DLut  kernel_convert2DLut_to_3DLut
//   lut_3d, hald     kernel_convert3DLut_to_1DLut    kernel_convert3DLut_to_2DLut   kernel_resample3DLut_to_3DLut
//
// Throws std::invalid_argument for a lut_hald or unknown target kind, an unknown source kind, a
// size of 0 with an empty source, and a Hald source holding fewer than N^3 texels; GPU failures
// are the back end's exceptions.

#include "vorantel/gpu/CLut.h"
#include "vorantel/gpu/Function.h"

#include <memory>
#include <string>

namespace vorantel {

struct StreamSpace;

class CLutTransform : public CLut {
 public:
  // lut_size 0 takes the source's size. The stream space and the integer belong to the owner and
  // are kept for it, unused here.
  CLutTransform(const void* command_queue, const CLut& source, CLut::Type type, std::size_t lut_size,
                const StreamSpace& space, int options, bool wait_until_completed = default_wait_until_completed,
                const std::string& library_path = "");
  ~CLutTransform() override = default;

  const std::shared_ptr<TextureHolder>& get_texture() const override;
  std::shared_ptr<TextureHolder>& get_texture() override;
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_type_; }
  const std::string& get_kernel_name() const { return kernel_name_; }

  const StreamSpace& get_space() const { return space_; }
  int get_options() const { return options_; }

 private:
  const StreamSpace& space_;
  int options_;
  std::shared_ptr<CLut> target_;
  std::shared_ptr<CLut> hald_;
  std::size_t lut_size_;
  Type lut_type_;
  std::string kernel_name_;
};

// A Hald table's first N^3 texels in reading order copied into an N x N x N 3D texture.
class CLutHaldTo3DTransform : public CLut {
 public:
  CLutHaldTo3DTransform(const void* command_queue, const CLut& source);

  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_3d; }

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::size_t lut_size_;
};

// One launch of a conversion kernel: arguments DLutIdentity = target, DLutOut = target,
// DLut = source; the grid is the target's size.
class CLutTransformFunction : public Function {
 public:
  CLutTransformFunction(const void* command_queue, const std::string& kernel_name,
                        const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& target,
                        bool wait_until_completed, const std::string& library_path);
};

}  // namespace vorantel
