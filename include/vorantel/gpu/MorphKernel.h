#pragma once

// Square-neighbourhood kernels done as a horizontal and a vertical line pass per iteration:
// DilateKernel ("kernel_dilate", component-wise maximum from 0), ErodeKernel ("kernel_erode",
// minimum from 1) and SaturationAverage ("kernel_saturation_average", mean CIE a* and b* with
// each texel's own lightness). The line holds 2 * size + 1 texels.

#include "vorantel/gpu/Kernel.h"

#include <cstddef>

namespace vorantel {

class MorphKernel : public Kernel {
 public:
  MorphKernel(const void* command_queue, const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, std::size_t size, std::size_t iterations,
              bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~MorphKernel() override;

  using Kernel::process;
  // Source and destination may be the same texture. Missing textures throw std::runtime_error.
  void process() override;
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  std::size_t get_size() const { return size_; }
  std::size_t get_iterations() const { return iterations_; }

 private:
  std::size_t size_;
  std::size_t iterations_;
};

class DilateKernel : public MorphKernel {
 public:
  DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, std::size_t size, std::size_t iterations,
               bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
};

class ErodeKernel : public MorphKernel {
 public:
  ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, std::size_t size, std::size_t iterations,
              bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
};

class SaturationAverage : public MorphKernel {
 public:
  SaturationAverage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, std::size_t size, std::size_t iterations,
                    bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
};

}  // namespace vorantel
