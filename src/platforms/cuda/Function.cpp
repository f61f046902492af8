/*
 * Packs kernel arguments and launches CUDA kernels on a command's stream. pack_stream_space writes
 * a StreamSpace into a fixed-size byte record at fixed offsets. CommandEncoder copies each
 * argument into storage it owns and records that address by argument index, and cuLaunchKernel
 * reads the resulting array as its parameter list. Function resolves its kernel once per context
 * key, loading modules into a per-context cache under one mutex. execute runs the caller's block
 * to bind arguments and get a size, refuses a launch with a missing argument, derives block and
 * grid with launch_shape, and optionally waits for completion.
 */
#include "vorantel/cuda/Function.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "vorantel/HashedStringRegistry.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/gpu/kernels/cuda/texture_views.h"

namespace vorantel::cuda {

// ---------------------------------------------------------------------------------------------
// Stream-space record

namespace {

using Record = std::array<std::uint8_t, kStreamSpaceRecordSize>;

// memcpy puts a value at any offset, including unaligned ones such as 5 or 138.
template <class T>
void put(Record& record, std::size_t offset, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(record.data() + offset, &value, sizeof(T));
}

// Booleans are stored as one byte, 0 or 1.
std::uint8_t flag(bool value) { return value ? 1 : 0; }

// Each LUT takes 12 bytes: the enabled byte at +0 (bytes +1 to +3 stay zero), size at +4 and
// channels at +8.
void put_lut(Record& record, std::size_t offset, const StreamSpace::LutDescriptor& lut) {
  put(record, offset, flag(lut.enabled));
  put(record, offset + 4, lut.size);
  put(record, offset + 8, lut.channels);
}

}  // namespace

Record pack_stream_space(const StreamSpace& space) noexcept {
  // Value-initialized, so every byte between fields is zero.
  Record record{};
  const auto& func = space.transform_func;
  const auto& gamma = func.cs_params.gamma;
  const auto& log = func.cs_params.log;
  put(record, 0, static_cast<std::int32_t>(space.type));
  put(record, 4, flag(space.expandable));
  put(record, 5, flag(func.is_identity));
  // Two 4×4 float matrices of 64 bytes each: the forward one fills bytes 6 to 69 and the inverse
  // one bytes 70 to 133.
  std::memcpy(record.data() + 6, func.cs_forward_matrix.memptr(), 16 * sizeof(float));
  std::memcpy(record.data() + 70, func.cs_inverse_matrix.memptr(), 16 * sizeof(float));

  put(record, 134, flag(gamma.enabled));
  const float gamma_values[] = {gamma.base,           gamma.lin_side_break,  gamma.lin_side_coeff,
                                gamma.lin_side_offset, gamma.lin_side_slope, gamma.gamma_side_break};
  // Six floats, 24 bytes, from 138 to 161; bytes 135 to 137 stay zero.
  std::memcpy(record.data() + 138, gamma_values, sizeof(gamma_values));

  put(record, 162, flag(log.enabled));
  const float log_values[] = {log.base,           log.log_side_slope, log.log_side_offset, log.lin_side_slope,
                              log.lin_side_offset, log.lin_side_break, log.log_side_break,  log.linear_slope,
                              log.linear_offset,   log.log2_base};
  // Ten floats, 40 bytes, from 166 to 205.
  std::memcpy(record.data() + 166, log_values, sizeof(log_values));

  put(record, 208, flag(space.transform_lut.is_identity));
  put_lut(record, 212, space.transform_lut.forward);
  // The inverse LUT ends at byte 235.
  put_lut(record, 224, space.transform_lut.inverse);
  return record;
}

// ---------------------------------------------------------------------------------------------
// Launch shape

LaunchShape launch_shape(const vorantel::CommandEncoder::Size& size, std::uint64_t max_threads_per_block,
                         const std::array<int, 3>& max_threads_dim) noexcept {
  // A zero limit, for instance from unread device properties, counts as 1, so nothing below
  // divides by zero.
  const std::uint64_t m = max_threads_per_block == 0 ? 1 : max_threads_per_block;
  // The root is chosen by how many sides exceed 1: the whole limit for one row, the square root
  // for a plane, the cube root for a volume.
  const float exponent = size.height == 1 ? 1.0f : (size.depth == 1 ? 0.5f : 0.33333334f);
  std::uint32_t v = static_cast<std::uint32_t>((std::pow(static_cast<float>(m), exponent) - 1.0f) * 0.5f);
  // The shifts set every bit below the highest set bit, so n = v + 1 is a power of two. For m =
  // 1024 in 2D: sqrt is 32, v = 15, n = 16, giving 16×16. In 3D: cbrt ≈ 10.08, v = 4, smeared to
  // 7, n = 8.
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  const std::uint64_t n = static_cast<std::uint64_t>(v) + 1;

  std::uint64_t bx = n, by = n;
  const std::uint64_t bz = size.depth != 1 ? n : 1;
  // A single row takes the whole limit along x.
  if (size.height == 1) {
    bx = m;
    by = 1;
  }
  const std::uint64_t extent[3] = {size.width, size.height, size.depth};
  std::uint64_t limit[3] = {bx, by, bz};
  // Each side is clipped to the extent and to the device's per-dimension limit; a non-positive
  // device limit is ignored.
  for (int i = 0; i < 3; ++i) {
    limit[i] = std::min(extent[i], limit[i]);
    if (max_threads_dim[i] > 0) limit[i] = std::min<std::uint64_t>(limit[i], static_cast<std::uint64_t>(max_threads_dim[i]));
  }
  // Example: height 1 and depth 4 with m = 1024 give 1024 × 1 × 4 = 4096 threads; z becomes 1024 /
  // 1024 = 1.
  if (limit[0] * limit[1] * limit[2] > m) {
    limit[2] = std::max<std::uint64_t>(1, m / std::max<std::uint64_t>(1, limit[0] * limit[1]));
    if (limit[0] * limit[1] * limit[2] > m) limit[1] = std::max<std::uint64_t>(1, m / std::max<std::uint64_t>(1, limit[0]));
    limit[0] = std::min(limit[0], m);
  }
  LaunchShape shape;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t block = std::min(extent[i], limit[i]);
    shape.block[i] = static_cast<std::uint32_t>(block);
    // Ceiling division: width 1000 with block 16 gives 63 blocks, the last one partly outside the
    // image.
    shape.grid[i] = block == 0 ? 0 : static_cast<std::uint32_t>((extent[i] + block - 1) / block);
  }
  return shape;
}

