#pragma once

// Renders a grain texture: gradient noise centred on 0.5 with alpha 1, two layers blended by the
// source's luma, optionally coloured and on a rotated lattice ("kernel_film_grain_generator" in
// the device header shared/FilmGrain.h). Every launch draws a new animation value from the
// generator's own process-wide timer.

#include "vorantel/framework/GrainTimer.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vorantel {

class FilmGrainGenerator : public Kernel {
 public:
  struct Options {
    std::uint32_t is_clustered = 1;  // the lattice rotation comes from a random vector
    float cluster_size = 1.6f;       // grain size in texels of the texture
    float scale = 1.0f;
    std::uint32_t colored = 1;  // green and blue get their own noise
    float color = 0.5f;         // 0 monochrome, 1 independent channels
    float rotation = 1.0f;
  };
  static_assert(sizeof(Options) == 24);

  // Arguments of "kernel_film_grain_generator"; the flags are 32-bit integers.
  enum class Arg { is_clustered = first_argument, cluster_size, scale, colored, color, rotation, timer };

  static void bind_generator(CommandEncoder& encoder, const Options& options, float timer);

  // The process-wide timer of the generators.
  static GrainTimer& timer();

  FilmGrainGenerator(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination,
                     bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~FilmGrainGenerator() override;

  // Binds the options and one draw of the timer.
  void setup(CommandEncoder& encoder) override;

 private:
  Options options_;
};

}  // namespace vorantel
