/*
 * Wraps OpenCL images as textures, preferring idle images from the shared MemoryPool over new
 * allocations. The constructor fills the image in one of three ways. Host data of at most
 * small_host_data bytes goes into a new image through CL_MEM_COPY_HOST_PTR. Larger host data, or
 * no data at all, takes a pooled image of the same key, and host data is then written with a
 * blocking write. A device buffer source is copied in after the image exists. The destructor gives
 * the image back to the pool under the same key, unless detach_from_queue ran, in which case it
 * only releases it.
 */
#include "vorantel/opencl/Texture.h"

#include <stdexcept>

#include "vorantel/opencl/MemoryPool.h"

namespace vorantel::opencl {

namespace {

Error ok() { return Error(make_error_code(ErrorCode::ok), ""); }

}  // namespace

cl_image_format image_format(TextureDesc::PixelFormat format) noexcept {
  // Channel order is always CL_RGBA, and any format not listed below keeps CL_FLOAT.
  cl_image_format result{CL_RGBA, CL_FLOAT};
  switch (format) {
    case TextureDesc::rgba16float: result.image_channel_data_type = CL_HALF_FLOAT; break;
    case TextureDesc::rgba32float: result.image_channel_data_type = CL_FLOAT; break;
    case TextureDesc::rgba8uint: result.image_channel_data_type = CL_UNSIGNED_INT8; break;
    case TextureDesc::rgba16uint: result.image_channel_data_type = CL_UNSIGNED_INT16; break;
    case TextureDesc::rgba32uint: result.image_channel_data_type = CL_UNSIGNED_INT32; break;
  }
  return result;
}

// texture_2d and any value not listed map to CL_MEM_OBJECT_IMAGE2D.
cl_mem_object_type image_type(TextureDesc::Type type) noexcept {
  switch (type) {
    case TextureDesc::texture_1d: return CL_MEM_OBJECT_IMAGE1D;
    case TextureDesc::texture_3d: return CL_MEM_OBJECT_IMAGE3D;
    case TextureDesc::texture_2d: break;
  }
  return CL_MEM_OBJECT_IMAGE2D;
}

TextureHolder::TextureHolder(cl_command_queue queue, const TextureDesc& desc, const float* data,
                             bool is_device_buffer)
    : vorantel::TextureHolder(desc), Context(queue) {
  const cl_image_format format = image_format(desc_.pixel_format);
  cl_image_desc image{};
  image.image_type = image_type(desc_.type);
  image.image_width = desc_.width;
  image.image_height = desc_.height;
  image.image_depth = desc_.depth;

  // Keeps only the low three bits, which are the OpenCL access flags (READ_WRITE 1, WRITE_ONLY 2,
  // READ_ONLY 4), so host-pointer flags never split pool keys.
  const cl_mem_flags access = desc_.mem_flags & 7u;
  pool_key_ = {context_, device_id_, image.image_type, format.image_channel_data_type,
               desc_.width, desc_.height, desc_.depth, access};
  // When is_device_buffer is set, data is really a cl_mem handle, not texels.
  const bool from_host = data != nullptr && !is_device_buffer;
  const size_t origin[3] = {0, 0, 0};
  const size_t region[3] = {get_width(), get_height(), get_depth()};
  // Host data of exactly small_host_data bytes is not greater, so it skips the pool and is copied
  // in at creation below.
  if (!from_host || get_length() > small_host_data) memobj_ = MemoryPool::shared().take(command_queue_, pool_key_);
  if (memobj_ != nullptr && from_host) {
    // Blocking, as the copy at creation would be: the texels are in place on return.
    const cl_int status =
        clEnqueueWriteImage(command_queue_, memobj_, CL_TRUE, origin, region, 0, 0, data, 0, nullptr, nullptr);
    // A pooled image that could not be written is released, not pooled again, and a fresh image is
    // made below.
    if (status != CL_SUCCESS) {
      clReleaseMemObject(memobj_);
      memobj_ = nullptr;
    }
  }
  // create_with_retry empties the pool and tries once more on memory exhaustion; last_status_
  // keeps the final status for the exception text.
  if (memobj_ == nullptr) {
    const cl_mem_flags flags = from_host ? access | CL_MEM_COPY_HOST_PTR : access;
    memobj_ = create_with_retry(
        [&](cl_int& status) {
          // The const_cast only satisfies the void* parameter: with CL_MEM_COPY_HOST_PTR the
          // texels are read, and without it the pointer is null.
          return clCreateImage(context_, flags, &format, &image, from_host ? const_cast<float*>(data) : nullptr,
                               &status);
        },
        last_status_);
  }
  if (memobj_ == nullptr) {
    throw std::runtime_error("Unable to create texture: " + std::to_string(last_status_));
  }
  // Copies the buffer from its offset 0 over the full width, height and depth; the copy is
  // enqueued and not waited on.
  if (data != nullptr && is_device_buffer) {
    const cl_int status = clEnqueueCopyBufferToImage(command_queue_, reinterpret_cast<cl_mem>(const_cast<float*>(data)),
                                                     memobj_, 0, origin, region, 0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
      // A texture whose contents never arrived is no texture: report it as a failed creation.
      clReleaseMemObject(memobj_);
      memobj_ = nullptr;
      throw std::runtime_error("Unable to create texture: " + std::to_string(status));
    }
  }
}

TextureHolder::~TextureHolder() {
  if (memobj_ == nullptr) return;
  // Read from queues the pool knows nothing of: OpenCL deletes the image once their work on it is done.
  if (detached_) {
    clReleaseMemObject(memobj_);
    return;
  }
  // Kept for the next texture of the same description, after the work enqueued on it so far.
  MemoryPool::shared().give(command_queue_, pool_key_, memobj_, get_length());
}

void TextureHolder::detach_from_queue() {
  detached_ = true;
  // Dropping the queue reference here makes the destructor release the image rather than pool it.
  queue_reference_.reset();
}

Error TextureHolder::get_bytes(void* buffer, std::size_t length) const {
  // The caller's buffer must hold at least get_length() bytes; a larger one is accepted.
  if (length < get_length()) {
    return Error(make_error_code(ErrorCode::buffer_unavailable), "Texture length greater then buffer length");
  }
  const size_t origin[3] = {0, 0, 0};
  const size_t region[3] = {get_width(), get_height(), get_depth()};
  // Blocking read with row and slice pitch 0, so OpenCL uses tightly packed rows and the buffer is
  // filled on return.
  if (clEnqueueReadImage(command_queue_, memobj_, CL_TRUE, origin, region, 0, 0, buffer, 0, nullptr, nullptr) !=
      CL_SUCCESS) {
    return Error(make_error_code(ErrorCode::operation_failed), "Texture could not be read");
  }
  return ok();
}

Error TextureHolder::get_bytes(std::vector<float>& buffer) const {
  // Room for get_length() bytes.
  buffer.resize((get_length() + sizeof(float) - 1) / sizeof(float));
  return get_bytes(buffer.data(), get_length());
}

Error TextureHolder::copy_to_buffer(void* device_buffer) const {
  if (device_buffer == nullptr) {
    return Error(make_error_code(ErrorCode::buffer_unavailable), "Target buffer is undefined");
  }
  const size_t origin[3] = {0, 0, 0};
  const size_t region[3] = {get_width(), get_height(), get_depth()};
  // Writes to offset 0 of the target buffer; the copy is only enqueued, so it finishes later on
  // the queue.
  if (clEnqueueCopyImageToBuffer(command_queue_, memobj_, static_cast<cl_mem>(device_buffer), origin, region, 0, 0,
                                 nullptr, nullptr) != CL_SUCCESS) {
    return Error(make_error_code(ErrorCode::operation_failed), "Texture could not be read");
  }
  return ok();
}

}  // namespace vorantel::opencl

namespace vorantel::impl {

std::shared_ptr<vorantel::TextureHolder> make_texture_holder(const void* command_queue, const TextureDesc& desc,
                                                             const float* contents, bool is_device_buffer) {
  // The opaque queue pointer is taken as a cl_command_queue.
  return std::make_shared<opencl::TextureHolder>(static_cast<cl_command_queue>(const_cast<void*>(command_queue)),
                                                 desc, contents, is_device_buffer);
}

}  // namespace vorantel::impl
