/*
 * Creates one CUDA context per device with a fixed pool of streams, and hands streams out by
 * device id. gpu_device_cache asks its factory for one item per ordinal. It records each device's
 * multiprocessor count to choose the default device, and stores the items in items_.
 * get_command_queue borrows a stream from an item whose device id matches, and the factory builds
 * another item when that device's streams are all lent. return_command_queue gives a stream back
 * by its handle. Each item destroys its streams and then its context when it is destroyed or when
 * its construction fails.
 */
#include "vorantel/cuda/DeviceCache.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "vorantel/Log.h"
#include "vorantel/cuda/Context.h"

namespace vorantel::cuda {

namespace {

// Failures are logged, not thrown, because this runs in a destructor and in a catch handler;
// clearing the list and nulling the context make a second call do nothing.
void release(std::vector<std::shared_ptr<gpu_command_queue_item>>& streams, CUcontext& context) {
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const CUresult result = cuStreamDestroy(streams[i]->command_queue);
    log::error(result != CUDA_SUCCESS, "%s",
               error_message(result, "cuStreamDestroy(command_queue_cache[i]->command_queue)", __FILE__, __LINE__, "")
                   .c_str());
  }
  streams.clear();
  // Items built from existing streams have no context here, yet their streams are still destroyed
  // above.
  if (context != nullptr) {
    const CUresult result = cuCtxDestroy(context);
    log::error(result != CUDA_SUCCESS, "%s", error_message(result, "cuCtxDestroy(context)", __FILE__, __LINE__, "").c_str());
    context = nullptr;
  }
}

}  // namespace

gpu_device_item::gpu_device_item(int ordinal) : device(std::make_shared<device_helper>()) {
  // Zeroed first because the result of cudaGetDeviceProperties is ignored; a failed query leaves
  // multiProcessorCount at 0.
  std::memset(&device->props, 0, sizeof(device->props));
  device->device_id = ordinal;
  (void)cudaGetDeviceProperties(&device->props, ordinal);

  // cuCtxCreate leaves the new context current; it is popped again once the streams exist, so
  // the calling thread keeps the context it had.
  VORANTEL_CUDA_CHECK(cuCtxCreate(&context, nullptr, 0, device->device_id));
  // Tracks whether the new context is still pushed, so the handler pops it only once.
  bool current = true;
  try {
    for (int i = 0; i < kPoolSize; ++i) {
      CUstream stream = nullptr;
      // cudaStreamCreate creates the stream in the current context, which is the one just made.
      VORANTEL_CUDA_CHECK(cudaStreamCreate(&stream));
      auto item = std::make_shared<gpu_command_queue_item>();
      item->command_queue = stream;
      queues.entries.push_back(std::move(item));
    }
    CUcontext popped = nullptr;
    // Cleared before the pop, so a failing pop is not attempted again in the handler.
    current = false;
    VORANTEL_CUDA_CHECK(cuCtxPopCurrent(&popped));
  } catch (...) {
    if (current) {
      CUcontext popped = nullptr;
      (void)cuCtxPopCurrent(&popped);
    }
    // Destroys the streams created so far and the context, then rethrows to the caller.
    release(queues.entries, context);
    throw;
  }
}

gpu_device_item::gpu_device_item(std::shared_ptr<device_helper> device, const std::vector<CUstream>& streams)
    : device(std::move(device)) {
  for (CUstream stream : streams) {
    auto item = std::make_shared<gpu_command_queue_item>();
    item->command_queue = stream;
    queues.entries.push_back(std::move(item));
  }
}

gpu_device_item::~gpu_device_item() { release(queues.entries, context); }

// Strictly greater keeps the first of equal counts: {4, 8, 8} gives 1. An empty list, or all
// zeros, gives 0.
int choose_default_device(const std::vector<int>& multiprocessor_counts) noexcept {
  int best = 0;
  int index = 0;
  for (std::size_t i = 0; i < multiprocessor_counts.size(); ++i) {
    if (multiprocessor_counts[i] > best) {
      best = multiprocessor_counts[i];
      index = static_cast<int>(i);
    }
  }
  return index;
}

namespace {

int device_count() {
  int count = 0;
  // A failed count reads as no devices, so the cache is built empty rather than throwing.
  return cudaGetDeviceCount(&count) == cudaSuccess ? count : 0;
}

}  // namespace

gpu_device_cache::gpu_device_cache()
    : gpu_device_cache(device_count(), [](int ordinal) { return std::make_shared<gpu_device_item>(ordinal); }) {}

// Items are appended in ordinal order, so default_index_ indexes items_ directly; an exception
// from the factory leaves the cache unconstructed.
gpu_device_cache::gpu_device_cache(int count, item_factory make_item) : make_item_(std::move(make_item)) {
  std::vector<int> multiprocessors;
  for (int ordinal = 0; ordinal < count; ++ordinal) {
    auto item = make_item_(ordinal);
    multiprocessors.push_back(item->device->props.multiProcessorCount);
    items_.append(std::move(item));
  }
  default_index_ = choose_default_device(multiprocessors);
}

std::vector<const void*> gpu_device_cache::get_device_list(int mask) const {
  std::vector<const void*> list;
  // Without the gpu bit in mask the list is empty.
  if ((mask & vorantel::gpu_device_cache::gpu) == 0) return list;
  items_.read([&](const auto& items) {
    for (const auto& item : items) list.push_back(item.get());
  });
  return list;
}

const void* gpu_device_cache::get_device(std::uint64_t id) const {
  return items_.read([&](const auto& items) -> const void* {
    for (const auto& item : items) {
      if (static_cast<std::uint64_t>(item->device->device_id) == id) return item.get();
    }
    return nullptr;
  });
}

const void* gpu_device_cache::get_default_device() const {
  return items_.read([&](const auto& items) -> const void* {
    // With no devices default_index_ is 0 but there is no item, so null is returned.
    if (items.empty()) return nullptr;
    return items[static_cast<std::size_t>(default_index_)].get();
  });
}

const void* gpu_device_cache::get_command_queue(std::uint64_t id) {
  return items_.borrow(
      [id](const gpu_device_item& item) {
        const int ordinal = item.device->device_id;
        // A negative ordinal never matches any id.
        return ordinal >= 0 && static_cast<std::uint64_t>(ordinal) == id;
      },
      // Every stream of the device is lent: one more context with its own pool.
      [this](const gpu_device_item& first) { return make_item_(first.device->device_id); });
}

const void* gpu_device_cache::get_default_command_queue() {
  const auto* item = static_cast<const gpu_device_item*>(get_default_device());
  if (item == nullptr) return nullptr;
  return get_command_queue(static_cast<std::uint64_t>(item->device->device_id));
}

void gpu_device_cache::return_command_queue(const void* command_queue) {
  // The stream handle alone identifies which item's queue is returned.
  items_.give_back(static_cast<CUstream>(const_cast<void*>(command_queue)));
}

std::size_t gpu_device_cache::item_count() const { return items_.size(); }

}  // namespace vorantel::cuda

namespace vorantel::impl {

std::shared_ptr<gpu_device_cache> gpu_device_cache::Make() { return std::make_shared<cuda::gpu_device_cache>(); }

std::uint64_t gpu_device_cache::get_device_id(const void* device) {
  const auto* item = static_cast<const cuda::gpu_device_item*>(device);
  if (item == nullptr) return vorantel::gpu_device_cache::no_device;
  // The ordinal goes through int64 first, so a negative one is sign-extended instead of
  // zero-extended.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(item->device->device_id));
}

}  // namespace vorantel::impl
