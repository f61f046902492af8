// Program and kernel caches of the OpenCL back end, the embedded program text and the
// NDRange of a launch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "vorantel/opencl/OpenCLApi.h"

namespace vorantel::opencl {

// Serialises every kernel construction and every launch of the process: a cl_kernel is
// shared by every Function of its name in a context, and its arguments are state of the cl_kernel.
extern std::mutex function_mutex;

inline constexpr const char* kBuildOptions =
    "-cl-std=CL2.0 -cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant";

// Name under which the build embeds the preprocessed kernel file.
inline constexpr const char* kKernelLibraryName = "VorantelKernel.cl";

// 64-bit FNV-1a.
uint64_t fnv1a(std::string_view bytes) noexcept;

// Assigns the embedded kernel file text to out (empty when it cannot be found) and returns
// the hash of what it assigned.
uint64_t get_kernel_library_source(std::string& out);

// Looks up the exported text of a named source ('.' and '/' become '_') and its "_len" size.
// error_kind: 0 the symbol table cannot be opened, 1 text missing, 2 size missing.
const char* find_embedded_source(const char* name, size_t* size, int* error_kind);

// The named source's text; throws std::runtime_error when it is not exported.
std::string get_embedded_source(const std::string& name);

// Programs kept at most; beyond it the least recently used one is released, so hosts that make
// contexts as they go cannot grow the cache.
inline constexpr size_t kMaxCachedPrograms = 8;

// The kernel of that name built from the library path's program for the context and device: one
// build per (context, device, source), shared by every queue of that context, one cl_kernel per
// name. The cache keeps its own reference; a caller that holds the kernel beyond the next call
// retains it. Caller holds function_mutex. Throws std::runtime_error; a failed kernel creation
// is not cached.
cl_kernel acquire_kernel(cl_context context, cl_device_id device, const std::string& kernel_name,
                         const std::string& library_path);

// Cached programs and kernels, and the programs built since the library was loaded, for diagnostics.
size_t program_cache_size();
size_t kernel_cache_size();
size_t program_build_count();

struct LaunchGeometry {
  cl_uint work_dim = 2;
  std::array<size_t, 3> global{0, 0, 0};
  std::array<size_t, 3> local{1, 1, 1};
};

// Global size: each extent rounded up to a power of two; local size along x: the preferred
// multiple (1 when the grid is not wider), reduced so that it divides the global size.
LaunchGeometry launch_geometry(size_t width, size_t height, size_t depth, size_t preferred_multiple) noexcept;

// Enqueues the kernel over the grid and, when wait is set, waits for it; an empty grid enqueues
// nothing. Caller holds function_mutex. Throws std::runtime_error.
void enqueue_kernel(cl_command_queue queue, cl_device_id device, cl_kernel kernel, const std::string& kernel_name,
                    size_t width, size_t height, size_t depth, bool wait);

}  // namespace vorantel::opencl
