#include "vorantel/framework/WBKernel.h"

namespace vorantel {

WBKernel::WBKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, "kernel_white_balance", source, destination, wait_until_completed, library_path),
      state_(state) {}

WBKernel::~WBKernel() = default;

void WBKernel::setup(CommandEncoder& encoder) {
  encoder.set(state_.input.wb.temperature.kernel_value(), 2);
  encoder.set(state_.input.wb.tint.kernel_value(), 3);
}

}  // namespace vorantel
