#include "vorantel/framework/FilmNormalizeKernel.h"

namespace vorantel {

FilmNormalizeKernel::FilmNormalizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination, bool direction,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_vorantel_clut_normalize", source, destination, wait_until_completed,
             library_path),
      direction_(direction) {}

FilmNormalizeKernel::~FilmNormalizeKernel() = default;

void FilmNormalizeKernel::setup(CommandEncoder& encoder) { encoder.set(direction_, 2); }

}  // namespace vorantel
