#include "vorantel/framework/WBKernel.h"

namespace vorantel {

WBKernel::Derived WBKernel::derive(const State& state) {
  return {state.input.wb.temperature.kernel_value(), state.input.wb.tint.kernel_value()};
}

void WBKernel::bind_white_balance(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::temperature, d.temperature);
  bind(encoder, Arg::tint, d.tint);
}

WBKernel::WBKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, "kernel_white_balance", source, destination, wait_until_completed, library_path),
      state_(state) {}

WBKernel::~WBKernel() = default;

void WBKernel::setup(CommandEncoder& encoder) { bind_white_balance(encoder, derive(state_)); }

}  // namespace vorantel
