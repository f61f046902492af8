/*
 * Picks a resampling kernel by mode index and runs it from source to destination over the
 * destination's grid.
 */
#include "vorantel/gpu/ResampleKernel.h"

#include <stdexcept>

namespace vorantel {

// Mode 0 is bilinear, 1 bicubic and 2 box averaging, in this array order.
const std::array<std::string, 3> ResampleKernel::kernel_names = {"kernel_bilinear", "kernel_bicubic",
                                                                 "kernel_box_average"};

// Modes outside 0 to 2, such as -1 or 3, throw std::invalid_argument.
const std::string& ResampleKernel::kernel_name(int mode) {
  if (mode < 0 || mode >= static_cast<int>(kernel_names.size()))
    throw std::invalid_argument("Unknown resample mode: " + std::to_string(mode));
  return kernel_names[static_cast<std::size_t>(mode)];
}

// kernel_name is evaluated while the base is being initialised, so a bad mode throws before any
// GPU function is created.
ResampleKernel::ResampleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, int mode, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, kernel_name(mode), source, destination, wait_until_completed, library_path) {}

}  // namespace vorantel
