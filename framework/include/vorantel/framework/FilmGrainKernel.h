#pragma once

// Film grain: the frame softened by a pre-blur that follows the grain scale, amount, optical
// resolution and the frame's size against the grain canvas; a grain texture rendered at canvas
// resolution by FilmGrainGenerator from the unblurred frame; the texture read back onto the frame
// and overlaid per tone range ("kernel_film_grain_resampler" in the device header
// shared/FilmGrain.h). The pre-blur and the grained result both live in the destination.
//
// The grain settings' arithmetic (segment values, grain response, canvas ratio, pre-blur radius,
// generator options) is shared with ScanGrainKernel through the static functions here.

#include "vorantel/State.h"
#include "vorantel/framework/FilmGrainGenerator.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/gpu/Texture.h"

#include <memory>
#include <string>

namespace vorantel {

class FilmGrainKernel : public Kernel {
 public:
  struct Derived {
    float ratio = 1.0f;            // canvas over frame
    TextureDesc grain;             // the grain texture
    float prefilter_radius = 0.0f;
    // The resampler's floats.
    float scale = 1.0f;
    float amount = 0.0f;
    float shadows = 0.0f;
    float midtones = 0.0f;
    float highlights = 0.0f;
  };

  // Arguments of "kernel_film_grain_resampler".
  enum class ResamplerArg { grain = first_argument, scale, amount, shadows, midtones, highlights };

  // (value - min) / (max - min) + min.
  static float segment_value(const State::Segment& s);
  // 0.68 x + 0.12 x^2 + 0.2.
  static float response(float x);
  // The generator's options: scale held in [0.5, 1.4], colour 1 when the grain is not coloured.
  static FilmGrainGenerator::Options generator_options(const State& state);
  // max(canvas width / width, canvas height / height); the second when the first is not a number.
  static float canvas_ratio(const State::Grain::CanvasSize& canvas, std::size_t width, std::size_t height);
  // The pre-blur radius at that canvas ratio (a negative or undefined spread counts as 0).
  static float prefilter_radius(const State& state, float ratio);
  // The pre-blur from source into destination: the optical weights (resolution_type 0) or the
  // fast blur, made on owner's queue with its wait flag and library path.
  static void prefilter(const Kernel& owner, const State& state, float radius,
                        const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination);

  static Derived derive(const State& state, const State::Grain::CanvasSize& canvas, const TextureDesc& destination);
  static void bind_resampler(CommandEncoder& encoder, const Derived& d, const std::shared_ptr<TextureHolder>& grain);

  FilmGrainKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination,
                  bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~FilmGrainKernel() override;

  // Replaces the State copy and derives the generator's options again; the canvas stays the
  // constructor's.
  void set_state(const State& state);
  const State& get_state() const { return state_; }
  const FilmGrainGenerator::Options& get_generator_options() const { return generator_options_; }

  // Of the destination.
  float get_canvas_ratio() const;
  TextureDesc get_grain_desc() const;
  std::shared_ptr<TextureHolder> make_grain_texture() const;

  using Kernel::process;
  // Pre-blur, generate, resample; nothing without a source or a destination.
  void process() override;

 private:
  State state_;
  State::Grain::CanvasSize canvas_size_;
  FilmGrainGenerator::Options generator_options_;
};

}  // namespace vorantel
