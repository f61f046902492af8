/*
 * Applies gate weave by copying the source into a scratch texture built from the destination's
 * descriptor. A kernel then reads that scratch texture and writes the destination with the scale,
 * translation and angle taken from the state. Because the pass reads the copy and not the source,
 * source and destination may be the same texture.
 */
#include "vorantel/framework/GateWeaveKernel.h"

#include <stdexcept>

#include "vorantel/gpu/PassKernel.h"

namespace vorantel {

GateWeaveKernel::Derived GateWeaveKernel::derive(const State& state) {
  const auto& g = state.gate_weave;
  return {g.scale, g.translate_x, g.translate_y, g.angle};
}

void GateWeaveKernel::bind_gate_weave(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::scale, d.scale);
  bind(encoder, Arg::x, d.x);
  bind(encoder, Arg::y, d.y);
  bind(encoder, Arg::angle, d.angle);
}

GateWeaveKernel::GateWeaveKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_gate_weave", source, destination, wait_until_completed, library_path),
      state_(state) {}

GateWeaveKernel::~GateWeaveKernel() = default;

void GateWeaveKernel::process() {
  const auto& destination = get_destination();
  // Throws when there is no destination.
  if (!destination) throw std::runtime_error(get_kernel_name() + ": gate weave needs a destination texture");
  const void* queue = get_command_queue();
  const auto scratch = TextureHolder::Make(queue, scratch_description(destination->get_desc()));
  PassKernel(queue, get_source(), scratch, get_wait_completed(), "").process();
  const Derived d = derive(state_);
  execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
    encoder.set(scratch, 0);
    encoder.set(destination, 1);
    bind_gate_weave(encoder, d);
    // The dispatch size comes from the scratch texture, whose descriptor derives from the
    // destination's.
    return {scratch->get_width(), scratch->get_height(), scratch->get_depth()};
  });
}

}  // namespace vorantel
