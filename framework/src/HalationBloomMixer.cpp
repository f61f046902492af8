/*
 * Combines halation and bloom. Each enabled effect renders from the source into its own
 * intermediate texture, then the mixer kernel binds both textures with their enable flags and mask
 * modes and writes the destination. prepare creates both textures at the source's size on every
 * process, and they are dropped once the mixer has run.
 */
#include "vorantel/framework/HalationBloomMixer.h"

#include "vorantel/framework/FilmBloomKernel.h"
#include "vorantel/framework/HalationKernel.h"
#include "vorantel/gpu/Texture.h"

namespace vorantel {

HalationBloomMixer::Derived HalationBloomMixer::derive(const State& state) {
  Derived d;
  // The user's mask modes are kept for the mixer, while the copy of the state handed to the
  // effects forces the bloom mask view on and the halation mask view off.
  d.bloom_mask_mode = state.bloom_options.mask_view.mode;
  d.halation_mask_mode = state.halation_options.mask_view.mode;
  d.bloom_enabled = state.bloom_options.enabled;
  d.halation_enabled = state.halation_options.enabled;
  d.effects = state;
  d.effects.bloom_options.mask_view.mode = true;
  d.effects.halation_options.mask_view.mode = false;
  return d;
}

void HalationBloomMixer::bind_mixer(CommandEncoder& encoder, const Derived& d,
                                    const std::shared_ptr<TextureHolder>& bloom,
                                    const std::shared_ptr<TextureHolder>& halation) {
  bind(encoder, Arg::bloom_source, bloom);
  bind(encoder, Arg::halation_source, halation);
  bind(encoder, Arg::bloom_enabled, d.bloom_enabled);
  bind(encoder, Arg::halation_enabled, d.halation_enabled);
  bind(encoder, Arg::bloom_mask_mode, d.bloom_mask_mode);
  bind(encoder, Arg::halation_mask_mode, d.halation_mask_mode);
}

HalationBloomMixer::HalationBloomMixer(const void* command_queue, const State& state,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, "kernel_halation_bloom_mixer", source, destination, wait_until_completed, library_path) {
  set_state(state);
}

HalationBloomMixer::~HalationBloomMixer() = default;

void HalationBloomMixer::setup(CommandEncoder& encoder) {
  bind_mixer(encoder, derived_, bloom_texture_, halation_texture_);
}

void HalationBloomMixer::prepare() {
  const auto& source = get_source();
  if (!source) return;
  TextureDesc desc = source->get_desc();
  // Both textures keep the source's size and differ only in using the intermediate pixel format.
  desc.pixel_format = intermediate_pixel_format;
  bloom_texture_ = TextureHolder::Make(get_command_queue(), desc);
  halation_texture_ = TextureHolder::Make(get_command_queue(), desc);
}

void HalationBloomMixer::process() {
  prepare();
  const auto source = get_source();
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  // A disabled effect leaves its texture unwritten; the mixer receives the enable flags to account
  // for that.
  if (derived_.halation_enabled)
    HalationKernel(queue, derived_.effects, nullptr, nullptr, wait, library).process(source, halation_texture_);
  if (derived_.bloom_enabled)
    FilmBloomKernel(queue, derived_.effects, nullptr, nullptr, wait, library).process(source, bloom_texture_);
  // The base process runs the mixer, whose setup binds derived_ and the two effect textures.
  Kernel::process();
  // Both intermediate textures are released after each run, so nothing is kept between calls.
  bloom_texture_.reset();
  halation_texture_.reset();
}

}  // namespace vorantel
