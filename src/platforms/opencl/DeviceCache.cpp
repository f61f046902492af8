#include "vorantel/opencl/DeviceCache.h"

#include <stdexcept>

namespace vorantel::opencl {

gpu_command_queue_item::~gpu_command_queue_item() {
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
  try {
    command_queue_cache.reserve(kPoolSize);
    for (int i = 0; i < kPoolSize; ++i) {
      cl_command_queue queue = clCreateCommandQueue(context, id, 0, &status);
      if (status != CL_SUCCESS || queue == nullptr) {
        throw std::runtime_error("Unable to create new OpenCL command queue for device: " + device->name);
      }
      command_queue_cache.push_back(std::make_shared<gpu_command_queue_item>(queue));
    }
  } catch (...) {
    command_queue_cache.clear();
    clReleaseContext(context);
    context = nullptr;
    throw;
  }
}

gpu_device_item::~gpu_device_item() {
  if (context != nullptr) {
    clReleaseContext(context);
  }
  command_queue_cache.clear();
}

cl_command_queue gpu_device_item::borrow() {
  std::lock_guard lock(mutex);
  for (auto& entry : command_queue_cache) {
    if (!entry->in_use) {
      entry->in_use = true;
      return entry->command_queue;
    }
  }
  return nullptr;
}

bool gpu_device_item::give_back(cl_command_queue queue) {
  std::lock_guard lock(mutex);
  bool found = false;
  for (auto& entry : command_queue_cache) {
    if (entry->command_queue == queue) {
      entry->in_use = false;
      found = true;
    }
  }
  return found;
}

namespace {

uint64_t id_of(cl_device_id device) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(device)); }

int type_flag(cl_device_id device) {
  cl_device_type type = 0;
  clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
  if (type == CL_DEVICE_TYPE_GPU) {
    return device_type_gpu;
  }
  if (type == CL_DEVICE_TYPE_CPU) {
    return device_type_cpu;
  }
  return device_type_other;
}

}  // namespace

gpu_device_cache::gpu_device_cache() : devices(clHelper::getAllDevices()) {
  device_items.reserve(devices.size());
  for (const auto& device : devices) {
    device_items.push_back(std::make_shared<gpu_device_item>(device));
  }
}

gpu_device_cache::~gpu_device_cache() {
  devices.clear();
  device_items.clear();
}

std::vector<const void*> gpu_device_cache::get_device_list(int mask) const {
  std::vector<const void*> result;
  for (const auto& device : devices) {
    if ((mask & type_flag(device->clDeviceID)) != 0) {
      result.push_back(device.get());
    }
  }
  return result;
}

const void* gpu_device_cache::get_device(uint64_t id) const {
  std::shared_lock lock(items_mutex_);
  for (const auto& item : device_items) {
    if (id_of(item->device->clDeviceID) == id) {
      return item->device.get();
    }
  }
  return nullptr;
}

const void* gpu_device_cache::get_default_device() const {
  std::shared_lock lock(items_mutex_);
  return device_items.empty() ? nullptr : device_items.back()->device.get();
}

const void* gpu_device_cache::get_command_queue(uint64_t id) {
  {
    std::shared_lock lock(items_mutex_);
    for (const auto& item : device_items) {
      if (id_of(item->device->clDeviceID) != id) {
        continue;
      }
      if (cl_command_queue queue = item->borrow()) {
        return queue;
      }
    }
  }
  std::shared_ptr<clHelper::Device> record;
  for (const auto& device : devices) {
    if (id_of(device->clDeviceID) == id) {
      record = device;
      break;
    }
  }
  if (!record) {
    return nullptr;
  }
  // Pool growth: the new context and queues are made outside every lock, and the first queue
  // is taken before the item becomes visible to other threads.
  auto item = std::make_shared<gpu_device_item>(record);
  cl_command_queue queue = item->borrow();
  std::unique_lock lock(items_mutex_);
  device_items.push_back(std::move(item));
  return queue;
}

const void* gpu_device_cache::get_default_command_queue() {
  cl_device_id id = nullptr;
  {
    std::shared_lock lock(items_mutex_);
    if (device_items.empty()) {
      return nullptr;
    }
    id = device_items.back()->device->clDeviceID;
  }
  return get_command_queue(id_of(id));
}

void gpu_device_cache::return_command_queue(const void* queue) {
  auto handle = static_cast<cl_command_queue>(const_cast<void*>(queue));
  std::shared_lock lock(items_mutex_);
  for (const auto& item : device_items) {
    if (item->give_back(handle)) {
      return;
    }
  }
}

size_t gpu_device_cache::item_count() const {
  std::shared_lock lock(items_mutex_);
  return device_items.size();
}

}  // namespace vorantel::opencl

namespace vorantel::impl {

std::shared_ptr<gpu_device_cache> gpu_device_cache::Make() { return std::make_shared<opencl::gpu_device_cache>(); }

uint64_t gpu_device_cache::get_device_id(const void* device) {
  if (device == nullptr) {
    return ~uint64_t{0};
  }
  return static_cast<uint64_t>(
      reinterpret_cast<uintptr_t>(static_cast<const clHelper::Device*>(device)->clDeviceID));
}

}  // namespace vorantel::impl
