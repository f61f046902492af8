#pragma once

// Resamples its source to the size of its destination: bilinear, B-spline bicubic or 3x3 box
// average, chosen by a VRTL_InterpolationMode value (0, 1, 2). The corners map onto the corners.

#include "vorantel/gpu/Kernel.h"

#include <array>

namespace vorantel {

class ResampleKernel : public Kernel {
 public:
  // GPU kernel names by mode.
  static const std::array<std::string, 3> kernel_names;

  // A mode outside 0..2 throws std::invalid_argument before anything is loaded.
  ResampleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, int mode,
                 bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");

  // The kernel name of a mode; std::invalid_argument outside 0..2.
  static const std::string& kernel_name(int mode);
};

}  // namespace vorantel
