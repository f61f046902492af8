// Devices of the machine with a pool of in-order command queues per device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vorantel/gpu/DeviceCache.h"
#include "vorantel/gpu/QueuePool.h"
#include "vorantel/opencl/OpenCLApi.h"
#include "vorantel/opencl/clHelper.h"

namespace vorantel::opencl {

// One pooled queue; releases its queue with itself.
struct gpu_command_queue_item {
  explicit gpu_command_queue_item(cl_command_queue queue) : command_queue(queue) {}
  ~gpu_command_queue_item();
  gpu_command_queue_item(const gpu_command_queue_item&) = delete;
  gpu_command_queue_item& operator=(const gpu_command_queue_item&) = delete;

  bool in_use = false;
  cl_command_queue command_queue = nullptr;
};

// One context on one device and its pool of queues.
struct gpu_device_item {
  static constexpr int kPoolSize = 16;

  // Throws std::runtime_error when the context or a queue cannot be made; releases what it made.
  explicit gpu_device_item(std::shared_ptr<clHelper::Device> device);
  ~gpu_device_item();
  gpu_device_item(const gpu_device_item&) = delete;
  gpu_device_item& operator=(const gpu_device_item&) = delete;

  std::shared_ptr<clHelper::Device> device;
  cl_context context = nullptr;
  impl::queue_pool<gpu_command_queue_item> queues;
};

// Device type bits of get_device_list.
enum device_type_bits : int { device_type_gpu = 2, device_type_cpu = 4, device_type_other = 8 };

// The OpenCL device cache: one item per device at construction, more when a device's queues
// are all lent. Device handles are clHelper::Device records; a device id is the cl_device_id.
// The devices are listed once per process, and caches are constructed one at a time (the
// process's first OpenCL calls are not safe on two threads at once with every driver).
class gpu_device_cache final : public impl::gpu_device_cache {
 public:
  gpu_device_cache();
  ~gpu_device_cache() override;

  std::vector<const void*> get_device_list(int mask) const override;
  const void* get_device(uint64_t id) const override;
  const void* get_default_device() const override;
  const void* get_command_queue(uint64_t id) override;
  const void* get_default_command_queue() override;
  void return_command_queue(const void* queue) override;

  // Items in their order, for inspection.
  size_t item_count() const;

 private:
  impl::device_item_list<gpu_device_item> device_items;
  std::vector<std::shared_ptr<clHelper::Device>> devices;
};

}  // namespace vorantel::opencl
