/*
 * Blends a second texture into the output: Kernel::process binds the source and destination in
 * slots 0 and 1, and setup adds the blend texture and the state's output opacity value.
 */
#include "vorantel/gpu/OutputBlendKernel.h"

#include <stdexcept>

namespace vorantel {

OutputBlendKernel::OutputBlendKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& blend_source,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : Kernel(command_queue, "kernel_vorantel_output_blend", source, destination, wait_until_completed, library_path),
      state_(state),
      blend_source_(blend_source) {}

OutputBlendKernel::~OutputBlendKernel() = default;

// Kernel::process calls this after binding the textures, so a missing texture of any of the three
// fails here before launch. The blend source must be in slot 2 and the opacity in slot 3.
void OutputBlendKernel::setup(CommandEncoder& encoder) {
  if (!get_source() || !get_destination() || !blend_source_)
    throw std::runtime_error(get_kernel_name() +
                             ": output blending needs a source, a destination and a blend source texture");
  encoder.set(blend_source_, 2);
  encoder.set(state_.output.opacity.kernel_value(), 3);
}

}  // namespace vorantel
