#pragma once

// Copies its source into its destination, bilinearly rescaled when the sizes differ
// ("kernel_vorantel_pass").

#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class PassKernel : public Kernel {
 public:
  PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = default_wait_until_completed,
             const std::string& library_path = "");
};

}  // namespace vorantel
