#pragma once

// A Command with one named GPU kernel, found or loaded at construction, and a launch operation
// whose block binds the arguments and chooses the grid.
//
// Back-end contract. The back end derives its kernel half from vorantel::impl::Function and defines
//
//   std::shared_ptr<vorantel::impl::Function>
//   vorantel::impl::Function::Make(const std::shared_ptr<vorantel::impl::Command>& command,
//                                  const std::string& kernel_name, const std::string& library_path);
//
// which finds the kernel in the back end's process-wide cache or loads it (from the library path,
// or from the deliverable's built-in kernel library when the path is empty) and throws
// std::runtime_error when it cannot. Its execute:
//   - calls the block with an encoder bound to this kernel (an empty block throws
//     std::bad_function_call); the block binds every argument and returns the grid;
//   - enqueues nothing when any extent of the grid is 0;
//   - otherwise launches one work item per grid element on the command's queue (rounding the grid
//     up is allowed: kernels return for ids outside their size) and, when the command's wait flag
//     is set at that moment, returns only after the kernel finished;
//   - throws std::runtime_error when the launch fails.

#include "vorantel/gpu/Command.h"
#include "vorantel/gpu/CommandEncoder.h"

#include <functional>
#include <memory>
#include <string>

namespace vorantel {

using LaunchBlock = std::function<CommandEncoder::Size(CommandEncoder&)>;

namespace impl {

class Function {
 public:
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;
  virtual ~Function() = default;

  virtual void execute(const LaunchBlock& block) = 0;

  const std::shared_ptr<Command>& get_command() const noexcept { return command_; }
  const std::string& get_kernel_name() const noexcept { return kernel_name_; }
  const std::string& get_library_path() const noexcept { return library_path_; }

  // Defined by the back end (see the top of this file).
  static std::shared_ptr<Function> Make(const std::shared_ptr<Command>& command, const std::string& kernel_name,
                                        const std::string& library_path);

 protected:
  Function(std::shared_ptr<Command> command, std::string kernel_name, std::string library_path)
      : command_(std::move(command)), kernel_name_(std::move(kernel_name)), library_path_(std::move(library_path)) {}

 private:
  std::shared_ptr<Command> command_;
  std::string kernel_name_;
  std::string library_path_;
};

}  // namespace impl

class Function : public Command {
 public:
  // The plug-in always passes an empty library path (the deliverable's own kernel library).
  Function(const void* command_queue, const std::string& kernel_name, bool wait_until_completed,
           const std::string& library_path);
  ~Function() override = default;

  // One launch; see the back-end contract above. Exceptions pass through.
  void execute(const LaunchBlock& block) const;

  const std::string& get_kernel_name() const;
  // Kernels pass it unchanged to the sub-kernels they create.
  const std::string& get_library_path() const;

 private:
  std::shared_ptr<impl::Function> function_;
};

}  // namespace vorantel
