/*
 * Answers the CUDA driver entry points with C linkage from the process-wide State that state()
 * returns, recording each request there and reading its configuration fields to choose results.
 * Handles are computed rather than allocated: a stream's context is its address plus 0x1000 unless
 * stream_contexts maps it elsewhere, modules are 0x5000 plus the load count, and functions are
 * 0x7000 plus the lookup count. A thread-local context stack tracks pushes, pops and creations,
 * and loading, lookup, launch and cuCtxGetDevice fail with CUDA_ERROR_INVALID_CONTEXT while the
 * caller's stack is empty. reset() restores State's defaults and empties only the calling thread's
 * stack.
 */
#include "fake_driver.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace fake_driver {

namespace {

// Thread-local, so each thread keeps its own push/pop balance, and context_depth() sees only the
// caller's.
thread_local std::vector<CUcontext> context_stack;
// Lets cuLaunchKernel record the kernel's name from its handle; a handle value handed out again
// after reset() overwrites its old entry.
std::map<CUfunction, std::string> function_names;

// Stream 0x4100000, for example, belongs to context 0x4101000.
CUcontext context_of(CUstream stream) {
  return reinterpret_cast<CUcontext>(reinterpret_cast<std::uintptr_t>(stream) + 0x1000);
}

}  // namespace

State& state() {
  // One State for the whole process, made on the first call.
  static State s;
  return s;
}

void reset() {
  // Assigning a fresh State clears every record and every setting, such as param_sizes,
  // launch_result and missing_marker, in one step.
  state() = State{};
  context_stack.clear();
}

std::size_t context_depth() { return context_stack.size(); }

}  // namespace fake_driver

using namespace fake_driver;

