/*
 * Wraps the resampling kernel so that it downsamples its source into a separately held working
 * texture. Its own destination is kept outside the base class, which is built with a null
 * destination. Helpers reuse or allocate textures by size, work out launch grids and clear the
 * textures of other kernels.
 */
#include "vorantel/framework/WorkingTextureKernel.h"

namespace vorantel {

WorkingTextureKernel::WorkingTextureKernel(const void* command_queue, const State& state,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path, int mode)
    : ResampleKernel(command_queue, source, nullptr, mode, wait_until_completed, library_path),
      state_(state),
      destination_(destination) {}

WorkingTextureKernel::~WorkingTextureKernel() = default;

const std::shared_ptr<TextureHolder>& WorkingTextureKernel::get_destination() const { return destination_; }

void WorkingTextureKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  destination_ = destination;
}

void WorkingTextureKernel::reuse_or_make(std::shared_ptr<TextureHolder>& texture, const void* queue,
                                         const TextureDesc& desc) {
  // A texture is reused when its width and height match; other descriptor fields are not compared.
  if (texture && texture->get_width() == desc.width && texture->get_height() == desc.height) return;
  texture = TextureHolder::Make(queue, desc);
}

CommandEncoder::Size WorkingTextureKernel::size_of(const std::shared_ptr<TextureHolder>& t) {
  // A null texture gives an empty 0 x 0 x 0 grid.
  if (!t) return {0, 0, 0};
  return {t->get_width(), t->get_height(), t->get_depth()};
}

void WorkingTextureKernel::detach(std::initializer_list<std::shared_ptr<Kernel>> kernels) {
  for (const auto& kernel : kernels) {
    kernel->set_source(nullptr);
    kernel->set_destination(nullptr);
  }
}

// The resampling base's own launch from the source into the working texture. The launch binds
// the Kernel-level textures itself: the generic binder would reach destination_ through the
// overridden getter.
void WorkingTextureKernel::downsample() {
  const auto& source = get_source();
  const auto& working = working_;
  execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
    if (source) encoder.set(source, 0);
    // The working texture takes slot 1 after a source, or slot 0 when there is no source. The grid
    // follows the working texture first, then the source, then the encoder's default.
    if (working) encoder.set(working, source ? 1 : 0);
    setup(encoder);
    if (working) return size_of(working);
    if (source) return size_of(source);
    return get_encoder_size();
  });
}

}  // namespace vorantel
