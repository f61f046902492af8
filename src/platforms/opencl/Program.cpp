#include "vorantel/opencl/Program.h"

#include <dlfcn.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "vorantel/Log.h"

// The preprocessed kernel file, embedded by the build: its bytes, a NUL, then its length.
extern "C" const char VorantelKernel_cl[];
extern "C" const unsigned char VorantelKernel_cl_len[4];

namespace vorantel::opencl {

std::mutex function_mutex;

namespace {

// Programs belong to a context and are built for one of its devices: every queue of that context
// on that device shares one build. A cached program keeps its context alive, so a context handle in
// a key can never stand for a different, later context. Kernels live with their program, one per
// name; a cl_kernel is shared by every queue of the context, which is allowed because argument
// binding and enqueueing happen under function_mutex (OpenCL kernels are not thread-safe objects).
struct ProgramKey {
  cl_context context;
  cl_device_id device;
  uint64_t source;
  bool operator==(const ProgramKey&) const = default;
};

struct ProgramKeyHash {
  size_t operator()(const ProgramKey& key) const noexcept {
    size_t hash = std::hash<const void*>{}(key.context);
    hash = hash * 31 + std::hash<const void*>{}(key.device);
    return hash * 31 + std::hash<uint64_t>{}(key.source);
  }
};

struct CachedProgram {
  cl_program program = nullptr;
  std::unordered_map<std::string, cl_kernel> kernels;
  uint64_t last_use = 0;
};

std::unordered_map<ProgramKey, CachedProgram, ProgramKeyHash> program_cache;
uint64_t use_counter = 0;
size_t builds = 0;

// Releases the cache's references; Functions hold their own on their kernels, and OpenCL keeps a
// program alive while a kernel of it exists.
void release(CachedProgram& entry) {
  for (auto& [name, kernel] : entry.kernels) clReleaseKernel(kernel);
  entry.kernels.clear();
  if (entry.program != nullptr) clReleaseProgram(entry.program);
  entry.program = nullptr;
}

// Keeps room for one more program: the least recently used one goes first.
void make_room() {
  while (program_cache.size() >= kMaxCachedPrograms) {
    auto oldest = program_cache.begin();
    for (auto it = program_cache.begin(); it != program_cache.end(); ++it) {
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    }
    release(oldest->second);
    program_cache.erase(oldest);
  }
}

constexpr size_t kSymbolBufferSize = 10000;

// Symbol name of a named source: '.' and '/' become '_'. False when it does not fit.
bool symbol_name(char (&buffer)[kSymbolBufferSize], const char* format, const char* name) {
  int written = std::snprintf(buffer, kSymbolBufferSize, format, name);
  if (written < 0 || static_cast<size_t>(written) >= kSymbolBufferSize) {
    return false;
  }
  for (char* c = buffer; *c != '\0'; ++c) {
    if (*c == '.' || *c == '/') {
      *c = '_';
    }
  }
  return true;
}

// The module that holds this library: a plug-in loaded with RTLD_LOCAL is not visible through
// the global scope, so it is reopened by its own path; an executable is the global scope.
void* open_own_module() {
  Dl_info info{};
  if (dladdr(static_cast<const void*>(VorantelKernel_cl), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] != '\0') {
    if (void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD)) {
      return handle;
    }
  }
  return dlopen(nullptr, RTLD_LAZY);
}

std::string build_log(cl_program program, cl_device_id device, size_t& size) {
  size = 0;
  clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
  std::vector<char> text(size + 1, '\0');
  if (size > 0) {
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, text.data(), nullptr);
  }
  return std::string(text.data());
}

}  // namespace

uint64_t fnv1a(std::string_view bytes) noexcept {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    hash = (hash ^ byte) * 0x100000001b3ULL;
  }
  return hash;
}

const char* find_embedded_source(const char* name, size_t* size, int* error_kind) {
  char text_symbol[kSymbolBufferSize];
  char length_symbol[kSymbolBufferSize];
  const bool text_fits = symbol_name(text_symbol, "%s", name);
  const bool length_fits = symbol_name(length_symbol, "%s_len", name);

  void* module = open_own_module();
  if (module == nullptr) {
    *error_kind = 0;
    return nullptr;
  }
  const void* text = text_fits ? dlsym(module, text_symbol) : nullptr;
  const void* length = length_fits ? dlsym(module, length_symbol) : nullptr;
  dlclose(module);
  if (text == nullptr) {
    *error_kind = 1;
    return nullptr;
  }
  if (length == nullptr) {
    *error_kind = 2;
    return nullptr;
  }
  uint32_t value = 0;
  std::memcpy(&value, length, sizeof(value));
  *size = value;
  return static_cast<const char*>(text);
}

std::string get_embedded_source(const std::string& name) {
  size_t size = 0;
  int kind = 0;
  const char* text = find_embedded_source(name.c_str(), &size, &kind);
  if (text == nullptr) {
    static constexpr const char* kKinds[] = {"embedding source is corrupted", "kernel source is not found",
                                             "kernel source size is wrong"};
    throw std::runtime_error("could not find embedded opencl code for '" + name + "' error: " + kKinds[kind]);
  }
  return std::string(text, size);
}

