// CUDA devices of the machine, each with its own context and a pool of 16 streams.
#pragma once

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vorantel/gpu/DeviceCache.h"
#include "vorantel/gpu/QueuePool.h"

namespace vorantel::cuda {

struct device_helper {
  int device_id = 0;
  cudaDeviceProp props{};
};

struct gpu_command_queue_item {
  bool in_use = false;
  CUstream command_queue = nullptr;
};

// A context made for this item on its device and the 16 streams made in it.
struct gpu_device_item {
  static constexpr int kPoolSize = 16;

  // Throws std::runtime_error when the context or a stream cannot be made, releasing what it
  // made; the calling thread's current context is as it was before.
  explicit gpu_device_item(int ordinal);
  // Adopts a device record and streams made elsewhere, without a context of its own.
  gpu_device_item(std::shared_ptr<device_helper> device, const std::vector<CUstream>& streams);
  // Destroys the streams and the context; failures are logged, never thrown.
  ~gpu_device_item();
  gpu_device_item(const gpu_device_item&) = delete;
  gpu_device_item& operator=(const gpu_device_item&) = delete;

  std::shared_ptr<device_helper> device;
  CUcontext context = nullptr;
  impl::queue_pool<gpu_command_queue_item> queues;
};

// The default device: the index of the first with the most multiprocessors, 0 without devices.
int choose_default_device(const std::vector<int>& multiprocessor_counts) noexcept;

// Device handles are gpu_device_item pointers; every CUDA device is a GPU (type bit 2).
class gpu_device_cache final : public impl::gpu_device_cache {
 public:
  using item_factory = std::function<std::shared_ptr<gpu_device_item>(int ordinal)>;

  // The machine's devices, each with a new context and pool.
  gpu_device_cache();
  // device_count devices whose items (the first ones and those added later) make_item makes.
  gpu_device_cache(int device_count, item_factory make_item);
  ~gpu_device_cache() override = default;

  std::vector<const void*> get_device_list(int mask) const override;
  const void* get_device(std::uint64_t id) const override;
  const void* get_default_device() const override;
  const void* get_command_queue(std::uint64_t id) override;
  const void* get_default_command_queue() override;
  void return_command_queue(const void* command_queue) override;

  std::size_t item_count() const;

 private:
  item_factory make_item_;
  impl::device_item_list<gpu_device_item> items_;
  int default_index_ = 0;
};

}  // namespace vorantel::cuda
