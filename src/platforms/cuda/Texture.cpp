/*
 * Builds CUDA textures from a TextureDesc and moves texel data between them and host or device
 * memory. texture_layout decides the element type and the bytes per pixel on each side.
 * texture_sampling picks the filtering for a texture's type and elements. TextureHolder creates
 * the array-backed texture object through make_typed, then uploads, reads back or copies out with
 * async array copies on its command queue. When host and device pixel sizes differ, half texels
 * are widened to floats on the way in and narrowed back on the way out through host staging
 * vectors. Failures while building a texture are rethrown as texture::memory_exception with a
 * report on the device's memory.
 */
#include "vorantel/cuda/Texture.h"

#include <cuda_runtime_api.h>
#include <vector_types.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "vorantel/Log.h"
#include "vorantel/cuda/HalfFloat.h"
#include "vorantel/gpu/kernels/cuda/texture1d.h"
#include "vorantel/gpu/kernels/cuda/texture2d.h"
#include "vorantel/gpu/kernels/cuda/texture3d.h"

namespace vorantel::cuda {

TextureSampling texture_sampling(TextureDesc::Type type, bool float_elements, bool half,
                                 bool normalized_coords) noexcept {
  TextureSampling sampling;
  sampling.address_mode = cudaAddressModeClamp;
  sampling.normalized_coords = normalized_coords;
  // Linear filtering is used only for 2D and 3D textures of float elements that are not halves.
  // Every other case samples by nearest point.
  const bool filtered = type != TextureDesc::texture_1d && float_elements && !half;
  sampling.filter_mode = filtered ? cudaFilterModeLinear : cudaFilterModePoint;
  return sampling;
}

TextureLayout texture_layout(TextureDesc::PixelFormat format, TextureDesc::Type type, bool half_allowed) noexcept {
  TextureLayout layout;
  switch (format) {
    case TextureDesc::rgba16float:
      layout.element = TextureLayout::float4_element;
      // With halves allowed, the host side holds 8-byte pixels. Only 2D textures keep halves on
      // the device; 1D and 3D keep 16-byte floats, so those uploads and reads go through the widen
      // and narrow path.
      if (half_allowed) {
        layout.host_pixel_bytes = 8;
        layout.half_storage = type == TextureDesc::texture_2d;
        layout.device_pixel_bytes = layout.half_storage ? 8 : 16;
      }
      break;
    case TextureDesc::rgba32float:
      layout.element = TextureLayout::float4_element;
      break;
    case TextureDesc::rgba8uint:
      layout.element = TextureLayout::uchar4_element;
      layout.host_pixel_bytes = layout.device_pixel_bytes = 4;
      break;
    case TextureDesc::rgba16uint:
      layout.element = TextureLayout::ushort4_element;
      layout.host_pixel_bytes = layout.device_pixel_bytes = 8;
      break;
    case TextureDesc::rgba32uint:
      layout.element = TextureLayout::uint4_element;
      break;
  }
  return layout;
}

std::size_t texture_channel_bytes(TextureDesc::PixelFormat format, bool half_allowed) noexcept {
  switch (format) {
    case TextureDesc::rgba16float: return half_allowed ? 2 : 4;
    case TextureDesc::rgba8uint: return 1;
    case TextureDesc::rgba16uint: return 2;
    case TextureDesc::rgba32float:
    case TextureDesc::rgba32uint: return 4;
  }
  // Reached only by a value outside the listed formats, which is treated as 4 bytes per channel.
  return 4;
}

std::string memory_error_message(const std::string& error, const std::string& device_name, std::size_t total_bytes,
                                 std::size_t free_bytes) {
  // Sizes are reported in MiB by shifting right by 20, so 8589934592 total bytes shows as 8192.
  return format_message(
      "GPU runtime error: %s. \r\n%s has total dedicated memory %i MB and %i MB is free. \r\nPlease lower Project "
      "resolution, turn on Proxy Mode or upgrade your hardware",
      error.c_str(), device_name.c_str(), static_cast<int>(total_bytes >> 20), static_cast<int>(free_bytes >> 20));
}

namespace {

template <class T>
std::shared_ptr<nvcc::texture> make_typed(TextureDesc::Type type, bool half, std::size_t w, std::size_t h,
                                          std::size_t d) {
  switch (type) {
    case TextureDesc::texture_1d: return std::make_shared<nvcc::texture1d<T>>(w, true);
    case TextureDesc::texture_3d: return std::make_shared<nvcc::texture3d<T>>(w, h, d, true);
    case TextureDesc::texture_2d: break;
  }
  // Only a float4 2D texture with half storage picks the texture2d variant with second argument 1.
  // Every other element type and shape uses the default.
  if constexpr (std::is_same_v<T, float4>) {
    if (half) return std::make_shared<nvcc::texture2d<float4, 1>>(w, h, true);
  }
  return std::make_shared<nvcc::texture2d<T, 0>>(w, h, true);
}

cudaPitchedPtr pitched(void* data, std::size_t pitch, std::size_t width, std::size_t height) {
  cudaPitchedPtr result;
  result.ptr = data;
  result.pitch = pitch;
  result.xsize = width;
  result.ysize = height;
  return result;
}

cudaExtent extent_of(const nvcc::texture& object) {
  cudaExtent result;
  result.width = object.get_width();
  result.height = object.get_height();
  result.depth = object.get_depth();
  return result;
}

std::size_t texel_count(const nvcc::texture& object) {
  return object.get_width() * object.get_height() * object.get_depth();
}

}  // namespace

TextureHolder::TextureHolder(const void* command_queue, const TextureDesc& desc, const float* from_memory,
                             bool is_device_buffer)
    : vorantel::TextureHolder(desc), Context(command_queue) {
  // The layout must be set before make_object and upload, which both read it.
  layout_ = texture_layout(desc_.pixel_format, desc_.type, is_half_texture_allowed());
  try {
    ContextScope scope(*this);
    try {
      make_object();
      if (from_memory != nullptr) upload(from_memory, is_device_buffer);
    } catch (...) {
      // Released with the context still current.
      mem_.reset();
      throw;
    }
    scope.finish();
  } catch (const std::runtime_error& e) {
    log::error(true, "CUDA make_texture error: %s", e.what());
    std::size_t total = 0, free = 0;
    cudaDeviceProp props;
    std::memset(&props, 0, sizeof(props));
    // The memory figures are read with the context pushed directly, since the scope has already
    // unwound. Failures while gathering them are ignored, and the figures stay zero.
    if (cuCtxPushCurrent(get_command_context()) == CUDA_SUCCESS) {
      (void)get_memory_info(total, free);
      CUcontext popped = nullptr;
      (void)cuCtxPopCurrent(&popped);
    }
    (void)get_device_properties(props);
    // props was zeroed beforehand, and terminating the name keeps c_str() bounded even if the
    // properties call filled it oddly.
    props.name[sizeof(props.name) - 1] = '\0';
    const std::string message = memory_error_message(e.what(), props.name, total, free);
    log::error(true, "CUDA make_texture error desc: %s", message.c_str());
    throw texture::memory_exception(message);
  }
}

TextureHolder::~TextureHolder() {
  if (!mem_) return;
  // The texture object must be destroyed with its context current.
  if (cuCtxPushCurrent(get_command_context()) == CUDA_SUCCESS) {
    mem_.reset();
    CUcontext popped = nullptr;
    (void)cuCtxPopCurrent(&popped);
  } else {
    // If the push fails, the object is still released so the holder never keeps it.
    mem_.reset();
  }
}

void TextureHolder::make_object() {
  const std::size_t w = desc_.width;
  const std::size_t h = desc_.height;
  const std::size_t d = desc_.depth;
  switch (layout_.element) {
    case TextureLayout::float4_element: mem_ = make_typed<float4>(desc_.type, layout_.half_storage, w, h, d); break;
    case TextureLayout::uint4_element: mem_ = make_typed<uint4>(desc_.type, false, w, h, d); break;
    case TextureLayout::ushort4_element: mem_ = make_typed<ushort4>(desc_.type, false, w, h, d); break;
    case TextureLayout::uchar4_element: mem_ = make_typed<uchar4>(desc_.type, false, w, h, d); break;
  }
  mem_->set_label(desc_.label);
}

void TextureHolder::copy_in(const void* source, cudaMemcpyKind kind) {
  // Source rows are packed tightly at the device pixel size, for example 1920 × 16 = 30720 bytes
  // for a float4 row. The caller must therefore pass data already in device format.
  const std::size_t pitch = layout_.device_pixel_bytes;
  if (desc_.type == TextureDesc::texture_3d) {
    cudaMemcpy3DParms copy;
    std::memset(&copy, 0, sizeof(copy));
    copy.srcPtr = pitched(const_cast<void*>(source), mem_->get_width() * pitch, mem_->get_width(),
                                      mem_->get_height());
    copy.dstArray = mem_->get_contents();
    copy.extent = extent_of(*mem_);
    copy.kind = kind;
    // The copy is only queued. Callers that free the source or read the target afterwards
    // synchronize the queue themselves.
    VORANTEL_CUDA_CHECK(cudaMemcpy3DAsync(&copy, get_command_queue()));
    return;
  }
  const void* from_memory = source;
  const std::size_t dpitch = pitch;
  VORANTEL_CUDA_CHECK(cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, from_memory, mem_->get_width() * pitch,
                                               mem_->get_width() * dpitch, mem_->get_height(), kind,
                                               get_command_queue()));
}

