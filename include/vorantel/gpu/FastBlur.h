#pragma once

// Cheap Gaussian-like blur of all four channels: two passes of "kernel_convolve2_line", each
// sample pair merging two neighbouring Gaussian taps into one bilinear read. The blur's standard
// deviation is about 0.4714 * radius source pixels. Radii above 17 * sqrt(2) first reduce the image
// by a power of two and enlarge the result afterwards, so at most 17 pairs are read per pass.

#include "vorantel/gpu/BlurWeights.h"
#include "vorantel/gpu/HostTypes.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/gpu/Memory.h"

namespace vorantel {

class FastBlur : public Kernel {
 public:
  struct Options {
    std::shared_ptr<MemoryHolder> weights;  // samples floats: weight of each pair
    std::shared_ptr<MemoryHolder> offsets;  // samples floats: distance of each pair, working pixels
    std::int32_t samples = 0;
    float scale = 1.0f;                     // the passes run at 1 / scale of the destination
    std::int32_t max_samples = fast_blur_max_samples;
  };

  FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, float radius,
           bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~FastBlur() override;

  using Kernel::process;
  void process() override;

  // Recomputes and uploads the sample table.
  void set_radius(float radius);
  const float4& get_radius() const { return radius_; }
  const Options& get_options() const { return options_; }

  // Radius 0 copies through the pass kernel. Missing textures throw std::runtime_error.
  void fast_process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    const Options& options);

 private:
  float4 radius_{};
  Options options_;
};

}  // namespace vorantel
