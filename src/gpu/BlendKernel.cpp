/*
 * Binds the overlay, mask, opacity, mode and interpolation that kernel_blend needs on top of the
 * source and destination the Kernel base holds. When no mask is passed, the constructor puts a
 * one-texel white float texture in its place.
 */
#include "vorantel/gpu/BlendKernel.h"

#include <stdexcept>

#include "vorantel/gpu/Texture.h"

namespace vorantel {

namespace {

// Stands in for a missing mask: a 1 x 1 x 1 read-write texture with four float channels, each set
// to 1.
std::shared_ptr<TextureHolder> make_white_mask(const void* command_queue) {
  static constexpr float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const TextureDesc desc{1, 1, 1, 4, TextureDesc::rgba32float, TextureDesc::texture_2d, TextureDesc::read_write, ""};
  return TextureHolder::Make(command_queue, desc, white);
}

}  // namespace

BlendKernel::BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& overlay, const std::shared_ptr<TextureHolder>& mask,
                         float opacity, int mode, int interpolation, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, "kernel_blend", source, destination, wait_until_completed, library_path),
      overlay_(overlay),
      mask_(mask ? mask : make_white_mask(command_queue)),
      opacity_(opacity),
      mode_(mode),
      interpolation_(interpolation) {}

BlendKernel::~BlendKernel() = default;

void BlendKernel::setup(CommandEncoder& encoder) {
  // Throws before any argument is bound, so a missing texture never leaves a half-encoded command.
  if (!get_source() || !get_destination() || !overlay_)
    throw std::runtime_error(get_kernel_name() + ": blending needs a source, a destination and an overlay texture");
  encoder.set(overlay_, 2);
  // Slot 3 tells the kernel whether slot 7 holds a mask; with the white default in place this is
  // true.
  encoder.set(mask_ != nullptr, 3);
  encoder.set(opacity_, 4);
  encoder.set(mode_, 5);
  encoder.set(interpolation_, 6);
  // The mask is bound only when present, which keeps slot 7 empty whenever slot 3 says false.
  if (mask_) encoder.set(mask_, 7);
}

}  // namespace vorantel
