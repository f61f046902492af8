/*
 * Public face of the device cache: every call forwards to the impl::gpu_device_cache made with the
 * object.
 */
#include "vorantel/gpu/DeviceCache.h"

namespace vorantel {

gpu_device_cache::gpu_device_cache() : impl_(impl::gpu_device_cache::Make()) {}

std::vector<const void*> gpu_device_cache::get_device_list(int mask) const { return impl_->get_device_list(mask); }

// With no mask, both GPU and CPU devices are listed.
std::vector<const void*> gpu_device_cache::get_device_list() const { return get_device_list(gpu | cpu); }

const void* gpu_device_cache::get_device(std::uint64_t id) const { return impl_->get_device(id); }

const void* gpu_device_cache::get_default_device() const { return impl_->get_default_device(); }

const void* gpu_device_cache::get_command_queue(std::uint64_t id) { return impl_->get_command_queue(id); }

const void* gpu_device_cache::get_default_command_queue() { return impl_->get_default_command_queue(); }

void gpu_device_cache::return_command_queue(const void* command_queue) {
  impl_->return_command_queue(command_queue);
}

// A null device maps to no_device without reaching the implementation.
std::uint64_t gpu_device_cache::get_device_id(const void* device) {
  return device ? impl::gpu_device_cache::get_device_id(device) : no_device;
}

}  // namespace vorantel
