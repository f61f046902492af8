#include "vorantel/framework/FilmExpandKernel.h"

namespace vorantel {

FilmExpandKernel::Derived FilmExpandKernel::derive(const State& state) {
  const auto& e = state.expand;
  return {e.blacks.value / 100.0f, e.whites.value / 100.0f, e.value.impact, e.value.mode};
}

void FilmExpandKernel::bind_expand(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::black_point, d.black_point);
  bind(encoder, Arg::white_point, d.white_point);
  bind(encoder, Arg::impact, d.impact);
  bind(encoder, Arg::mode, d.mode);
}

FilmExpandKernel::FilmExpandKernel(const void* command_queue, const State& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : Kernel(command_queue, "kernel_film_expand", source, destination, wait_until_completed, library_path),
      state_(state) {}

FilmExpandKernel::~FilmExpandKernel() = default;

void FilmExpandKernel::setup(CommandEncoder& encoder) { bind_expand(encoder, derive(state_)); }

}  // namespace vorantel
