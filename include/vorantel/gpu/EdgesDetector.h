#pragma once

// Edge map of the luma gradient of a pre-blurred image ("kernel_derivative_edges"), blurred again
// and resampled into the destination: red the horizontal gradient energy, green the vertical,
// alpha their product, blue the product thresholded to 1 above 0.02.

#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class EdgesDetector : public Kernel {
 public:
  struct Options {
    float detail = 0.0f;         // pre-blur radius (1 - detail) * 15 + 1
    float smoothing = 0.0f;      // fast-blur radius of the edge map
    float radius = 1.0f;         // sampling distance of the gradient, texels
    float edge_strength = 1.0f;  // gain of the squared gradients
  };

  EdgesDetector(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination,
                bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~EdgesDetector() override;

  using Kernel::process;
  // Missing textures throw std::runtime_error.
  void process() override;
  void set_source(const std::shared_ptr<TextureHolder>& source) override;

  const Options& get_options() const { return options_; }
  void set_options(const Options& options) { options_ = options; }

 private:
  Options options_;
};

}  // namespace vorantel
