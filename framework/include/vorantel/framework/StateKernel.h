#pragma once

// Host class of a one-pass effect that keeps its own State copy and binds, at every launch, what
// its static derive() computes from that copy. The effect names its kernel, its Derived values,
// derive() and the bind_<pass> the tests also use, and points bind_derived at that bind:
//
//   class VignetteKernel : public StateKernel<VignetteKernel> {
//    public:
//     static constexpr const char* kernel_name = "kernel_vignette";
//     struct Derived { ... };
//     static Derived derive(const State& state);
//     static void bind_vignette(CommandEncoder& encoder, const Derived& d);
//     static constexpr auto bind_derived = &bind_vignette;
//     using StateKernel::StateKernel;
//   };

#include <memory>
#include <string>

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

template <class Effect>
class StateKernel : public Kernel {
 public:
  StateKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination,
              bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "")
      : Kernel(command_queue, Effect::kernel_name, source, destination, wait_until_completed, library_path),
        state_(state) {}

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // The effect's bind with derive() of the State copy.
  void setup(CommandEncoder& encoder) override { Effect::bind_derived(encoder, Effect::derive(state_)); }

 private:
  State state_;
};

}  // namespace vorantel