extern "C" {

CUresult CUDAAPI cuStreamGetCtx(CUstream hStream, CUcontext* pctx) {
  // Counted before the broken check, so failing queries are counted too.
  ++state().stream_context_queries;
  const auto& broken = state().broken_streams;
  // A listed stream fails with CUDA_ERROR_INVALID_HANDLE and leaves *pctx unwritten.
  if (std::find(broken.begin(), broken.end(), hStream) != broken.end()) return CUDA_ERROR_INVALID_HANDLE;
  // An entry in stream_contexts wins over the context derived from the address.
  const auto moved = state().stream_contexts.find(hStream);
  *pctx = moved != state().stream_contexts.end() ? moved->second : context_of(hStream);
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxGetId(CUcontext ctx, unsigned long long* ctxId) {
  if (ctx == nullptr) return CUDA_ERROR_INVALID_CONTEXT;
  const auto found = state().context_ids.find(ctx);
  *ctxId = found != state().context_ids.end() ? found->second : 1;
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxPushCurrent(CUcontext ctx) {
  if (ctx == nullptr) return CUDA_ERROR_INVALID_CONTEXT;
  // The same context may be pushed more than once, and each push needs its own pop.
  context_stack.push_back(ctx);
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxPopCurrent(CUcontext* pctx) {
  if (context_stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  // A null pctx just discards the popped context.
  if (pctx != nullptr) *pctx = context_stack.back();
  context_stack.pop_back();
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxGetDevice(CUdevice* device) {
  if (context_stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  *device = 0;
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxCreate(CUcontext* pctx, CUctxCreateParams*, unsigned int, CUdevice dev) {
  ++state().contexts_created;
  *pctx = reinterpret_cast<CUcontext>(static_cast<std::uintptr_t>(0x900000 + dev));
  context_stack.push_back(*pctx);
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuCtxDestroy(CUcontext) {
  // Destroying only counts and pops nothing, so the creator still has to pop the context itself.
  ++state().contexts_destroyed;
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuStreamDestroy(CUstream) {
  ++state().streams_destroyed;
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuModuleLoad(CUmodule* module, const char* fname) {
  if (context_stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  const std::string path = fname;
  // A path containing missing_marker fails before it is recorded, so loaded_modules lists only
  // loads that succeeded.
  if (path.find(state().missing_marker) != std::string::npos) return CUDA_ERROR_FILE_NOT_FOUND;
  state().loaded_modules.push_back(path);
  *module = reinterpret_cast<CUmodule>(static_cast<std::uintptr_t>(0x5000 + state().loaded_modules.size()));
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuModuleGetFunction(CUfunction* hfunc, CUmodule, const char* name) {
  if (context_stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  const std::string kernel = name;
  // Same marker rule for kernel names, failing with CUDA_ERROR_NOT_FOUND and leaving
  // looked_up_kernels unchanged.
  if (kernel.find(state().missing_marker) != std::string::npos) return CUDA_ERROR_NOT_FOUND;
  state().looked_up_kernels.push_back(kernel);
  *hfunc = reinterpret_cast<CUfunction>(static_cast<std::uintptr_t>(0x7000 + state().looked_up_kernels.size()));
  function_names[*hfunc] = kernel;
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuFuncGetParamInfo(CUfunction, size_t paramIndex, size_t* paramOffset, size_t* paramSize) {
  const auto& sizes = state().param_sizes;
  // Every function shares the one param_sizes table, and an index past its end fails with
  // CUDA_ERROR_INVALID_VALUE.
  if (paramIndex >= sizes.size()) return CUDA_ERROR_INVALID_VALUE;
  std::size_t offset = 0;
  // The offset is the sum of the earlier sizes: with {4, 1, 12, 236}, index 3 gives offset 17 and
  // size 236.
  for (std::size_t i = 0; i < paramIndex; ++i) offset += sizes[i];
  *paramOffset = offset;
  *paramSize = sizes[paramIndex];
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuLaunchKernel(CUfunction f, unsigned int gridDimX, unsigned int gridDimY, unsigned int gridDimZ,
                                unsigned int blockDimX, unsigned int blockDimY, unsigned int blockDimZ, unsigned int,
                                CUstream hStream, void** kernelParams, void**) {
  if (context_stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
  // A preset error is returned before anything is recorded, so a failed launch leaves launches
  // unchanged.
  if (state().launch_result != CUDA_SUCCESS) return state().launch_result;
  Launch launch;
  // operator[] gives an empty name for a handle that was never looked up.
  launch.kernel = function_names[f];
  launch.grid[0] = gridDimX;
  launch.grid[1] = gridDimY;
  launch.grid[2] = gridDimZ;
  launch.block[0] = blockDimX;
  launch.block[1] = blockDimY;
  launch.block[2] = blockDimZ;
  launch.stream = hStream;
  // Reads one kernelParams entry per element of param_sizes and copies exactly that many bytes
  // from each.
  for (std::size_t i = 0; i < state().param_sizes.size(); ++i) {
    const auto* p = static_cast<const std::uint8_t*>(kernelParams[i]);
    launch.args.emplace_back(p, p + state().param_sizes[i]);
  }
  state().launches.push_back(std::move(launch));
  return CUDA_SUCCESS;
}

CUresult CUDAAPI cuMemGetAddressRange(CUdeviceptr* pbase, size_t* psize, CUdeviceptr dptr) {
  for (const auto& [base, size] : state().allocations) {
    // The range is half-open: an allocation at 0x40000 of 4096 bytes matches 0x40FFF but not
    // 0x41000.
    if (dptr >= base && dptr < base + size) {
      *pbase = base;
      *psize = size;
      return CUDA_SUCCESS;
    }
  }
  // A pointer inside no registered allocation is refused.
  return CUDA_ERROR_INVALID_VALUE;
}

// Texture and surface destruction are accepted and not recorded.
CUresult CUDAAPI cuTexObjectDestroy(CUtexObject) { return CUDA_SUCCESS; }
CUresult CUDAAPI cuSurfObjectDestroy(CUsurfObject) { return CUDA_SUCCESS; }

}  // extern "C"
