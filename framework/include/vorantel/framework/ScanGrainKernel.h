#pragma once

// Scan grain: the grain of a scanned frame, noise evaluated per pixel of the pre-blurred frame
// ("kernel_scan_grain" in the device header shared/ScanGrain.h) instead of a generated texture;
// alpha 1. The settings, the generator options and the pre-blur are film grain's
// (FilmGrainKernel); every launch draws a new animation value from its own process-wide timer.

#include "vorantel/State.h"
#include "vorantel/framework/FilmGrainGenerator.h"
#include "vorantel/framework/GrainTimer.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/gpu/Texture.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vorantel {

class ScanGrainKernel : public Kernel {
 public:
  struct Derived {
    float prefilter_radius = 0.0f;
    float scale = 2.0f;  // 2 x the scale segment x the frame against 1920 x 1080
    float amount = 0.0f;
    float shadows = 0.0f;
    float midtones = 0.0f;
    float highlights = 0.0f;
    float cluster_size = 0.0f;
    std::uint32_t colored = 1;
    float color = 0.0f;
    float rotation = 0.0f;
  };

  // Arguments of "kernel_scan_grain"; colored is a 32-bit integer.
  enum class Arg { scale = first_argument, amount, shadows, midtones, highlights, cluster_size, colored, color,
                   rotation, timer };

  static Derived derive(const State& state, const FilmGrainGenerator::Options& options,
                        const State::Grain::CanvasSize& canvas, const TextureDesc& destination);
  static void bind_scan_grain(CommandEncoder& encoder, const Derived& d, float timer);

  // The process-wide timer of the scan grain launches.
  static GrainTimer& timer();

  ScanGrainKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination,
                  bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~ScanGrainKernel() override;

  void set_state(const State& state);
  const State& get_state() const { return state_; }

  using Kernel::process;
  // Pre-blur, then the grain in place; nothing without a source or a destination.
  void process() override;

 private:
  State state_;
  State::Grain::CanvasSize canvas_size_;
  FilmGrainGenerator::Options generator_options_;
};

}  // namespace vorantel
