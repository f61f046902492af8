#pragma once

// "kernel_color_checker" (framework/shaders/shared/ColorChecker.h): replaces the frame with a
// colour-checker chart. The destination is divided into rows x cols equal patches, table row 0 at
// the top of the picture (texture row 0 is the bottom of an OFX frame, and that one texel row is
// opaque black); each patch shows its L*a*b* value as sRGB-encoded display values clamped to
// [0, 1], alpha 1. The source is bound but never read.
//
// The colours go to the device once, at construction, as rows x cols x 3 floats (padded with
// (0, 0, 0) when the holder holds fewer, so the kernel never reads past the buffer). Without a
// holder the frame is one patch of L*a*b* (1, 1, 1). A launch without a source or a destination
// throws std::runtime_error before anything is queued.

#include "vorantel/gpu/ColorCheckerHolder.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class MemoryHolder;

class CCGenerator : public Kernel {
 public:
  CCGenerator(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<ColorCheckerHolder>& holder,
              bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~CCGenerator() override;

  // Binds color_map at 2, rows at 3 and cols at 4 (1 and 1 without a holder).
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<MemoryHolder>& get_color_map() const { return color_map_; }

 private:
  std::shared_ptr<ColorCheckerHolder> color_checker_;
  std::shared_ptr<MemoryHolder> color_map_;
};

}  // namespace vorantel
