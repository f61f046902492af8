/*
 * Runs the grain-generation GPU kernel with the options copied at construction. Each setup also
 * binds the value returned by draw() on one process-wide timer.
 */
#include "vorantel/framework/FilmGrainGenerator.h"

namespace vorantel {

void FilmGrainGenerator::bind_generator(CommandEncoder& encoder, const Options& options, float timer) {
  bind(encoder, Arg::is_clustered, options.is_clustered);
  bind(encoder, Arg::cluster_size, options.cluster_size);
  bind(encoder, Arg::scale, options.scale);
  bind(encoder, Arg::colored, options.colored);
  bind(encoder, Arg::color, options.color);
  bind(encoder, Arg::rotation, options.rotation);
  bind(encoder, Arg::timer, timer);
}

GrainTimer& FilmGrainGenerator::timer() {
  // This function-local static is created on first use and shared by every FilmGrainGenerator, so
  // all of them draw from the same timer.
  static GrainTimer timer;
  return timer;
}

FilmGrainGenerator::FilmGrainGenerator(const void* command_queue, const Options& options,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, "kernel_film_grain_generator", source, destination, wait_until_completed, library_path),
      options_(options) {}

FilmGrainGenerator::~FilmGrainGenerator() = default;

// The timer value is drawn at each setup, so every dispatch advances the shared timer.
void FilmGrainGenerator::setup(CommandEncoder& encoder) { bind_generator(encoder, options_, timer().draw()); }

}  // namespace vorantel
