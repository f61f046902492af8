#pragma once

// Film print: the print's exposure along measured print curves, its tonal contrast and colour
// density, rendered into a 65^3 LUT by impl::FilmPrintKernelProfile ("kernel_film_print_lut") and
// applied by "kernel_film_print" (device header shared/FilmPrint.h): the frame read through the LUT
// and mixed with itself by the opacity. The LUT is rendered at the first run after construction and
// again at every set_state, never per frame.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/framework/FilmPrintKernelProfile.h"
#include "vorantel/gpu/Kernel.h"

#include <memory>

namespace vorantel {

class FilmPrintKernel : public Kernel {
 public:
  struct Derived {
    // 1 with film emulation, else min(1, ln(500 s + 1)) for s the sum of |exposure / 3|, |tonal
    // contrast| and |colour density| (kernel values): any correction shows at once, none gives 0.
    float opacity = 0.0f;
  };
  static Derived derive(const State& state);

  // Arguments of "kernel_film_print".
  enum class Arg { lut = first_argument, opacity };
  static void bind_print(CommandEncoder& encoder, const Derived& d, const std::shared_ptr<TextureHolder>& lut);

  FilmPrintKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination,
                  bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~FilmPrintKernel() override;

  // Copies the State here and into the LUT renderer and renders the LUT at once.
  void set_state(const State& state);
  const State& get_state() const { return state_; }
  const std::shared_ptr<impl::FilmPrintKernelProfile>& get_profile() const { return profile_; }

  using Kernel::process;
  // Renders the LUT first when it has not been rendered since construction.
  void process() override;
  // bind_print with derive() of the State copy and the print LUT.
  void setup(CommandEncoder& encoder) override;

 private:
  bool needs_update_ = true;
  State state_;
  std::shared_ptr<impl::FilmPrintKernelProfile> profile_;
};

}  // namespace vorantel
