#include "vorantel/framework/FilmExpandKernel.h"

namespace vorantel {

FilmExpandKernel::Derived FilmExpandKernel::derive(const State& state) {
  const auto& e = state.expand;
  return {e.blacks.value / 100.0f, e.whites.value / 100.0f, e.value.impact, e.value.mode};
}

FilmExpandKernel::FilmExpandKernel(const void* command_queue, const State& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : Kernel(command_queue, "kernel_film_expand", source, destination, wait_until_completed, library_path),
      state_(state) {}

FilmExpandKernel::~FilmExpandKernel() = default;

void FilmExpandKernel::setup(CommandEncoder& encoder) {
  const Derived d = derive(state_);
  encoder.set(d.black_point, 2);
  encoder.set(d.white_point, 3);
  encoder.set(d.impact, 4);
  encoder.set(d.mode, 5);
}

}  // namespace vorantel
