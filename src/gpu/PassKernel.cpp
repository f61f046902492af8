/*
 * Copies the source texture into the destination with the library's pass kernel; FastBlur uses it
 * for zero-radius blurs and for modest downscales.
 */
#include "vorantel/gpu/PassKernel.h"

namespace vorantel {

PassKernel::PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, "kernel_vorantel_pass", source, destination, wait_until_completed, library_path) {}

}  // namespace vorantel
