#pragma once

// The GPU devices of the machine and the command queues they lend out. The plug-in borrows a
// queue here for a render whose host gave none, and returns it when the render is done.
//
// Back-end contract. The back end derives its cache from vorantel::impl::gpu_device_cache and
// defines
//
//   std::shared_ptr<vorantel::impl::gpu_device_cache> vorantel::impl::gpu_device_cache::Make();
//     enumerates the devices and makes, per device, a context and 16 pooled queues with in-use
//     flags under one mutex per device entry; throws std::runtime_error when a context or queue
//     cannot be made;
//
//   std::uint64_t vorantel::impl::gpu_device_cache::get_device_id(const void* device);
//     the id of a non-null device handle from get_device_list (OpenCL: the cl_device_id value).
//
// Its operations behave as the front's below. get_command_queue grows the pool (a new entry of
// 16 queues for that device, appended to the entry list) when every queue of the device is lent;
// the entry list must stay safe to walk while another thread appends to it.

#include <cstdint>
#include <memory>
#include <vector>

namespace vorantel {

namespace impl {

class gpu_device_cache {
 public:
  gpu_device_cache() = default;
  gpu_device_cache(const gpu_device_cache&) = delete;
  gpu_device_cache& operator=(const gpu_device_cache&) = delete;
  virtual ~gpu_device_cache() = default;

  virtual std::vector<const void*> get_device_list(int mask) const = 0;
  virtual const void* get_device(std::uint64_t id) const = 0;
  virtual const void* get_default_device() const = 0;
  virtual const void* get_command_queue(std::uint64_t id) = 0;
  virtual const void* get_default_command_queue() = 0;
  virtual void return_command_queue(const void* command_queue) = 0;

  // Defined by the back end (see the top of this file).
  static std::shared_ptr<gpu_device_cache> Make();
  static std::uint64_t get_device_id(const void* device);
};

}  // namespace impl

class gpu_device_cache {
 public:
  // Device type bits of the mask of get_device_list.
  enum DeviceType : int {
    gpu = 2,
    cpu = 4,
    other = 8,
  };

  // The id of no device.
  static constexpr std::uint64_t no_device = ~std::uint64_t{0};

  // Enumerates the devices and makes their contexts and queues now (slow: once per process).
  gpu_device_cache();
  gpu_device_cache(const gpu_device_cache&) = delete;
  gpu_device_cache& operator=(const gpu_device_cache&) = delete;

  // Device handles, in enumeration order, whose type bit is in the mask; a device whose queues
  // were all lent at once may appear more than once.
  virtual std::vector<const void*> get_device_list(int mask) const;
  // The same with gpu | cpu.
  virtual std::vector<const void*> get_device_list() const;
  // The handle of the device with that id, or null.
  virtual const void* get_device(std::uint64_t id) const;
  // The default device's handle, or null without devices.
  virtual const void* get_default_device() const;
  // A queue of that device nobody else holds, or null when the id names no device.
  virtual const void* get_command_queue(std::uint64_t id);
  // get_command_queue of the default device, or null without devices.
  virtual const void* get_default_command_queue();
  // The queue becomes free again; a queue the cache never lent is ignored.
  virtual void return_command_queue(const void* command_queue);
  // Releases every queue and context.
  virtual ~gpu_device_cache() = default;

  // The id of a handle from get_device_list, no_device for null.
  static std::uint64_t get_device_id(const void* device);

 private:
  std::shared_ptr<impl::gpu_device_cache> impl_;
};

}  // namespace vorantel
