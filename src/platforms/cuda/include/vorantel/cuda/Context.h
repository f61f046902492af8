// The CUDA record of a stream someone else owns: its context, its device and the device facts
// every launch and texture needs; the checker every CUDA call of the back end goes through.
#pragma once

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vorantel/gpu/Command.h"

namespace vorantel::cuda {

// Throws std::runtime_error in the one message form of the back end when result is not 0:
// "CUDA error at <file>:<line> <code>(<name>), kernel: <kernel>; : <call text>".
void check_call(long result, const char* call_text, const char* file, int line, const std::string& kernel_name = {});

// The message check_call throws, for a failed result.
std::string error_message(long result, const char* call_text, const char* file, int line,
                          const std::string& kernel_name);

#define VORANTEL_CUDA_CHECK(call) ::vorantel::cuda::check_call(static_cast<long>(call), #call, __FILE__, __LINE__)
#define VORANTEL_CUDA_CHECK_KERNEL(call, kernel) \
  ::vorantel::cuda::check_call(static_cast<long>(call), #call, __FILE__, __LINE__, kernel)

// A context as the caches know it: its handle and the driver's identifier of it (0 when the driver
// gives none), so that a later context at the same address is another key.
struct ContextKey {
  CUcontext context = nullptr;
  unsigned long long id = 0;
  auto operator<=>(const ContextKey&) const = default;
};

// Facts of a stream's device, looked up once per context for the life of the process.
struct device_ref {
  CUcontext context = nullptr;
  unsigned long long context_id = 0;
  CUdevice device_id = 0;
  bool half_texture_allowed = false;
  std::uint64_t max_threads_per_block = 16;
  int max_threads_dim[3] = {1, 1, 1};
};

// Owns nothing: the stream and its context belong to the host or to the device cache.
class Context {
 public:
  // Asks the driver for the stream's context every time; the device facts are looked up once per
  // context. Throws std::runtime_error when the stream's context or device cannot be queried; the
  // next Context of that stream then queries again.
  explicit Context(const void* command_queue);

  CUstream get_command_queue() const noexcept { return command_queue_; }
  CUcontext get_command_context() const noexcept { return device_ref_.context; }
  const device_ref& get_device_ref() const noexcept { return device_ref_; }
  ContextKey get_context_key() const noexcept { return {device_ref_.context, device_ref_.context_id}; }

  // Makes the stream's context current on the calling thread / restores the previous one.
  void push() const;
  void pop() const;
  // Returns when the work enqueued on the stream has finished; fails as the checker says.
  void synchronize() const;

  // Results are returned, not checked: a failed query leaves the records as they were.
  cudaError_t get_device_properties(cudaDeviceProp& props) const;
  cudaError_t get_memory_info(std::size_t& total, std::size_t& free) const;

  bool is_half_texture_allowed() const noexcept { return device_ref_.half_texture_allowed; }
  std::size_t get_max_threads_per_block() const noexcept { return device_ref_.max_threads_per_block; }

  // Contexts whose facts are cached, for inspection.
  static std::size_t cached_context_count();

 protected:
  CUstream command_queue_ = nullptr;
  device_ref device_ref_{};
};

// The context of a stream, current for the life of the scope: pop is checked when the work
// succeeded (finish) and always happens, unchecked, when an exception leaves the scope.
class ContextScope {
 public:
  explicit ContextScope(const Context& context) : context_(context) { context_.push(); }
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

  // Checked pop; the destructor then does nothing.
  void finish();

 private:
  const Context& context_;
  bool popped_ = false;
};

// Device facts from a property record, the rule the lookup applies.
device_ref device_facts(CUcontext context, CUdevice device, const cudaDeviceProp& props) noexcept;

// The CUDA half of a command.
class Command final : public impl::Command, public Context {
 public:
  Command(const void* command_queue, bool wait_until_completed);

  const void* get_command_queue() const override { return Context::get_command_queue(); }
  std::uint64_t get_context_id() const override {
    const ContextKey key = get_context_key();
    return key.id != 0 ? key.id : reinterpret_cast<std::uintptr_t>(key.context);
  }
};

// The module file the kernels are loaded from when a caller gives no path: default.fatbin in
// Contents/Resources of the bundle that holds the loaded library, else in the standard bundle
// location /usr/OFX/Plugins/VorantelHalationCuda_x86_64_v5.ofx.bundle.
std::string get_default_library_path();

// The module path for a library file: <bundle>/Contents/Resources/default.fatbin when the file
// lies at <bundle>/Contents/Linux-x86-64/<name>, else the standard bundle's.
std::string module_path_for_library(const std::string& library_file);

inline constexpr const char* kStandardModulePath =
    "/usr/OFX/Plugins/VorantelHalationCuda_x86_64_v5.ofx.bundle/Contents/Resources/default.fatbin";

}  // namespace vorantel::cuda

// Tells the NVIDIA driver of a machine with switchable graphics to run the process on the GPU.
extern "C" {
__attribute__((visibility("default"))) extern std::uint32_t NvOptimusEnablementCuda;
}