void TextureHolder::copy_out(void* target, cudaMemcpyKind kind) const {
  const std::size_t pitch = layout_.device_pixel_bytes;
  if (desc_.type == TextureDesc::texture_3d) {
    cudaMemcpy3DParms copy;
    std::memset(&copy, 0, sizeof(copy));
    copy.srcArray = const_cast<cudaArray_t>(mem_->get_contents());
    copy.dstPtr = pitched(target, mem_->get_width() * pitch, mem_->get_width(), mem_->get_height());
    copy.extent = extent_of(*mem_);
    copy.kind = kind;
    VORANTEL_CUDA_CHECK(cudaMemcpy3DAsync(&copy, get_command_queue()));
    return;
  }
  void* buffer = target;
  const std::size_t hpitch = pitch;
  const std::size_t dpitch = pitch;
  VORANTEL_CUDA_CHECK(cudaMemcpy2DFromArrayAsync(buffer, mem_->get_width() * hpitch, mem_->get_contents(), 0, 0,
                                                 mem_->get_width() * dpitch, mem_->get_height(), kind,
                                                 get_command_queue()));
}

void TextureHolder::upload(const float* from_memory, bool is_device_buffer) {
  const cudaMemcpyKind kind = is_device_buffer ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice;
  // When pixel sizes match, the data goes straight into the array, with either a host-to-device or
  // a device-to-device copy.
  if (layout_.host_pixel_bytes == layout_.device_pixel_bytes) {
    copy_in(from_memory, kind);
    return;
  }
  // Half texels kept as floats on the device: widened on the host.
  const std::size_t channels = texel_count(*mem_) * 4;
  std::vector<std::uint16_t> halves(channels);
  if (is_device_buffer) {
    // Halves held in device memory are first brought to the host, and the queue is synchronized
    // before they are read.
    VORANTEL_CUDA_CHECK(cudaMemcpyAsync(halves.data(), from_memory, channels * sizeof(std::uint16_t),
                                        cudaMemcpyDeviceToHost, get_command_queue()));
    VORANTEL_CUDA_CHECK(cudaStreamSynchronize(get_command_queue()));
  } else {
    std::memcpy(halves.data(), from_memory, channels * sizeof(std::uint16_t));
  }
  std::vector<float> floats(channels);
  for (std::size_t i = 0; i < channels; ++i) floats[i] = half_to_float(halves[i]);
  copy_in(floats.data(), cudaMemcpyHostToDevice);
  // The staging vector dies with this call.
  VORANTEL_CUDA_CHECK(cudaStreamSynchronize(get_command_queue()));
}

