#include "vorantel/framework/FilmSaturationKernel.h"

namespace vorantel {

FilmSaturationKernel::Derived FilmSaturationKernel::derive(const State& state) {
  return {0.0f, state.print_options.saturation.kernel_value()};
}

FilmSaturationKernel::FilmSaturationKernel(const void* command_queue, const State& state,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_film_saturation", source, destination, wait_until_completed, library_path),
      state_(state) {}

FilmSaturationKernel::~FilmSaturationKernel() = default;

void FilmSaturationKernel::setup(CommandEncoder& encoder) {
  const Derived d = derive(state_);
  encoder.set(d.level, 2);
  encoder.set(d.saturation, 3);
}

}  // namespace vorantel
