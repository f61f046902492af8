// A stand-in for the CUDA driver API functions the back end calls directly, linked into one test
// program ahead of the driver library. Runtime API calls still reach the real driver (here the
// stub), so they fail as they do without a device, unless fake_runtime.cpp stands in for them too
// (a test bundle). Records what the back end asked for.
#pragma once

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fake_driver {

struct Launch {
  std::string kernel;
  unsigned grid[3] = {0, 0, 0};
  unsigned block[3] = {0, 0, 0};
  CUstream stream = nullptr;
  std::vector<std::vector<std::uint8_t>> args;  // each parameter's bytes, by the kernel's sizes
};

// A runtime call of fake_runtime.cpp (a test bundle's stand-ins for copies and synchronisations).
struct RuntimeCall {
  std::string name;  // "copy to array", "copy from array", "synchronize"
  cudaMemcpyKind kind = cudaMemcpyDefault;
  CUstream stream = nullptr;
};

struct State {
  // Streams whose context lookup fails.
  std::vector<CUstream> broken_streams;
  // Streams that belong to another context than the default one their address gives.
  std::map<CUstream, CUcontext> stream_contexts;
  // Driver identifiers of contexts (a context destroyed and made again at its address gets a new
  // one); contexts not listed have identifier 1.
  std::map<CUcontext, unsigned long long> context_ids;
  // Module files that fail to load and kernel names no module has.
  std::string missing_marker = "missing";
  // Parameter sizes of every kernel.
  std::vector<std::size_t> param_sizes;
  CUresult launch_result = CUDA_SUCCESS;
  // Device allocations for address-range queries: base -> size.
  std::map<CUdeviceptr, std::size_t> allocations;
  // Runtime stand-ins that fail (fake_runtime.cpp): the copy out of an array answers this, and array
  // allocations fail with cudaErrorMemoryAllocation once this many more have succeeded (-1: never).
  cudaError_t copy_from_array_result = cudaSuccess;
  int arrays_until_failure = -1;

  int stream_context_queries = 0;
  std::vector<std::string> loaded_modules;
  std::vector<std::string> looked_up_kernels;
  std::vector<Launch> launches;
  int contexts_created = 0;
  int contexts_destroyed = 0;
  int streams_destroyed = 0;
  std::vector<RuntimeCall> runtime_calls;
  int live_arrays = 0;
};

State& state();
void reset();

// Depth of the calling thread's context stack.
std::size_t context_depth();

}  // namespace fake_driver