// ---------------------------------------------------------------------------------------------
// Encoder

CommandEncoder::CommandEncoder(CUfunction kernel, const Function* function) : kernel_(kernel), function_(function) {}

void CommandEncoder::bind(void* address, std::size_t size, int index) {
  // Growing fills new slots with null and size 0, so any index skipped by the caller stays visible
  // to first_unbound.
  if (index < 0) throw std::out_of_range("invalid vector subscript");
  const auto slot = static_cast<std::size_t>(index);
  if (args_.size() <= slot) {
    args_.resize(slot + 1, nullptr);
    arg_sizes_.resize(slot + 1, 0);
  }
  args_.at(slot) = address;
  arg_sizes_.at(slot) = address != nullptr ? size : 0;
}

template <class T>
void CommandEncoder::keep(const T& value, int index) {
  if (index < 0) throw std::out_of_range("invalid vector subscript");
  // The copy lives in kept_values_, so its address stays valid for as long as the encoder exists,
  // which is through the launch.
  auto cell = std::make_shared<T>(value);
  void* address = cell.get();
  kept_values_.emplace_back(std::move(cell));
  bind(address, sizeof(T), index);
}

void CommandEncoder::set(const void* bytes, std::size_t size, int index) {
  if (index < 0) throw std::out_of_range("invalid vector subscript");
  // An empty value still gets one byte, so its slot has a non-null address and counts as bound.
  std::shared_ptr<std::uint8_t[]> cell(new std::uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(cell.get(), bytes, size);
  void* address = cell.get();
  kept_values_.emplace_back(std::move(cell));
  bind(address, size, index);
}

namespace {

// Boolean vectors are passed as 4-byte lanes holding 0 or 1.
std::uint32_t lane(std::uint32_t value) { return value != 0 ? 1u : 0u; }

}  // namespace

void CommandEncoder::set(const StreamSpace& value, int index) {
  const Record record = pack_stream_space(value);
  set(record.data(), record.size(), index);
}

void CommandEncoder::set(const bool4& value, int index) {
  keep(std::array<std::uint32_t, 4>{lane(value.x), lane(value.y), lane(value.z), lane(value.w)}, index);
}
void CommandEncoder::set(const bool3& value, int index) {
  keep(std::array<std::uint32_t, 3>{lane(value.x), lane(value.y), lane(value.z)}, index);
}
void CommandEncoder::set(const bool2& value, int index) {
  keep(std::array<std::uint32_t, 2>{lane(value.x), lane(value.y)}, index);
}
void CommandEncoder::set(const int4& value, int index) { keep(value, index); }
void CommandEncoder::set(const int3& value, int index) { keep(value, index); }
void CommandEncoder::set(const int2& value, int index) { keep(value, index); }
void CommandEncoder::set(const uint4& value, int index) { keep(value, index); }
void CommandEncoder::set(const uint3& value, int index) { keep(value, index); }
void CommandEncoder::set(const uint2& value, int index) { keep(value, index); }

void CommandEncoder::set(const float4x4& value, int index) {
  std::array<float, 16> values{};
  // At most 16 floats are copied; a smaller matrix leaves the remaining values zero.
  std::memcpy(values.data(), value.memptr(), std::min<std::size_t>(value.n_elem, 16) * sizeof(float));
  keep(values, index);
}

void CommandEncoder::set(const float3x3& /*value*/, int /*index*/) {}
void CommandEncoder::set(const float2x2& /*value*/, int /*index*/) {}

void CommandEncoder::set(const float4& value, int index) { keep(value, index); }
void CommandEncoder::set(const float3& value, int index) { keep(value, index); }
void CommandEncoder::set(const float2& value, int index) { keep(value, index); }
void CommandEncoder::set(float value, int index) { keep(value, index); }
void CommandEncoder::set(std::uint32_t value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(std::uint16_t value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(std::uint8_t value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(int value, int index) { keep(value, index); }
void CommandEncoder::set(std::int16_t value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(std::int8_t value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(char value, int index) { set(&value, sizeof(value), index); }
void CommandEncoder::set(bool value, int index) { keep(value, index); }

void CommandEncoder::set(const std::shared_ptr<MemoryHolder>& buffer, int index) {
  if (index < 0) throw std::out_of_range("invalid vector subscript");
  const auto slot = static_cast<std::size_t>(index);
  // The slot is grown even for a null buffer, so it stays null and execute refuses the launch.
  if (args_.size() <= slot) {
    args_.resize(slot + 1, nullptr);
    arg_sizes_.resize(slot + 1, 0);
  }
  if (!buffer) return;
  // Binds the address get_pointer returns, with the size of a device pointer; the encoder does not
  // hold the buffer.
  bind(buffer->get_pointer(), sizeof(CUdeviceptr), index);
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, int index) {
  // The argument size follows the texture type; the 2D view size is the default.
  if (!texture) throw std::invalid_argument("A texture argument needs a texture");
  std::size_t size = sizeof(nvcc::texture2d_view);
  if (texture->get_type() == TextureDesc::texture_1d) size = sizeof(nvcc::texture1d_view);
  if (texture->get_type() == TextureDesc::texture_3d) size = sizeof(nvcc::texture3d_view);
  bind(texture->get_memory(), size, index);
}

int CommandEncoder::first_unbound() const noexcept {
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (args_[i] == nullptr) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Kernel resolution and launch

namespace {

// Guards both caches; held for a whole resolution, module loading included. Modules and their
// functions belong to a context and are shared by its streams; a stream handle alone could stand
// for a stream of another context once the first one is destroyed.
std::mutex function_cache_mutex;
// Keyed by context handle together with the driver's context id, so that a new context at a reused
// address gets empty caches.
std::map<ContextKey, std::unordered_map<std::string, CUfunction>> kernel_cache;
std::map<ContextKey, std::unordered_map<std::uint64_t, CUmodule>> module_cache;

const Command& cuda_command(const std::shared_ptr<impl::Command>& command) {
  // A command of any other backend is refused before a context is entered.
  const auto* result = dynamic_cast<const Command*>(command.get());
  if (result == nullptr) throw std::runtime_error("CUDA kernels need a command of a CUDA stream");
  return *result;
}

// Events of a waited launch, destroyed whatever happens.
struct Event {
  cudaEvent_t event = nullptr;
  ~Event() {
    if (event != nullptr) (void)cudaEventDestroy(event);
  }
};

}  // namespace

Function::Function(const std::shared_ptr<impl::Command>& command, const std::string& kernel_name,
                   const std::string& library_path)
    : impl::Function(command, kernel_name, library_path), command_(&cuda_command(command)) {
  // On success finish pops the context and reports errors as exceptions; on a throw the scope's
  // destructor pops it and ignores the result.
  ContextScope scope(*command_);
  max_threads_per_block_ = command_->get_max_threads_per_block();
  module_path_ = library_path.empty() ? get_default_library_path() : library_path;

  std::lock_guard lock(function_cache_mutex);
  const ContextKey context = command_->get_context_key();
  // operator[] creates an empty kernel map for a context seen for the first time.
  auto& kernels = kernel_cache[context];
  if (const auto found = kernels.find(kernel_name); found != kernels.end()) {
    kernel_ = found->second;
    scope.finish();
    return;
  }

  const std::string& p_path = module_path_;
  // A reference into the cache: a failed load resets it to null, so the next Function for that
  // path tries the load again.
  CUmodule& module = module_cache[context][fnv1a_hash(p_path)];
  if (module == nullptr) {
    try {
      VORANTEL_CUDA_CHECK(cuModuleLoad(&module, p_path.c_str()));
    } catch (const std::runtime_error& e) {
      module = nullptr;
      throw std::runtime_error(std::string(e.what()) + " module: " + p_path);
    }
  }
  try {
    const std::string& kernel_name_ = get_kernel_name();
    VORANTEL_CUDA_CHECK(cuModuleGetFunction(&kernel_, module, kernel_name_.c_str()));
  } catch (const std::runtime_error& e) {
    kernel_ = nullptr;
    throw std::runtime_error(std::string(e.what()) + " kernel: " + kernel_name);
  }
  // A kernel is cached only after the driver has found it.
  kernels.emplace(kernel_name, kernel_);
  scope.finish();
}

void Function::execute(const LaunchBlock& block) {
  ContextScope scope(*command_);
  auto encoder = std::make_shared<CommandEncoder>(kernel_, this);
  const vorantel::CommandEncoder::Size size = block(*encoder);
  // An empty size means nothing to run; the context is popped and no launch is made.
  if (size.width == 0 || size.height == 0 || size.depth == 0) {
    scope.finish();
    return;
  }

  // A kernel handed a null argument address would read through it: refuse such a launch.
  const std::string& kernel_name_ = get_kernel_name();
  int unbound = encoder->first_unbound();
  std::size_t offset = 0, bytes = 0;
  // When every bound slot is filled, the driver is asked about the parameter one past the last
  // bound index; success means the kernel takes more arguments than were bound. With 3 bound and a
  // kernel taking 4, index 3 is reported missing.
  if (unbound < 0 && cuFuncGetParamInfo(kernel_, encoder->args().size(), &offset, &bytes) == CUDA_SUCCESS) {
    unbound = static_cast<int>(encoder->args().size());
  }
  if (unbound >= 0) {
    throw std::runtime_error("Kernel " + kernel_name_ + " launched without its argument " + std::to_string(unbound));
  }

  const auto& dims = command_->get_device_ref().max_threads_dim;
  const LaunchShape shape = launch_shape(size, max_threads_per_block_, {dims[0], dims[1], dims[2]});
  const auto& block_size = shape.block;
  const auto& grid_size = shape.grid;
  const bool wait = command_->get_wait_completed();
  const CUstream stream = command_->Context::get_command_queue();
  Event start, stop;
  // The stop event is recorded after the launch and waited on, so execute returns only after the
  // kernel has finished on the stream; the events are destroyed by Event whatever happens.
  if (wait) {
    VORANTEL_CUDA_CHECK_KERNEL(cudaEventCreate(&start.event), kernel_name_);
    VORANTEL_CUDA_CHECK_KERNEL(cudaEventCreate(&stop.event), kernel_name_);
    VORANTEL_CUDA_CHECK_KERNEL(cudaEventRecord(start.event, stream), kernel_name_);
  }
  // The parameter array holds the addresses recorded by bind; they point into the encoder's
  // storage or the caller's, which is still alive until this call returns.
  VORANTEL_CUDA_CHECK_KERNEL(cuLaunchKernel(kernel_, grid_size[0], grid_size[1], grid_size[2], block_size[0],
                                            block_size[1], block_size[2], 0, command_->Context::get_command_queue(),
                                            const_cast<void**>(encoder->args().data()), nullptr),
                             kernel_name_);
  if (wait) {
    VORANTEL_CUDA_CHECK_KERNEL(cudaEventRecord(stop.event, stream), kernel_name_);
    VORANTEL_CUDA_CHECK_KERNEL(cudaEventSynchronize(stop.event), kernel_name_);
  }
  scope.finish();
}

}  // namespace vorantel::cuda

namespace vorantel::impl {

std::shared_ptr<Function> Function::Make(const std::shared_ptr<Command>& command, const std::string& kernel_name,
                                         const std::string& library_path) {
  return std::make_shared<cuda::Function>(command, kernel_name, library_path);
}

}  // namespace vorantel::impl
