#pragma once

// Film expand: one pass, "kernel_film_expand" (device header shared/FilmExpand.h), that stretches
// the levels between the black and the white point and blends the stretched frame onto the frame in
// the expand mode with the impact. Alpha is kept.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class FilmExpandKernel : public Kernel {
 public:
  struct Derived {
    float black_point = 0.0f;  // blacks / 100
    float white_point = 1.0f;  // whites / 100
    float impact = 1.0f;
    int mode = 0;  // VRTL_BlendingMode
  };
  static Derived derive(const State& state);

  // Arguments of "kernel_film_expand".
  enum class Arg { black_point = first_argument, white_point, impact, mode };
  static void bind_expand(CommandEncoder& encoder, const Derived& d);

  FilmExpandKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination,
                   bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~FilmExpandKernel() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // bind_expand with derive() of the State copy.
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace vorantel
