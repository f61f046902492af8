/*
 * Builds a bloom emitter image in a series of GPU passes. The upper-threshold kernel writes the
 * source into the destination, and a reversed-edges kernel turns that into an inverse mask in a
 * private texture, which it then blurs. The destination is then blurred by the diffusion radius,
 * scaled by a brightness kernel and blended with the inverse mask. The private texture follows the
 * source's description and is remade when it changes. The helper kernels' setup handlers read
 * options_ and inverse_texture_ at run time.
 */
#include "vorantel/framework/FilmBloomEmitterKernel.h"

#include "vorantel/gpu/FastBlur.h"
#include "vorantel/gpu/Texture.h"

namespace vorantel {

namespace {

// A null texture gives a zero size.
CommandEncoder::Size size_of(const std::shared_ptr<TextureHolder>& t) {
  if (!t) return {0, 0, 0};
  return {t->get_width(), t->get_height(), t->get_depth()};
}

// Equal in every field but the label (TextureDesc's own comparison).
bool same_description(const std::shared_ptr<TextureHolder>& texture, const TextureDesc& desc) {
  return texture && texture->get_desc() == desc;
}

}  // namespace

FilmBloomInverseMask::FilmBloomInverseMask(const void* command_queue, float radius,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_glowReveresedEdges", source, destination, wait_until_completed, library_path),
      radius_(radius) {}

// This kernel always runs the shader in inverse mode.
void FilmBloomInverseMask::setup(CommandEncoder& encoder) { bind(encoder, Arg::is_inverse, true); }

void FilmBloomInverseMask::process() {
  Kernel::process();
  const auto& destination = get_destination();
  // Blurs the mask in place, right after writing it.
  FastBlur(get_command_queue(), destination, destination, radius_, get_wait_completed(), get_library_path())
      .process();
}

void FilmBloomEmitterKernel::bind_threshold(CommandEncoder& encoder, const Options& options) {
  bind(encoder, ThresholdArg::upper, options.upper);
  bind(encoder, ThresholdArg::falloff, options.falloff);
}

void FilmBloomEmitterKernel::bind_brightness(CommandEncoder& encoder, const Options& options) {
  bind(encoder, BrightnessArg::level, brightness_level(options));
}

void FilmBloomEmitterKernel::bind_inverse_blend(CommandEncoder& encoder,
                                                const std::shared_ptr<TextureHolder>& inverse) {
  bind(encoder, InverseBlendArg::inverse, inverse);
}

FilmBloomEmitterKernel::FilmBloomEmitterKernel(const void* command_queue, const Options& options,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_glowUpperThreshold", source, destination, wait_until_completed, library_path),
      options_(options) {
  // With no source at construction the inverse texture stays null until process sees a source.
  if (source) inverse_texture_ = TextureHolder::Make(command_queue, source->get_desc());
  inverse_mask_ = std::make_shared<FilmBloomInverseMask>(command_queue, options.inverse_mask_radius, destination,
                                                         inverse_texture_, wait_until_completed, library_path);
  brightness_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_glowBrightness", destination, destination,
                                                wait_until_completed, library_path);
  inverse_blend_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_glowBlendInverseMask", destination,
                                                   destination, wait_until_completed, library_path);
  // Both handlers capture this and read options_ and inverse_texture_ at each run, so a remade
  // inverse texture is picked up.
  brightness_kernel_->setup_handler = [this](CommandEncoder& encoder) {
    bind_brightness(encoder, options_);
    return size_of(brightness_kernel_->get_destination());
  };
  inverse_blend_kernel_->setup_handler = [this](CommandEncoder& encoder) {
    bind_inverse_blend(encoder, inverse_texture_);
    return size_of(inverse_blend_kernel_->get_destination());
  };
}

FilmBloomEmitterKernel::~FilmBloomEmitterKernel() = default;

void FilmBloomEmitterKernel::setup(CommandEncoder& encoder) { bind_threshold(encoder, options_); }

void FilmBloomEmitterKernel::process() {
  const auto& source = get_source();
  const auto& destination = get_destination();
  const void* queue = get_command_queue();
  // Remade only when the description differs, so frames of one size reuse the same texture.
  if (source && !same_description(inverse_texture_, source->get_desc()))
    inverse_texture_ = TextureHolder::Make(queue, source->get_desc());

  Kernel::process();
  // Must follow the threshold pass and precede the blurs: the mask is taken from the unblurred
  // threshold result.
  inverse_mask_->process(destination, inverse_texture_);
  FastBlur(queue, destination, destination, options_.diffusion_radius, get_wait_completed(), get_library_path())
      .process();
  brightness_kernel_->process(destination, destination);
  // Last step: the blurred, brightened bloom is combined with the inverse mask.
  inverse_blend_kernel_->process(destination, destination);
}

}  // namespace vorantel
