#pragma once

// Film normalize: one pass, "kernel_vorantel_clut_normalize" (device header shared/CLutNormalize.h),
// that re-encodes the frame between the Rec.709 and the sRGB curves for film profiles made for the
// other encoding; runs before the film profile kernel. Holds no State: the chain makes it with
// direction false and only switches it.

#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class FilmNormalizeKernel : public Kernel {
 public:
  // Arguments of "kernel_vorantel_clut_normalize".
  enum class Arg { direction = first_argument };
  static void bind_normalize(CommandEncoder& encoder, bool direction);

  // The direction comes before the wait flag.
  FilmNormalizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool direction,
                      bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~FilmNormalizeKernel() override;

  bool get_direction() const { return direction_; }

  // bind_normalize with the direction.
  void setup(CommandEncoder& encoder) override;

 private:
  bool direction_;
};

}  // namespace vorantel
