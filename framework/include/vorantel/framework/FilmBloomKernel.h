#pragma once

// Bloom: the bright parts of a frame glow. At the working resolution (basic_size lines, reduced by
// box average) it finds the edges, runs the emitter (FilmBloomEmitterKernel), weights the light
// by the edge mask ("kernel_glowMaskBlender") and blurs it wide; the full-resolution glow blender
// ("kernel_glowBlender") adds it onto the frame. Device header shared/FilmBloom145.h.
//
// Every value a launch binds comes from derive(), through the bind functions.

#include "vorantel/State.h"
#include "vorantel/framework/FilmBloomEmitterKernel.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/framework/WorkingTextureKernel.h"
#include "vorantel/gpu/EdgesDetector.h"
#include "vorantel/gpu/Texture.h"

#include <memory>
#include <string>

namespace vorantel {

class FilmBloomKernel : public WorkingTextureKernel {
 public:
  struct Derived {
    TextureDesc working;  // source at the working size, memory flags 8
    TextureDesc emitter;  // the working description in the intermediate pixel format
    EdgesDetector::Options edges;
    FilmBloomEmitterKernel::Options emitter_options;
    float final_blur_radius = 0.0f;
    bool mask_mode = false;
    float lights_mask_level = 0.0f;
    float impact = 0.0f;
    float saturation = 0.0f;
  };

  // Arguments of "kernel_glowMaskBlender".
  enum class MaskBlenderArg { mask = first_argument };
  // Arguments of "kernel_glowBlender".
  enum class BlenderArg { source = first_argument, mask, mode, lights_mask_level, impact, saturation };

  // The working descriptions are left empty without a source.
  static Derived derive(const State& state, const TextureDesc* source);

  static void bind_mask_blender(CommandEncoder& encoder, const std::shared_ptr<TextureHolder>& edges);
  static void bind_blender(CommandEncoder& encoder, const Derived& d, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& emitter);

  FilmBloomKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination,
                  bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~FilmBloomKernel() override;

  using Kernel::process;
  // One run: reduce, edges, emitter, mask, blur, blend into destination_.
  void process() override;

  // Make or reuse the working textures and aim the resampling launch at the work texture.
  void prepare();
  // Drop the working textures.
  void release();

 private:
  std::shared_ptr<TextureHolder> blur_texture_;
  std::shared_ptr<TextureHolder> edges_texture_;
  std::shared_ptr<TextureHolder> emitter_texture_;
  std::shared_ptr<Kernel> mask_blender_;
  std::shared_ptr<Kernel> glow_blender_;
  Derived run_;  // derive() of the current run, bound by the launches
};

}  // namespace vorantel
