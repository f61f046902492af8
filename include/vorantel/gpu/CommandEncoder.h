#pragma once

// The argument binder of one kernel launch.
//
// Back-end contract. A back end implements every set overload below; impl::Function::execute
// hands its encoder to the launch block, which binds each kernel argument by its position in the
// kernel's parameter list (from 0) and returns the grid. Setting an index twice keeps the last
// value. Layouts a kernel receives:
//   OpenCL: 3-vectors as 16 bytes with a zero fourth lane; bool vectors as 32-bit lanes of 0/1;
//           bool as a 32-bit 0/1; matrices as 16, 9 or 4 floats in storage order; the stream space
//           as the 240-byte kernel record with 32-bit flags; buffers and textures as their cl_mem.
//   CUDA:   3-vectors as 12 bytes; bool as one byte; float3x3 and float2x2 bind nothing.
// Integer overloads differ only in width; the int one is what enumerations go through. Buffer and
// texture pointers passed here are never empty.

#include "vorantel/gpu/HostTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorantel {

struct StreamSpace;
class MemoryHolder;
class TextureHolder;

class CommandEncoder {
 public:
  // A launch grid in work items, one per output element: 2D grids have depth 1, 1D grids height 1.
  struct Size {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t depth = 0;
  };

  virtual void set(const StreamSpace& value, int index) = 0;
  virtual void set(const bool4& value, int index) = 0;
  virtual void set(const bool3& value, int index) = 0;
  virtual void set(const bool2& value, int index) = 0;
  virtual void set(const int4& value, int index) = 0;
  virtual void set(const int3& value, int index) = 0;
  virtual void set(const int2& value, int index) = 0;
  virtual void set(const uint4& value, int index) = 0;
  virtual void set(const uint3& value, int index) = 0;
  virtual void set(const uint2& value, int index) = 0;
  virtual void set(const float4x4& value, int index) = 0;
  virtual void set(const float3x3& value, int index) = 0;
  virtual void set(const float2x2& value, int index) = 0;
  virtual void set(const float4& value, int index) = 0;
  virtual void set(const float3& value, int index) = 0;
  virtual void set(const float2& value, int index) = 0;
  virtual void set(float value, int index) = 0;
  virtual void set(std::uint32_t value, int index) = 0;
  virtual void set(std::uint16_t value, int index) = 0;
  virtual void set(std::uint8_t value, int index) = 0;
  virtual void set(int value, int index) = 0;
  virtual void set(std::int16_t value, int index) = 0;
  virtual void set(std::int8_t value, int index) = 0;
  virtual void set(char value, int index) = 0;
  virtual void set(bool value, int index) = 0;
  // Raw bytes, passed as one by-value argument of that size (kernel-side records).
  virtual void set(const void* bytes, std::size_t size, int index) = 0;
  virtual void set(const std::shared_ptr<MemoryHolder>& buffer, int index) = 0;
  virtual void set(const std::shared_ptr<TextureHolder>& texture, int index) = 0;

  virtual ~CommandEncoder() = default;
};

}  // namespace vorantel
