#pragma once

// White balance of the input stage: one pass, "kernel_white_balance", with the kernel values of
// the State's temperature and tint.

#include "vorantel/State.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class WBKernel : public Kernel {
 public:
  WBKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = default_wait_until_completed,
           const std::string& library_path = "");
  ~WBKernel() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // Index 2 the temperature, 3 the tint (kernel values).
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace vorantel
