#pragma once

// Renders the print's corrections into a 65-point 3D LUT for vorantel::FilmPrintKernel:
// "kernel_film_print_lut" (device header shared/FilmPrint.h) reads every texel of an identity LUT
// and writes the exposed, contrasted and density-corrected colour into the print LUT. process()
// (either form) always renders from the identity LUT into the print LUT.
//
// Both LUTs are 65^3 identity LUTs (CLut3DIdentity: texel (i, j, k) starts as (i, j, k) / 64 with
// alpha 1), made on the queue at construction.

#include "vorantel/State.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/CLut.h"
#include "vorantel/gpu/Kernel.h"

#include <cstddef>

namespace vorantel::impl {

class FilmPrintKernelProfile : public vorantel::Kernel {
 public:
  static constexpr std::size_t lut_size = 65;

  // The arguments of "kernel_film_print_lut" from index 2.
  struct Derived {
    float exposure = 0.0f;  // stops
    bool print_film_emulation = false;
    float contrast = 0.0f;  // kernel value of the tonal contrast
    float print_density = 4.0f;
    float color_density = 0.0f;  // kernel value
    int model = State::normal_print_model;
  };
  static Derived derive(const State& state);

  // Arguments of "kernel_film_print_lut".
  enum class Arg { exposure = first_argument, print_film_emulation, contrast, print_density, color_density, model };
  static void bind_print_lut(CommandEncoder& encoder, const Derived& d);

  FilmPrintKernelProfile(const void* command_queue, const State& state,
                         bool wait_until_completed = default_wait_until_completed,
                         const std::string& library_path = "");
  ~FilmPrintKernelProfile() override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  const std::shared_ptr<CLut>& get_identity_lut() const { return identity_lut_; }
  const std::shared_ptr<CLut>& get_print_lut() const { return print_lut_; }

  // Renders the print LUT; the arguments of the two-texture form are ignored.
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void process() override;
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  std::shared_ptr<CLut> identity_lut_;
  std::shared_ptr<CLut> print_lut_;
};

}  // namespace vorantel::impl
