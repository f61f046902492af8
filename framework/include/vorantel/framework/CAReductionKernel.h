#pragma once

// Chromatic-aberration (purple-fringe) reduction. At the working resolution (basic_size lines) it
// finds edges, turns them into a fringe mask weighted by hue and local highlights
// ("kernel_ca_reduction_overlay"), widens it and averages the chroma; the full-resolution pass
// ("kernel_ca_reduction") pulls Lab a* and b* of masked texels towards that average. Both kernels
// are in the device header shared/CAReduction.h.
//
// The working texture holds the reduced source, then its chroma average. Every value a launch
// binds comes from derive(), through bind_overlay and bind_reduction.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/framework/WorkingTextureKernel.h"
#include "vorantel/gpu/ChannelsHolder.h"
#include "vorantel/gpu/HostTypes.h"
#include "vorantel/gpu/Texture.h"

#include <cstddef>
#include <memory>

namespace vorantel {

class CAReductionKernel : public WorkingTextureKernel {
 public:
  struct Derived {
    TextureDesc working;
    float amount = 0.0f;
    float details = 0.0f;  // kernel value: blur radius of red, green and blue
    float4 blur_radius;
    float overlay_details = 0.0f;  // details x 0.25, the overlay pass's ca_details
    std::size_t averaging_size = 0;
  };

  static Derived derive(const State& state, const TextureDesc* source);

  // Arguments of "kernel_ca_reduction_overlay": the edge image, the blurred highlights, the
  // amount and overlay_details.
  enum class OverlayArg { path = first_argument, highlights, amount, details };
  // Arguments of "kernel_ca_reduction": the fringe mask and the chroma average.
  enum class ReductionArg { path = first_argument, average };

  static void bind_overlay(CommandEncoder& encoder, const Derived& d, const std::shared_ptr<TextureHolder>& path,
                           const std::shared_ptr<TextureHolder>& highlights);
  static void bind_reduction(CommandEncoder& encoder, const std::shared_ptr<TextureHolder>& path,
                             const std::shared_ptr<TextureHolder>& average);
  // Log-linear transfer of the highlight blur: bright texels dominate.
  static const ChannelTransform& blur_transform();

  CAReductionKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination,
                    bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~CAReductionKernel() override;

  using Kernel::process;
  // One run: nine steps, the last writing destination_. Nothing happens without a source.
  void process() override;

  void prepare();
  void release();

 private:
  std::shared_ptr<TextureHolder> highlights_texture_;
  std::shared_ptr<TextureHolder> path_texture_;
  std::shared_ptr<Kernel> overlay_kernel_;
  std::shared_ptr<Kernel> reduction_kernel_;
  Derived run_;  // derive() of the current run, bound by the launches
};

}  // namespace vorantel
