#pragma once

// Halation: the glow that spreads from the bright parts of a frame into their darker
// surroundings, red furthest, green by a share of red, blue not at all. At the working resolution
// (basic_size lines) it builds a mask of the areas that may receive light, a contrast image of the
// light sources and two blurred copies of it; the full-resolution layer pass adds the light onto
// the frame ("kernel_halation_mask", "kernel_halation_contrast", "kernel_halation_layer", in the
// device header shared/FilmHalation.h).
//
// Every value a launch binds comes from derive(), through bind_edges and bind_layer.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/framework/WorkingTextureKernel.h"
#include "vorantel/gpu/BlendKernel.h"
#include "vorantel/gpu/ChannelsHolder.h"
#include "vorantel/gpu/HostTypes.h"
#include "vorantel/gpu/Texture.h"

#include <cstddef>
#include <memory>

namespace vorantel {

class HalationKernel : public WorkingTextureKernel {
 public:
  // The values a run derives from the State and the source's description.
  struct Derived {
    TextureDesc working;  // source at the working size, memory flags 8
    TextureDesc mask;     // the working description in the intermediate pixel format
    float low = 0.0f;
    float high = 0.0f;
    float erosion_opacity = 0.0f;
    std::size_t dilation_size = 0;
    float p = 1.0f;  // power + 1: scales the blur transforms and the second radius
    float ratio = 1.0f;
    float radius = 0.0f;
    float4 first_radius;
    float4 second_radius;
    ChannelTransform first_transform;
    float scattering = 0.0f;
    float scattering_amp = 0.0f;
    float layer_exponent = 0.0f;  // the layer pass's exponent of the added light (from scattering)
    float impact = 0.0f;
    // Bound to the layer pass, which does not use threshold and power in its result.
    bool mask_mode = false;
    float threshold = 0.0f;
    float defringe = 0.0f;  // kernel value of blue_compensation
    float power = 0.0f;     // kernel value of power
  };

  // Arguments of "kernel_halation_mask" and "kernel_halation_contrast".
  enum class EdgeArg { low = first_argument, high };
  // Arguments of "kernel_halation_layer".
  enum class LayerArg {
    resampled = first_argument,
    halation,
    halation_mask,
    mask_mode,
    impact,
    threshold,
    low,
    high,
    scattering,
    scattering_amp,
    defringe,
    power
  };
  // The working textures the layer pass reads.
  struct LayerTextures {
    std::shared_ptr<TextureHolder> resampled;
    std::shared_ptr<TextureHolder> halation;
    std::shared_ptr<TextureHolder> halation_mask;
  };

  static void bind_edges(CommandEncoder& encoder, const Derived& d);
  static void bind_layer(CommandEncoder& encoder, const Derived& d, const LayerTextures& textures);

  // The derived values; ratio q is the working height over basic_size (1 when source is empty).
  static Derived derive(const State& state, const TextureDesc* source);
  // The fixed transform of the second blur.
  static const ChannelTransform& second_transform();

  HalationKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination,
                 bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~HalationKernel() override;

  using Kernel::process;
  // One run: fifteen passes, the last writing destination_.
  void process() override;

  // Make or reuse the working textures and aim the resampling launch at the working texture.
  void prepare();
  // Drop the working textures.
  void release();

 private:
  std::shared_ptr<TextureHolder> mask_texture_;
  std::shared_ptr<TextureHolder> halation_texture_;
  std::shared_ptr<Kernel> layer_kernel_;
  std::shared_ptr<Kernel> mask_kernel_;
  std::shared_ptr<Kernel> contrast_kernel_;
  std::shared_ptr<BlendKernel> blend_kernel_;
  Derived run_;  // derive() of the current run, bound by the launches
};

}  // namespace vorantel
