#pragma once

// False colours: an exposure-check view. The gradient legend is drawn over the frame (this
// kernel's own overlay), the whole result is mapped onto the 16-colour palette by luminance band
// ("kernel_falseColor" in the device header shared/FalseColor.h, in place), and the scale legend
// is drawn on top. The legends follow the destination's size class. Without a legend picture (the
// cache gives none) the frame is still mapped and that legend is left out.

#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/OverlayKernel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vorantel {

class FalseColorsKernel : public OverlayKernel {
 public:
  // Arguments of "kernel_falseColor".
  enum class MapArg { color_map = first_argument, levels };

  static void bind_map(CommandEncoder& encoder, const std::shared_ptr<MemoryHolder>& palette, std::int32_t levels);
  // The scale legend is mirrored vertically for hosts in render mode 1000.
  static bool scale_flipped(int host_render_mode) { return host_render_mode == 1000; }

  FalseColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination,
                    bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~FalseColorsKernel() override;

  // The overlay kernel's, then both legends of the destination's size class.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  using Kernel::process;
  // Gradient legend (or a copy without one), the map in place, the scale legend.
  void process() override;

  const std::shared_ptr<OverlayKernel>& get_scale_overlay() const { return scale_overlay_; }

 private:
  std::shared_ptr<MemoryHolder> palette_;
  std::int32_t levels_ = 0;
  std::shared_ptr<Kernel> false_color_kernel_;
  std::shared_ptr<OverlayKernel> scale_overlay_;
};

}  // namespace vorantel
