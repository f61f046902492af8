#pragma once

// Film saturation of the print section: one pass, "kernel_film_saturation" (device header
// shared/FilmSaturation.h), that pulls every texel towards its grey by the print saturation and
// writes alpha 1.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class FilmSaturationKernel : public Kernel {
 public:
  struct Derived {
    float level = 0.0f;  // always 0: the overlay is laid on the grey itself
    float saturation = 1.0f;
  };
  static Derived derive(const State& state);

  // Arguments of "kernel_film_saturation".
  enum class Arg { level = first_argument, saturation };
  static void bind_saturation(CommandEncoder& encoder, const Derived& d);

  FilmSaturationKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination,
                       bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~FilmSaturationKernel() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // bind_saturation with derive() of the State copy.
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace vorantel
