/*
 * Keeps one item per OpenCL device of the machine, each with its own context and a pool of
 * kPoolSize command queues. The device list is read once per process. Caches build their first
 * items under a lock shared by the whole process. Queues are lent by device id through
 * device_items, which adds items when a device's queues are used up, and are given back by handle.
 * Device ids are the numeric value of the device handle, both in this cache and in
 * impl::gpu_device_cache::get_device_id.
 */
#include "vorantel/opencl/DeviceCache.h"

#include <mutex>
#include <stdexcept>

namespace vorantel::opencl {

gpu_command_queue_item::~gpu_command_queue_item() {
  // Each item releases only the queue it was given, so a pool entry that is dropped frees its
  // queue.
  if (command_queue != nullptr) {
    clReleaseCommandQueue(command_queue);
  }
}

gpu_device_item::gpu_device_item(std::shared_ptr<clHelper::Device> device_) : device(std::move(device_)) {
  cl_int status = CL_SUCCESS;
  cl_device_id id = device->clDeviceID;
  context = clCreateContext(nullptr, 1, &id, nullptr, nullptr, &status);
  if (status != CL_SUCCESS || context == nullptr) {
    context = nullptr;
    throw std::runtime_error("Unable to create new OpenCL context for device: " + device->name);
  }
  // If a queue fails, clearing the entries releases the queues already made, and then the context
  // is released before the exception goes on.
  try {
    queues.entries.reserve(kPoolSize);
    for (int i = 0; i < kPoolSize; ++i) {
      cl_command_queue queue = clCreateCommandQueue(context, id, 0, &status);
      if (status != CL_SUCCESS || queue == nullptr) {
        throw std::runtime_error("Unable to create new OpenCL command queue for device: " + device->name);
      }
      queues.entries.push_back(std::make_shared<gpu_command_queue_item>(queue));
    }
  } catch (...) {
    queues.entries.clear();
    clReleaseContext(context);
    context = nullptr;
    throw;
  }
}

gpu_device_item::~gpu_device_item() {
  if (context != nullptr) {
    clReleaseContext(context);
  }
  queues.entries.clear();
}

namespace {

uint64_t id_of(cl_device_id device) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(device)); }

int type_flag(cl_device_id device) {
  cl_device_type type = 0;
  // The query's status is ignored: type starts at 0, so a failed query yields device_type_other.
  // The test is exact equality, so a type with more than one bit set, such as GPU together with
  // DEFAULT, also counts as other.
  clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
  if (type == CL_DEVICE_TYPE_GPU) {
    return device_type_gpu;
  }
  if (type == CL_DEVICE_TYPE_CPU) {
    return device_type_cpu;
  }
  return device_type_other;
}

// Some drivers (PoCL among them) crash when two threads make their first OpenCL calls at the same
// moment. The machine's devices are therefore listed once per process, and every cache makes its
// first contexts under the same lock: concurrent first renders wait for one another.
std::mutex& first_calls_mutex() {
  static std::mutex mutex;
  return mutex;
}

const std::vector<std::shared_ptr<clHelper::Device>>& machine_devices() {
  // A function-local static is initialised once even when threads race, so getAllDevices runs once
  // for the process.
  static const std::vector<std::shared_ptr<clHelper::Device>> list = clHelper::getAllDevices();
  return list;
}

}  // namespace

gpu_device_cache::gpu_device_cache() {
  // The lock also covers creating every first context and queue, so two caches built at the same
  // time take turns.
  std::lock_guard lock(first_calls_mutex());
  devices = machine_devices();
  for (const auto& device : devices) {
    device_items.append(std::make_shared<gpu_device_item>(device));
  }
}

gpu_device_cache::~gpu_device_cache() = default;

std::vector<const void*> gpu_device_cache::get_device_list(int mask) const {
  std::vector<const void*> result;
  for (const auto& device : devices) {
    // The filter uses the process-wide device list, not the items, and calls the driver for the
    // type on every call.
    if ((mask & type_flag(device->clDeviceID)) != 0) {
      result.push_back(device.get());
    }
  }
  return result;
}

const void* gpu_device_cache::get_device(uint64_t id) const {
  return device_items.read([&](const auto& items) -> const void* {
    for (const auto& item : items) {
      if (id_of(item->device->clDeviceID) == id) {
        return item->device.get();
      }
    }
    return nullptr;
  });
}

const void* gpu_device_cache::get_default_device() const {
  return device_items.read(
      [](const auto& items) -> const void* { return items.empty() ? nullptr : items.back()->device.get(); });
}

const void* gpu_device_cache::get_command_queue(uint64_t id) {
  return device_items.borrow(
      [id](const gpu_device_item& item) { return id_of(item.device->clDeviceID) == id; },
      // Pool growth: a new context and queues on the same device record.
      [](const gpu_device_item& first) { return std::make_shared<gpu_device_item>(first.device); });
}

const void* gpu_device_cache::get_default_command_queue() {
  const auto* device = static_cast<const clHelper::Device*>(get_default_device());
  if (device == nullptr) {
    return nullptr;
  }
  return get_command_queue(id_of(device->clDeviceID));
}

void gpu_device_cache::return_command_queue(const void* queue) {
  device_items.give_back(static_cast<cl_command_queue>(const_cast<void*>(queue)));
}

size_t gpu_device_cache::item_count() const { return device_items.size(); }

}  // namespace vorantel::opencl

namespace vorantel::impl {

std::shared_ptr<gpu_device_cache> gpu_device_cache::Make() { return std::make_shared<opencl::gpu_device_cache>(); }

uint64_t gpu_device_cache::get_device_id(const void* device) {
  if (device == nullptr) {
    // A null device maps to all bits set, a value no valid handle can turn into.
    return ~uint64_t{0};
  }
  return static_cast<uint64_t>(
      reinterpret_cast<uintptr_t>(static_cast<const clHelper::Device*>(device)->clDeviceID));
}

}  // namespace vorantel::impl
