#pragma once

// "kernel_vorantel_output_blend": mixes the processed frame (the kernel's source) back with the
// unprocessed frame (the blend source) by the output opacity of the State, unclamped; the alpha
// is the unprocessed frame's.

#include "vorantel/State.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class OutputBlendKernel : public Kernel {
 public:
  OutputBlendKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& blend_source,
                    const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~OutputBlendKernel() override;

  void set_state(const State& state) { state_ = state; }
  void set_blend_source(const std::shared_ptr<TextureHolder>& blend_source) { blend_source_ = blend_source; }
  const std::shared_ptr<TextureHolder>& get_blend_source() const { return blend_source_; }

  // Binds the blend source and the opacity's kernel value. A launch without a source, a
  // destination or a blend source throws std::runtime_error before anything is queued.
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  std::shared_ptr<TextureHolder> blend_source_;
};

}  // namespace vorantel