void* TextureHolder::get_memory() { return static_cast<void*>(mem_.get()); }
const void* TextureHolder::get_memory() const { return static_cast<const void*>(mem_.get()); }

std::size_t TextureHolder::get_length() const {
  // For example, a 1920 × 1080 × 1 rgba16float texture with 4 channels and halves allowed gives
  // 1920·1080·4·2 = 16588800 bytes.
  return desc_.width * desc_.height * desc_.depth * desc_.channels *
         texture_channel_bytes(desc_.pixel_format, is_half_texture_allowed());
}

Error TextureHolder::get_bytes(void* buffer, std::size_t length) const {
  // In the widening case the bytes written can differ from get_length, so the buffer must cover
  // both counts.
  const std::size_t copied = texel_count(*mem_) * layout_.host_pixel_bytes;
  if (length < get_length() || length < copied) {
    return Error(make_error_code(ErrorCode::buffer_unavailable), "Texture length greater then buffer length");
  }
  try {
    ContextScope scope(*this);
    if (layout_.host_pixel_bytes == layout_.device_pixel_bytes) {
      copy_out(buffer, cudaMemcpyDeviceToHost);
      VORANTEL_CUDA_CHECK(cudaStreamSynchronize(get_command_queue()));
    } else {
      std::vector<float> floats(texel_count(*mem_) * 4);
      copy_out(floats.data(), cudaMemcpyDeviceToHost);
      VORANTEL_CUDA_CHECK(cudaStreamSynchronize(get_command_queue()));
      auto* halves = static_cast<std::uint16_t*>(buffer);
      // The floats read back are narrowed into the caller's buffer as packed halves, texels × 4 of
      // them, which matches the copied byte count.
      for (std::size_t i = 0; i < floats.size(); ++i) halves[i] = float_to_half(floats[i]);
    }
    scope.finish();
  } catch (const std::runtime_error& e) {
    return Error(make_error_code(ErrorCode::operation_failed), e.what());
  }
  return Error(make_error_code(ErrorCode::ok), "");
}

