#include "vorantel/cuda/Context.h"

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

extern "C" {
__attribute__((visibility("default"))) std::uint32_t NvOptimusEnablementCuda = 1;
}

namespace vorantel::cuda {

std::string error_message(long result, const char* call_text, const char* file, int line,
                          const std::string& kernel_name) {
  // Driver results share their codes with the runtime's, so one naming function serves both.
  const char* name = cudaGetErrorName(static_cast<cudaError_t>(result));
  std::string message = "CUDA error at ";
  message += file;
  message += ":";
  message += std::to_string(line);
  message += " ";
  message += std::to_string(result);
  message += "(";
  message += name != nullptr ? name : "";
  message += "), kernel: ";
  message += kernel_name;
  message += "; ";
  message += ": ";
  message += call_text;
  return message;
}

void check_call(long result, const char* call_text, const char* file, int line, const std::string& kernel_name) {
  if (result == 0) return;
  throw std::runtime_error(error_message(result, call_text, file, line, kernel_name));
}

namespace {

// Lives from library load to unload; entries are never removed. Keyed by the context, never by the
// stream: a stream handle may be reused for a stream of another context.
std::mutex device_ref_mutex;
std::map<ContextKey, device_ref> device_ref_cache;

}  // namespace

device_ref device_facts(CUcontext context, CUdevice device, const cudaDeviceProp& props) noexcept {
  device_ref ref;
  ref.context = context;
  ref.device_id = device;
  ref.half_texture_allowed = props.major >= 5;
  ref.max_threads_per_block = static_cast<std::uint64_t>(static_cast<std::int64_t>(props.maxThreadsPerBlock));
  for (int i = 0; i < 3; ++i) ref.max_threads_dim[i] = props.maxThreadsDim[i];
  return ref;
}

Context::Context(const void* command_queue)
    : command_queue_(static_cast<CUstream>(const_cast<void*>(command_queue))) {
  // Asked every time: the stream's context is what the caches are keyed by.
  VORANTEL_CUDA_CHECK(cuStreamGetCtx(get_command_queue(), &device_ref_.context));
  // The driver's identifier tells a context apart from an earlier one at the same address.
  unsigned long long context_id = 0;
  if (cuCtxGetId(device_ref_.context, &context_id) != CUDA_SUCCESS) context_id = 0;
  const ContextKey key{device_ref_.context, context_id};

  std::lock_guard lock(device_ref_mutex);
  if (const auto found = device_ref_cache.find(key); found != device_ref_cache.end()) {
    device_ref_ = found->second;
    return;
  }
  {
    ContextScope scope(*this);
    VORANTEL_CUDA_CHECK(cuCtxGetDevice(&device_ref_.device_id));
    scope.finish();
  }
  cudaDeviceProp props;
  std::memset(&props, 0, sizeof(props));
  (void)cudaGetDeviceProperties(&props, device_ref_.device_id);
  device_ref_ = device_facts(device_ref_.context, device_ref_.device_id, props);
  device_ref_.context_id = context_id;
  device_ref_cache.emplace(key, device_ref_);
}

void Context::push() const { VORANTEL_CUDA_CHECK(cuCtxPushCurrent(get_command_context())); }

void Context::pop() const {
  CUcontext popped = nullptr;
  VORANTEL_CUDA_CHECK(cuCtxPopCurrent(&popped));
}

void Context::synchronize() const {
  ContextScope scope(*this);
  VORANTEL_CUDA_CHECK(cudaStreamSynchronize(get_command_queue()));
  scope.finish();
}

cudaError_t Context::get_device_properties(cudaDeviceProp& props) const {
  return cudaGetDeviceProperties(&props, device_ref_.device_id);
}

cudaError_t Context::get_memory_info(std::size_t& total, std::size_t& free) const {
  return cudaMemGetInfo(&free, &total);
}

std::size_t Context::cached_context_count() {
  std::lock_guard lock(device_ref_mutex);
  return device_ref_cache.size();
}

ContextScope::~ContextScope() {
  if (!popped_) {
    CUcontext popped = nullptr;
    (void)cuCtxPopCurrent(&popped);
  }
}

void ContextScope::finish() {
  popped_ = true;
  context_.pop();
}

Command::Command(const void* command_queue, bool wait_until_completed)
    : impl::Command(wait_until_completed), Context(command_queue) {}

}  // namespace vorantel::cuda

namespace vorantel::impl {

std::shared_ptr<Command> Command::Make(const void* command_queue, bool wait_until_completed) {
  return std::make_shared<cuda::Command>(command_queue, wait_until_completed);
}

}  // namespace vorantel::impl
