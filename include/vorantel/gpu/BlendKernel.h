#pragma once

// "kernel_blend": the overlay, resampled to the destination with the chosen interpolation
// (VRTL_InterpolationMode), is first laid on the source by its own alpha and then blended over it
// with a VRTL_BlendingMode and an opacity, optionally modulated by a mask. Without a mask the
// kernel samples a 1 x 1 white texture, i.e. the plain opacity.

#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class BlendKernel : public Kernel {
 public:
  BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& overlay,
              const std::shared_ptr<TextureHolder>& mask, float opacity, int mode, int interpolation,
              bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~BlendKernel() override;

  void set_opacity(float opacity) { opacity_ = opacity; }
  void set_overlay(const std::shared_ptr<TextureHolder>& overlay) { overlay_ = overlay; }

  // Binds overlay, mask flag, opacity, mode, interpolation and mask. A launch without a source, a
  // destination or an overlay throws std::runtime_error before anything is queued.
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<TextureHolder>& get_overlay() const { return overlay_; }
  const std::shared_ptr<TextureHolder>& get_mask() const { return mask_; }
  float get_opacity() const { return opacity_; }

 private:
  std::shared_ptr<TextureHolder> overlay_;
  std::shared_ptr<TextureHolder> mask_;
  float opacity_;
  int mode_;
  int interpolation_;
};

}  // namespace vorantel
