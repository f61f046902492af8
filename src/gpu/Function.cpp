/*
 * Wraps one named GPU kernel from a library as a command on a queue, forwarding launches and its
 * name and library path to the implementation object.
 */
#include "vorantel/gpu/Function.h"

namespace vorantel {

Function::Function(const void* command_queue, const std::string& kernel_name, bool wait_until_completed,
                   const std::string& library_path)
    : Command(command_queue, wait_until_completed),
      function_(impl::Function::Make(get_command_impl(), kernel_name, library_path)) {}

void Function::execute(const LaunchBlock& block) const { function_->execute(block); }

const std::string& Function::get_kernel_name() const { return function_->get_kernel_name(); }

const std::string& Function::get_library_path() const { return function_->get_library_path(); }

}  // namespace vorantel
