/*
 * Wraps the CLUT normalise GPU kernel, whose only argument is a direction flag; the flag is fixed
 * at construction and bound on every setup.
 */
#include "vorantel/framework/FilmNormalizeKernel.h"

namespace vorantel {

void FilmNormalizeKernel::bind_normalize(CommandEncoder& encoder, bool direction) {
  bind(encoder, Arg::direction, direction);
}

FilmNormalizeKernel::FilmNormalizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination, bool direction,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_vorantel_clut_normalize", source, destination, wait_until_completed,
             library_path),
      direction_(direction) {}

FilmNormalizeKernel::~FilmNormalizeKernel() = default;

void FilmNormalizeKernel::setup(CommandEncoder& encoder) { bind_normalize(encoder, direction_); }

}  // namespace vorantel
