#include "vorantel/gpu/Kernel.h"

#include "vorantel/gpu/Texture.h"

#include <stdexcept>

namespace vorantel {

// Adds a source and a destination texture to a Function. Kernel::process binds the source, the
// destination and then anything setup adds, and launches over a grid sized from the textures. The
// textures sit in a shared impl::Kernel that the setters change in place. Subclasses extend setup
// to bind further arguments from slot 2 on, or override get_encoder_size for kernels without
// textures.
Kernel::Kernel(const void* command_queue, const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      kernel_(std::make_shared<impl::Kernel>(impl::Kernel{source, destination})) {}

// Replacing the textures goes through the virtual setters, so subclass hooks such as a placement
// update run before the launch.
void Kernel::process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination) {
  set_source(source);
  set_destination(destination);
  process();
}

// The source takes slot 0 and the destination the next slot, so with no source the destination
// sits in slot 0. The grid follows the destination, then the source, then get_encoder_size.
void Kernel::process() {
  execute([this](CommandEncoder& encoder) -> CommandEncoder::Size {
    const auto& source = get_source();
    const auto& destination = get_destination();
    int index = 0;
    if (source) encoder.set(source, index++);
    if (destination) encoder.set(destination, index);
    setup(encoder);
    if (destination) return {destination->get_width(), destination->get_height(), destination->get_depth()};
    if (source) return {source->get_width(), source->get_height(), source->get_depth()};
    return get_encoder_size();
  });
}

void Kernel::setup(CommandEncoder& encoder) {
  if (setup_handler) setup_handler(encoder);
}

const std::shared_ptr<TextureHolder>& Kernel::get_source() const { return kernel_->source; }

const std::shared_ptr<TextureHolder>& Kernel::get_destination() const { return kernel_->destination; }

void Kernel::set_source(const std::shared_ptr<TextureHolder>& source) { kernel_->source = source; }

void Kernel::set_destination(const std::shared_ptr<TextureHolder>& destination) { kernel_->destination = destination; }

// The default throws, so a kernel with neither texture must override this to be launched.
CommandEncoder::Size Kernel::get_encoder_size() {
  throw std::runtime_error("get_encoder_size must be defined for kernel: " + get_kernel_name());
}

}  // namespace vorantel
