/*
 * Applies a print-film LUT. An owned FilmPrintKernelProfile renders the LUT texture from the print
 * options, and setup binds that texture together with an opacity derived from the current state.
 * set_state re-renders the LUT immediately, while process re-renders it first only when
 * needs_update_ is set.
 */
#include "vorantel/framework/FilmPrintKernel.h"

#include <algorithm>
#include <cmath>

namespace vorantel {

FilmPrintKernel::Derived FilmPrintKernel::derive(const State& state) {
  const auto& p = state.print_options;
  // With emulation on, the opacity is 1. Otherwise the opacity grows as log(500·s + 1) capped at
  // 1: s = 0 gives 0, and s of about 0.0034 already reaches 1.
  if (p.print_film_emulation) return {1.0f};
  const float s = std::fabs(p.exposure / 3.0f) + std::fabs(p.tonal_contrast.kernel_value()) +
                  std::fabs(p.color_density.kernel_value());
  return {std::min(1.0f, std::log(s * 500.0f + 1.0f))};
}

void FilmPrintKernel::bind_print(CommandEncoder& encoder, const Derived& d,
                                 const std::shared_ptr<TextureHolder>& lut) {
  bind(encoder, Arg::lut, lut);
  bind(encoder, Arg::opacity, d.opacity);
}

FilmPrintKernel::FilmPrintKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_film_print", source, destination, wait_until_completed, library_path),
      state_(state),
      profile_(std::make_shared<impl::FilmPrintKernelProfile>(command_queue, state_, wait_until_completed,
                                                              library_path)) {}

FilmPrintKernel::~FilmPrintKernel() = default;

void FilmPrintKernel::set_state(const State& state) {
  state_ = state;
  profile_->set_state(state);
  profile_->process();
}

void FilmPrintKernel::process() {
  if (needs_update_) {
    profile_->process();
    // The flag is cleared after the render, so later runs reuse the same LUT until it is set
    // again.
    needs_update_ = false;
  }
  Kernel::process();
}

void FilmPrintKernel::setup(CommandEncoder& encoder) {
  bind_print(encoder, derive(state_), profile_->get_print_lut()->get_texture());
}

}  // namespace vorantel
