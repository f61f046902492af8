// A named kernel of the CUDA module on a stream, its argument encoder and its launch shape.
#pragma once

#include <cuda.h>

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorantel/gpu/Function.h"
#include "vorantel/cuda/Context.h"

namespace vorantel {
struct StreamSpace;
}

namespace vorantel::cuda {

class Function;

// Size of the stream-space record a CUDA kernel receives: one-byte flags, unaligned matrices.
inline constexpr std::size_t kStreamSpaceRecordSize = 236;

std::array<std::uint8_t, kStreamSpaceRecordSize> pack_stream_space(const StreamSpace& space) noexcept;

// Thread block and grid of a launch over a grid of work items.
struct LaunchShape {
  std::array<std::uint32_t, 3> block{1, 1, 1};
  std::array<std::uint32_t, 3> grid{0, 0, 0};
};

// Blocks of max_threads_per_block x 1 x 1 for a one-row grid, square blocks for a 2D grid and
// cubes for a 3D one, the side the smallest power of two above (M^k - 1) / 2 (k = 1/2 or 1/3),
// each axis limited by the grid. A maximum of 0 (failed device query) counts as 1. A block the
// device could not run (a one-row grid with depth) is cut to the device's limits per axis
// (max_threads_dim, where known) and in total.
LaunchShape launch_shape(const vorantel::CommandEncoder::Size& size, std::uint64_t max_threads_per_block,
                         const std::array<int, 3>& max_threads_dim = {0, 0, 0}) noexcept;

// Collects copies of the launch's arguments; args() is what cuLaunchKernel takes. Every value is
// kept in a cell of its own that never moves while the encoder lives.
class CommandEncoder final : public vorantel::CommandEncoder {
 public:
  CommandEncoder(CUfunction kernel, const Function* function);

  void set(const StreamSpace& value, int index) override;
  void set(const bool4& value, int index) override;
  void set(const bool3& value, int index) override;
  void set(const bool2& value, int index) override;
  void set(const int4& value, int index) override;
  void set(const int3& value, int index) override;
  void set(const int2& value, int index) override;
  void set(const uint4& value, int index) override;
  void set(const uint3& value, int index) override;
  void set(const uint2& value, int index) override;
  // 16 floats in the matrix's storage order.
  void set(const float4x4& value, int index) override;
  // No CUDA kernel takes these: nothing is bound.
  void set(const float3x3& value, int index) override;
  void set(const float2x2& value, int index) override;
  void set(const float4& value, int index) override;
  void set(const float3& value, int index) override;
  void set(const float2& value, int index) override;
  void set(float value, int index) override;
  void set(std::uint32_t value, int index) override;
  void set(std::uint16_t value, int index) override;
  void set(std::uint8_t value, int index) override;
  void set(int value, int index) override;
  void set(std::int16_t value, int index) override;
  void set(std::int8_t value, int index) override;
  void set(char value, int index) override;
  void set(bool value, int index) override;
  void set(const void* bytes, std::size_t size, int index) override;
  // The address of the buffer's device pointer; an empty holder binds nothing.
  void set(const std::shared_ptr<MemoryHolder>& buffer, int index) override;
  // The address of the texture object: the kernel receives a byte copy of it.
  void set(const std::shared_ptr<TextureHolder>& texture, int index) override;

  const std::vector<void*>& args() const noexcept { return args_; }
  // Bytes behind each address (0 where nothing is bound), for checks before a launch.
  const std::vector<std::size_t>& arg_sizes() const noexcept { return arg_sizes_; }
  std::size_t kept_value_count() const noexcept { return kept_values_.size(); }

  // Index of the first argument left unbound, or -1 when every one up to the last is bound.
  int first_unbound() const noexcept;

 private:
  template <class T>
  void keep(const T& value, int index);
  void bind(void* address, std::size_t size, int index);

  CUfunction kernel_;
  const Function* function_;
  std::vector<void*> args_;
  std::vector<std::size_t> arg_sizes_;
  std::vector<std::any> kept_values_;
};

// The CUDA half of a Function: the kernel of its name in the module, resolved through the
// process-wide caches (module once per context and path, kernel once per context and name,
// shared by the streams of a context).
class Function final : public impl::Function {
 public:
  // Throws std::runtime_error when the module or the kernel cannot be had; the text then ends
  // with " module: <path>" or " kernel: <name>".
  Function(const std::shared_ptr<impl::Command>& command, const std::string& kernel_name,
           const std::string& library_path);

  // Does nothing for an empty grid; throws std::runtime_error, launching nothing, when an
  // argument is left unbound.
  void execute(const LaunchBlock& block) override;

  CUfunction get_kernel() const noexcept { return kernel_; }
  const std::string& get_module_path() const noexcept { return module_path_; }

 private:
  const Command* command_;
  CUfunction kernel_ = nullptr;
  std::uint64_t max_threads_per_block_ = 16;
  std::string module_path_;
};

}  // namespace vorantel::cuda
