/*
 * Binds kernel arguments and launches OpenCL kernels. A Function accepts only a command of the
 * OpenCL Command type. Under function_mutex it gets its kernel from acquire_kernel, takes its own
 * retain on it and wraps it in a CommandEncoder. execute holds the same mutex while the caller's
 * launch block binds arguments through the encoder and returns the grid, then enqueues the kernel
 * with that grid. Every encoder overload ends in clSetKernelArg: vectors follow OpenCL C lane
 * layout, bools widen to 32-bit words, and a StreamSpace is packed into one fixed byte record.
 */
#include "vorantel/opencl/Function.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <type_traits>

#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/opencl/Program.h"

namespace vorantel::opencl {

namespace {

// Copies the value's raw bytes at offset through memcpy, so no alignment is needed at that offset.
template <class T>
void put(std::array<std::uint8_t, kStreamSpaceRecordSize>& record, size_t offset, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(record.data() + offset, &value, sizeof(T));
}

// Any nonzero value becomes 1, so a kernel sees a 32-bit 0 or 1. For example, 0x100000000 gives 1,
// where a plain cast to 32 bits would give 0.
std::uint32_t flag(std::uint64_t value) { return value != 0 ? 1u : 0u; }

// Writes a table as the enabled flag at +0, size at +4 and channels at +8. The record places the
// forward table at 216 and the inverse table at 228.
void put_lut(std::array<std::uint8_t, kStreamSpaceRecordSize>& record, size_t offset,
             const StreamSpace::LutDescriptor& lut) {
  put(record, offset, flag(lut.enabled));
  put(record, offset + 4, lut.size);
  put(record, offset + 8, lut.channels);
}

// A vector argument in the layout OpenCL C gives it: a three-lane vector takes the room of four.
template <class Vector, class Convert = std::identity>
void set_lanes(vorantel::CommandEncoder& encoder, const Vector& value, int index, Convert convert = {}) {
  using Lane = std::remove_cvref_t<decltype(convert(value.x))>;
  // The lane count follows the members Vector has. With w there are four lanes; with z but no w
  // the fourth lane is zero-filled; otherwise there are two. An int3 {1,2,3} is sent as {1,2,3,0},
  // 16 bytes.
  if constexpr (requires { value.w; }) {
    const Lane lanes[4] = {convert(value.x), convert(value.y), convert(value.z), convert(value.w)};
    encoder.set(lanes, sizeof(lanes), index);
  } else if constexpr (requires { value.z; }) {
    const Lane lanes[4] = {convert(value.x), convert(value.y), convert(value.z), Lane{}};
    encoder.set(lanes, sizeof(lanes), index);
  } else {
    const Lane lanes[2] = {convert(value.x), convert(value.y)};
    encoder.set(lanes, sizeof(lanes), index);
  }
}

}  // namespace

// Fixed offsets: type 0, expandable 4, identity 8, forward matrix 12, inverse matrix 76, gamma
// flag 140 and floats 144, log flag 168 and floats 172, LUT identity 212, then the two LUT
// descriptors.
std::array<std::uint8_t, kStreamSpaceRecordSize> pack_stream_space(const StreamSpace& space) noexcept {
  // Zero-initialised, so any byte that no field covers is 0 in the record.
  std::array<std::uint8_t, kStreamSpaceRecordSize> record{};
  const auto& func = space.transform_func;
  const auto& gamma = func.cs_params.gamma;
  const auto& log = func.cs_params.log;
  put(record, 0, static_cast<std::int32_t>(space.type));
  put(record, 4, flag(space.expandable));
  put(record, 8, flag(func.is_identity));
  // Sixteen floats take 64 bytes, so the inverse matrix starts at 12 + 64 = 76 and ends at 139,
  // just before the gamma flag at 140.
  std::memcpy(record.data() + 12, func.cs_forward_matrix.memptr(), 16 * sizeof(float));
  std::memcpy(record.data() + 76, func.cs_inverse_matrix.memptr(), 16 * sizeof(float));

  put(record, 140, flag(gamma.enabled));
  const float gamma_values[] = {gamma.base,           gamma.lin_side_break,  gamma.lin_side_coeff,
                                gamma.lin_side_offset, gamma.lin_side_slope, gamma.gamma_side_break};
  // Six floats take 24 bytes: 144 + 24 = 168, where the log flag goes.
  std::memcpy(record.data() + 144, gamma_values, sizeof(gamma_values));

  put(record, 168, flag(log.enabled));
  const float log_values[] = {log.base,           log.log_side_slope, log.log_side_offset, log.lin_side_slope,
                              log.lin_side_offset, log.lin_side_break, log.log_side_break,  log.linear_slope,
                              log.linear_offset,   log.log2_base};
  // Ten floats take 40 bytes: 172 + 40 = 212, where the LUT identity flag goes.
  std::memcpy(record.data() + 172, log_values, sizeof(log_values));

  put(record, 212, flag(space.transform_lut.is_identity));
  put_lut(record, 216, space.transform_lut.forward);
  put_lut(record, 228, space.transform_lut.inverse);
  return record;
}

CommandEncoder::CommandEncoder(cl_kernel kernel, const Function* function) : function_(function), kernel_(kernel) {}

// Uses function_ for error messages, so the encoder depends on its Function still existing.
const std::string& CommandEncoder::kernel_name() const { return function_->get_kernel_name(); }

void CommandEncoder::set(const void* bytes, std::size_t size, int index) {
  if (kernel_ == nullptr) {
    throw std::runtime_error("Unable to pass bytes to null kernel " + kernel_name());
  }
  // The size must match the kernel's declared parameter, or the call fails and the code is put in
  // the exception.
  const cl_int status = clSetKernelArg(kernel_, static_cast<cl_uint>(index), size, bytes);
  if (status != CL_SUCCESS) {
    throw std::runtime_error("Unable to pass to kernel " + kernel_name() + " bytes at index: " +
                             std::to_string(index) + ", error code: " + std::to_string(status));
  }
}

void CommandEncoder::set(const std::shared_ptr<MemoryHolder>& buffer, int index) {
  if (kernel_ == nullptr) {
    throw std::runtime_error("Unable to pass memory to null kernel " + kernel_name());
  }
  // An empty holder has no buffer to bind; a kernel would dereference nothing.
  cl_mem memory = buffer ? static_cast<cl_mem>(buffer->get_memory()) : nullptr;
  // Short-circuits: a missing buffer never reaches clSetKernelArg, and the same message covers
  // both failures.
  if (memory == nullptr ||
      clSetKernelArg(kernel_, static_cast<cl_uint>(index), sizeof(cl_mem), &memory) != CL_SUCCESS) {
    throw std::runtime_error("Unable to pass to kernel " + kernel_name() +
                             " the memory object at index: " + std::to_string(index));
  }
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, int index) {
  if (kernel_ == nullptr) {
    throw std::runtime_error("Unable to pass texture to null kernel " + kernel_name());
  }
  // A missing texture never reaches clSetKernelArg, and the same message covers both failures.
  cl_mem memory = texture ? static_cast<cl_mem>(texture->get_memory()) : nullptr;
  if (memory == nullptr ||
      clSetKernelArg(kernel_, static_cast<cl_uint>(index), sizeof(cl_mem), &memory) != CL_SUCCESS) {
    throw std::runtime_error("Unable to pass to kernel " + kernel_name() +
                             " the texture buffer at index: " + std::to_string(index));
  }
}

void CommandEncoder::set(const StreamSpace& value, int index) {
  // The whole packed record is bound as a single by-value argument.
  const auto record = pack_stream_space(value);
  set(record.data(), record.size(), index);
}

// flag turns each bool lane into a 32-bit 0 or 1 before the lanes are laid out.
void CommandEncoder::set(const bool4& value, int index) { set_lanes(*this, value, index, flag); }
void CommandEncoder::set(const bool3& value, int index) { set_lanes(*this, value, index, flag); }
void CommandEncoder::set(const bool2& value, int index) { set_lanes(*this, value, index, flag); }
void CommandEncoder::set(const int4& value, int index) { set_lanes(*this, value, index); }
void CommandEncoder::set(const int3& value, int index) { set_lanes(*this, value, index); }
void CommandEncoder::set(const int2& value, int index) { set_lanes(*this, value, index); }
void CommandEncoder::set(const uint4& value, int index) { set_lanes(*this, value, index); }
void CommandEncoder::set(const uint3& value, int index) { set_lanes(*this, value, index); }
void CommandEncoder::set(const uint2& value, int index) { set_lanes(*this, value, index); }

// Column-major floats, as the matrix keeps them.
void CommandEncoder::set(const float4x4& value, int index) { set(value.memptr(), sizeof(float) * 16, index); }
// Sent as nine packed floats (36 bytes), not padded to four per column the way set_lanes pads a
// three-lane vector.
void CommandEncoder::set(const float3x3& value, int index) { set(value.memptr(), sizeof(float) * 9, index); }
void CommandEncoder::set(const float2x2& value, int index) { set(value.memptr(), sizeof(float) * 4, index); }

void CommandEncoder::set(const float4& value, int index) { set_lanes(*this, value, index); }
void CommandEncoder::set(const float3& value, int index) { set_lanes(*this, value, index); }
void CommandEncoder::set(const float2& value, int index) { set_lanes(*this, value, index); }

// Scalars are passed at their own width, so the kernel parameter must have that same size.
void CommandEncoder::set(float value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(std::uint32_t value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(std::uint16_t value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(std::uint8_t value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(int value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(std::int16_t value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(std::int8_t value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(char value, int index) { set(&value, sizeof(value), index); }

// A bool goes as a 32-bit word, like each lane of the bool vectors.
void CommandEncoder::set(bool value, int index) {
  const std::uint32_t word = value ? 1u : 0u;
  set(&word, sizeof(word), index);
}

namespace {

// An empty pointer, or a command of any other type, makes dynamic_cast give null, so both cases
// throw.
const Command& opencl_command(const std::shared_ptr<impl::Command>& command) {
  const auto* result = dynamic_cast<const Command*>(command.get());
  if (result == nullptr) {
    throw std::runtime_error("OpenCL kernels need a command of an OpenCL queue");
  }
  return *result;
}

}  // namespace

// context_ is set from the checked command in the initializer list, so a wrong command type throws
// before any kernel is fetched.
Function::Function(const std::shared_ptr<impl::Command>& command, const std::string& kernel_name,
                   const std::string& library_path)
    : impl::Function(command, kernel_name, library_path), context_(&opencl_command(command)) {
  // The program cache that acquire_kernel fills has no lock of its own, so the call runs under
  // function_mutex.
  std::lock_guard lock(function_mutex);
  kernel_ = acquire_kernel(context_->get_context(), context_->get_device_id(), get_kernel_name(), get_library_path());
  // Held for the Function's life: the cache may let go of it first.
  clRetainKernel(kernel_);
  // The encoder keeps this pointer to report kernel names in errors.
  encoder_ = std::make_shared<CommandEncoder>(kernel_, this);
}

Function::~Function() {
  // Releases only the reference the constructor took; the cache drops its own reference when it
  // evicts the program.
  if (kernel_ != nullptr) clReleaseKernel(kernel_);
}

void Function::execute(const LaunchBlock& block) {
  // The lock spans both binding and enqueueing. The cl_kernel is shared by every Function with the
  // same name, context and device, so another bind could otherwise change the arguments before
  // this launch.
  std::lock_guard lock(function_mutex);
  // The block binds the arguments and returns the grid. A zero in any dimension makes
  // enqueue_kernel return without launching.
  const vorantel::CommandEncoder::Size size = block(*encoder_);
  // The command's wait flag decides whether this call blocks until the kernel completes.
  enqueue_kernel(context_->get_command_queue(), context_->get_device_id(), kernel_, get_kernel_name(), size.width,
                 size.height, size.depth, get_command()->get_wait_completed());
}

}  // namespace vorantel::opencl

namespace vorantel::impl {

std::shared_ptr<Function> Function::Make(const std::shared_ptr<Command>& command, const std::string& kernel_name,
                                         const std::string& library_path) {
  // The platform-neutral factory builds this backend's Function; a command that is not an OpenCL
  // one throws in the constructor.
  return std::make_shared<opencl::Function>(command, kernel_name, library_path);
}

}  // namespace vorantel::impl