Error TextureHolder::get_bytes(std::vector<float>& buffer) const {
  // The byte count is rounded up to whole floats, so 10 bytes becomes 3 floats. In the half case
  // the vector then carries packed 16-bit values, not float texels.
  const std::size_t length = std::max(get_length(), texel_count(*mem_) * layout_.host_pixel_bytes);
  buffer.assign((length + sizeof(float) - 1) / sizeof(float), 0.0f);
  return get_bytes(buffer.data(), buffer.size() * sizeof(float));
}

Error TextureHolder::copy_to_buffer(void* device_buffer) const {
  if (device_buffer == nullptr) return Error(make_error_code(ErrorCode::buffer_unavailable), "Target buffer undefined");
  try {
    if (layout_.host_pixel_bytes == layout_.device_pixel_bytes) {
      // With matching pixel sizes the copy stays on the device and is only queued, with no
      // synchronization here.
      ContextScope scope(*this);
      copy_out(device_buffer, cudaMemcpyDeviceToDevice);
      scope.finish();
      return Error(make_error_code(ErrorCode::ok), "");
    }
    // Narrowed to halves on the host, as get_bytes delivers them.
    std::vector<std::uint8_t> staged(texel_count(*mem_) * layout_.host_pixel_bytes);
    // get_bytes opens and closes its own scope before this one opens, so the two scopes never
    // nest.
    if (Error error = get_bytes(staged.data(), staged.size()); error) return error;
    ContextScope scope(*this);
    VORANTEL_CUDA_CHECK(cudaMemcpyAsync(device_buffer, staged.data(), staged.size(), cudaMemcpyHostToDevice,
                                        get_command_queue()));
    // The synchronization is needed because the staged vector is freed when this call returns.
    VORANTEL_CUDA_CHECK(cudaStreamSynchronize(get_command_queue()));
    scope.finish();
  } catch (const std::runtime_error& e) {
    return Error(make_error_code(ErrorCode::operation_failed), e.what());
  }
  return Error(make_error_code(ErrorCode::ok), "");
}

}  // namespace vorantel::cuda

namespace vorantel::impl {

// Every texture this back end builds is a cuda::TextureHolder, and a construction failure surfaces
// as texture::memory_exception.
std::shared_ptr<vorantel::TextureHolder> make_texture_holder(const void* command_queue, const TextureDesc& desc,
                                                             const float* contents, bool is_device_buffer) {
  return std::make_shared<cuda::TextureHolder>(command_queue, desc, contents, is_device_buffer);
}

}  // namespace vorantel::impl
