#pragma once

// White balance of the input stage: one pass, "kernel_white_balance" in the device header
// shared/WhiteBalance.h, with the kernel values of the State's temperature and tint.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class WBKernel : public Kernel {
 public:
  struct Derived {
    float temperature = 0.0f;  // kernel values
    float tint = 0.0f;
  };

  static Derived derive(const State& state);

  // Arguments of "kernel_white_balance".
  enum class Arg { temperature = first_argument, tint };

  static void bind_white_balance(CommandEncoder& encoder, const Derived& d);

  WBKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = default_wait_until_completed,
           const std::string& library_path = "");
  ~WBKernel() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // bind_white_balance with derive() of the State copy.
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace vorantel
