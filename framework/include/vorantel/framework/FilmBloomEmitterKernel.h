#pragma once

// The light emitter of bloom, at the working resolution: the light above a luma threshold
// ("kernel_glowUpperThreshold"), blurred, brightened ("kernel_glowBrightness") and weighted by an
// inverted, widely blurred copy of itself ("kernel_glowReveresedEdges" then a fast blur, by
// FilmBloomInverseMask; "kernel_glowBlendInverseMask"). Device header shared/FilmBloom145.h.

#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

#include <memory>
#include <string>

namespace vorantel {

// The inverted copy of the emitter's light, blurred by radius.
class FilmBloomInverseMask : public Kernel {
 public:
  // Arguments of "kernel_glowReveresedEdges".
  enum class Arg { is_inverse = first_argument };

  FilmBloomInverseMask(const void* command_queue, float radius, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination,
                       bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");

  using Kernel::process;
  // The inversion into the destination, then the blur of the destination in place.
  void process() override;
  void setup(CommandEncoder& encoder) override;

 private:
  float radius_;
};

class FilmBloomEmitterKernel : public Kernel {
 public:
  struct Options {
    float upper = 0.0f;               // luma threshold
    float diffusion_radius = 0.0f;    // blur of the light
    float brightness_amplify = 0.0f;  // the brightness pass raises by 2^(2.5 x this)
    float inverse_mask_radius = 0.0f;
    float falloff = 0.0f;  // share of the light below the threshold that is removed
  };

  enum class ThresholdArg { upper = first_argument, falloff };
  enum class BrightnessArg { level = first_argument };
  enum class InverseBlendArg { inverse = first_argument };

  // The exponent the brightness pass receives.
  static float brightness_level(const Options& options) { return options.brightness_amplify * 2.5f; }

  static void bind_threshold(CommandEncoder& encoder, const Options& options);
  static void bind_brightness(CommandEncoder& encoder, const Options& options);
  static void bind_inverse_blend(CommandEncoder& encoder, const std::shared_ptr<TextureHolder>& inverse);

  FilmBloomEmitterKernel(const void* command_queue, const Options& options,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed = default_wait_until_completed,
                         const std::string& library_path = "");
  ~FilmBloomEmitterKernel() override;

  using Kernel::process;
  // Threshold into the destination, then the inverse mask, blur, brightness and inverse-mask
  // weighting of the destination in place.
  void process() override;
  void setup(CommandEncoder& encoder) override;

 private:
  Options options_;
  std::shared_ptr<TextureHolder> inverse_texture_;
  std::shared_ptr<FilmBloomInverseMask> inverse_mask_;
  std::shared_ptr<Kernel> brightness_kernel_;
  std::shared_ptr<Kernel> inverse_blend_kernel_;
};

}  // namespace vorantel