uint64_t get_kernel_library_source(std::string& out) {
  out.clear();
  size_t size = 0;
  int kind = 0;
  const char* text = find_embedded_source(kKernelLibraryName, &size, &kind);
  if (text == nullptr) {
    // A plug-in that exports only its entry points hides the program from the dynamic lookup;
    // the text is linked into this very module, so it is taken from there.
    uint32_t length = 0;
    std::memcpy(&length, VorantelKernel_cl_len, sizeof(length));
    text = VorantelKernel_cl;
    size = length;
  }
  // The length field is a signed 32-bit value.
  if (text != nullptr && static_cast<int32_t>(static_cast<uint32_t>(size)) > 0) {
    out.assign(text, size);
  }
  return fnv1a(out);
}

cl_kernel acquire_kernel(cl_context context, cl_device_id device, const std::string& kernel_name,
                         const std::string& library_path) {
  std::string source;
  uint64_t source_key = 0;
  if (library_path.empty()) {
    // The embedded text never changes while the library is loaded: read and hash it once.
    static uint64_t library_key = 0;
    static bool library_found = false;
    if (!library_found) {
      std::string text;
      library_key = get_kernel_library_source(text);
      library_found = !text.empty();
    }
    if (!library_found) {
      throw std::runtime_error("Could not find embedded opencl source code for '" + kernel_name + "'");
    }
    source_key = library_key;
  } else {
    source_key = fnv1a(library_path);
  }

  const ProgramKey key{context, device, source_key};
  auto found = program_cache.find(key);
  if (found == program_cache.end()) {
    if (library_path.empty()) {
      get_kernel_library_source(source);
    } else {
      source = get_embedded_source(library_path);
    }
    const char* text = source.c_str();
    const size_t length = source.size();
    cl_int status = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context, 1, &text, &length, &status);
    if (status != CL_SUCCESS || program == nullptr) {
      throw std::runtime_error("Unable to create OpenCL program from exampleKernel.cl");
    }
    ++builds;
    status = clBuildProgram(program, 1, &device, kBuildOptions, nullptr, nullptr);
    if (status != CL_SUCCESS) {
      size_t log_size = 0;
      const std::string log = build_log(program, device, log_size);
      clReleaseProgram(program);
      vorantel::log::error(true, "OpenCL Function build Error[%i]: %s", status, log.c_str());
      throw std::runtime_error("Unable to build OpenCL program from: '" + library_path + "' on: " + kernel_name +
                               ": \n[" + std::to_string(log_size) + "] " + log);
    }
    make_room();
    found = program_cache.emplace(key, CachedProgram{program, {}, 0}).first;
  }
  CachedProgram& entry = found->second;
  entry.last_use = ++use_counter;
  if (auto kernel = entry.kernels.find(kernel_name); kernel != entry.kernels.end()) {
    return kernel->second;
  }

  cl_int status = CL_SUCCESS;
  cl_kernel kernel = clCreateKernel(entry.program, kernel_name.c_str(), &status);
  if (status != CL_SUCCESS || kernel == nullptr) {
    // Not cached: the next construction tries again and fails the same clear way.
    throw std::runtime_error("Unable to create kernel for: " + kernel_name);
  }
  entry.kernels.emplace(kernel_name, kernel);
  return kernel;
}

size_t program_cache_size() { return program_cache.size(); }

size_t kernel_cache_size() {
  size_t count = 0;
  for (const auto& [key, entry] : program_cache) {
    count += entry.kernels.size();
  }
  return count;
}

size_t program_build_count() { return builds; }

LaunchGeometry launch_geometry(size_t width, size_t height, size_t depth, size_t preferred_multiple) noexcept {
  LaunchGeometry geometry;
  const std::array<size_t, 3> grid{width, height, depth};
  for (size_t axis = 0; axis < 3; ++axis) {
    geometry.global[axis] = grid[axis] == 0 ? 0 : std::bit_ceil(grid[axis]);
  }
  size_t local = preferred_multiple == 0 ? 1 : preferred_multiple;
  if (local >= width) {
    local = 1;
  }
  // Devices without non-uniform work-groups need a local size that divides the global size.
  if (geometry.global[0] != 0 && geometry.global[0] % local != 0) {
    local = std::gcd(geometry.global[0], local);
  }
  geometry.local = {local, 1, 1};
  geometry.work_dim = depth == 1 ? 2 : 3;
  return geometry;
}

void enqueue_kernel(cl_command_queue queue, cl_device_id device, cl_kernel kernel, const std::string& kernel_name,
                    size_t width, size_t height, size_t depth, bool wait) {
  if (width == 0 || height == 0 || depth == 0) {
    return;
  }
  size_t preferred_multiple = 8;
  if (clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, sizeof(size_t),
                               &preferred_multiple, nullptr) != CL_SUCCESS) {
    preferred_multiple = 8;
  }
  const LaunchGeometry geometry = launch_geometry(width, height, depth, preferred_multiple);
  cl_event event = nullptr;
  cl_int status = clEnqueueNDRangeKernel(queue, kernel, geometry.work_dim, nullptr, geometry.global.data(),
                                         geometry.local.data(), 0, nullptr, wait ? &event : nullptr);
  if (status != CL_SUCCESS) {
    throw std::runtime_error("Unable to enqueue kernel: " + kernel_name + " error code: " + std::to_string(status));
  }
  if (wait) {
    status = clWaitForEvents(1, &event);
    clReleaseEvent(event);
    if (status != CL_SUCCESS) {
      throw std::runtime_error("Unable to waiting execution of kernel: " + kernel_name +
                               " error code: " + std::to_string(status));
    }
  }
}

}  // namespace vorantel::opencl
