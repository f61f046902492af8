#pragma once

// White balance of the input stage: one pass, "kernel_white_balance" in the device header
// shared/WhiteBalance.h, with the kernel values of the State's temperature and tint.

#include "vorantel/framework/StateKernel.h"

namespace vorantel {

class WBKernel : public StateKernel<WBKernel> {
 public:
  static constexpr const char* kernel_name = "kernel_white_balance";

  struct Derived {
    float temperature = 0.0f;  // kernel values
    float tint = 0.0f;
  };

  static Derived derive(const State& state);

  // Arguments of "kernel_white_balance".
  enum class Arg { temperature = first_argument, tint };

  static void bind_white_balance(CommandEncoder& encoder, const Derived& d);
  static constexpr auto bind_derived = &bind_white_balance;

  using StateKernel::StateKernel;
};

}  // namespace vorantel
