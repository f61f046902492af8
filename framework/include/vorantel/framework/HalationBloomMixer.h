#pragma once

// Halation and bloom together: both effects run from the same source into two half-float scratch
// textures (halation the finished frame, bloom its glow alone) and one pass,
// "kernel_halation_bloom_mixer" in the device header shared/FilmHalationBloomMixer.h, combines
// them. The two mask-view flags of the State choose what the combination shows.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

#include <memory>
#include <string>

namespace vorantel {

class HalationBloomMixer : public Kernel {
 public:
  // What set_state derives from a State.
  struct Derived {
    State effects;  // handed to both effects: bloom's mask view on (its glow alone), halation's off
    bool bloom_enabled = false;
    bool halation_enabled = false;
    bool bloom_mask_mode = false;  // the given State's mask views
    bool halation_mask_mode = false;
  };

  // Arguments of "kernel_halation_bloom_mixer".
  enum class Arg { bloom_source = first_argument, halation_source, bloom_enabled, halation_enabled, bloom_mask_mode,
                   halation_mask_mode };

  static Derived derive(const State& state);
  static void bind_mixer(CommandEncoder& encoder, const Derived& d, const std::shared_ptr<TextureHolder>& bloom,
                         const std::shared_ptr<TextureHolder>& halation);

  HalationBloomMixer(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination,
                     bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~HalationBloomMixer() override;

  void set_state(const State& state) { derived_ = derive(state); }
  // The copy the effects run with.
  const State& get_state() const { return derived_.effects; }
  bool get_bloom_mask_mode() const { return derived_.bloom_mask_mode; }
  bool get_halation_mask_mode() const { return derived_.halation_mask_mode; }

  using Kernel::process;
  // The enabled effects into their scratch textures, then the mixer's own launch.
  void process() override;
  void setup(CommandEncoder& encoder) override;

  // Two full-size scratch textures in the intermediate pixel format; nothing without a source.
  void prepare();

 private:
  Derived derived_;
  std::shared_ptr<TextureHolder> bloom_texture_;
  std::shared_ptr<TextureHolder> halation_texture_;
};

}  // namespace vorantel
