#include "vorantel/framework/FilmSaturationKernel.h"

namespace vorantel {

FilmSaturationKernel::Derived FilmSaturationKernel::derive(const State& state) {
  return {0.0f, state.print_options.saturation.kernel_value()};
}

void FilmSaturationKernel::bind_saturation(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::level, d.level);
  bind(encoder, Arg::saturation, d.saturation);
}

FilmSaturationKernel::FilmSaturationKernel(const void* command_queue, const State& state,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_film_saturation", source, destination, wait_until_completed, library_path),
      state_(state) {}

FilmSaturationKernel::~FilmSaturationKernel() = default;

void FilmSaturationKernel::setup(CommandEncoder& encoder) { bind_saturation(encoder, derive(state_)); }

}  // namespace vorantel
