#pragma once

// Gate weave: the frame shifted, rotated and scaled by the values the State carries for this
// render (the plug-in animates them); "kernel_gate_weave" in the device header shared/GateWeave.h.
// The frame is first copied into a scratch texture, so source and destination may be one texture.
// Pixels whose position leaves the frame are transparent black.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/gpu/Texture.h"

namespace vorantel {

class GateWeaveKernel : public Kernel {
 public:
  struct Derived {
    float scale = 1.0f;
    float x = 0.0f;  // frame widths
    float y = 0.0f;  // frame heights
    float angle = 0.0f;
  };

  // Arguments of "kernel_gate_weave".
  enum class Arg { scale = first_argument, x, y, angle };

  static Derived derive(const State& state);
  static void bind_gate_weave(CommandEncoder& encoder, const Derived& d);
  // The scratch copy's description: the destination's; 32-bit float in the CUDA build, whose
  // filtered reads need it.
  static TextureDesc scratch_description(const TextureDesc& destination) {
    TextureDesc desc = destination;
#if defined(VORANTEL_CUDA_BUILD)
    desc.pixel_format = TextureDesc::rgba32float;
#endif
    return desc;
  }

  GateWeaveKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination,
                  bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~GateWeaveKernel() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  using Kernel::process;
  // Copy into scratch, then the weave from scratch into the destination.
  void process() override;

 private:
  State state_;
};

}  // namespace vorantel
