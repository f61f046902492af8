// A named kernel of the embedded program on a command queue, and its argument encoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vorantel/gpu/Function.h"
#include "vorantel/opencl/Context.h"

namespace vorantel {
struct StreamSpace;
}

namespace vorantel::opencl {

class Function;

// Size of the stream-space record an OpenCL kernel receives.
inline constexpr std::size_t kStreamSpaceRecordSize = 240;

// The kernel-side stream-space record: 32-bit flags, packed matrices; id and name stay behind.
std::array<std::uint8_t, kStreamSpaceRecordSize> pack_stream_space(const StreamSpace& space) noexcept;

// Binds each argument at once with clSetKernelArg in the layout OpenCL C expects.
class CommandEncoder final : public vorantel::CommandEncoder {
 public:
  CommandEncoder(cl_kernel kernel, const Function* function);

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
  void set(const float4x4& value, int index) override;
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
  void set(const std::shared_ptr<MemoryHolder>& buffer, int index) override;
  void set(const std::shared_ptr<TextureHolder>& texture, int index) override;

 private:
  const std::string& kernel_name() const;

  const Function* function_;
  cl_kernel kernel_;
};

// The OpenCL half of a Function: the kernel of its name for the command queue's context and
// device, taken from the process-wide cache (and retained while the Function lives), and one
// encoder for every launch.
class Function final : public impl::Function {
 public:
  // Throws std::runtime_error when the program or kernel cannot be made.
  Function(const std::shared_ptr<impl::Command>& command, const std::string& kernel_name,
           const std::string& library_path);
  ~Function() override;
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;

  void execute(const LaunchBlock& block) override;

  cl_kernel get_kernel() const noexcept { return kernel_; }

 private:
  const Context* context_;
  cl_kernel kernel_ = nullptr;
  std::shared_ptr<CommandEncoder> encoder_;
};

}  // namespace vorantel::opencl
