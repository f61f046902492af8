// Device images and buffers kept for reuse, so that steady-state renders allocate nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

#include "vorantel/opencl/OpenCLApi.h"

namespace vorantel::opencl {

// What makes two memory objects interchangeable: the same context and device, and the same kind,
// format, size and access flags. Buffers leave the image fields at 0.
struct PoolKey {
  cl_context context = nullptr;
  cl_device_id device = nullptr;
  cl_mem_object_type type = CL_MEM_OBJECT_BUFFER;
  cl_channel_type data_type = 0;
  std::size_t width = 0;  // bytes, for a buffer
  std::size_t height = 0;
  std::size_t depth = 0;
  cl_mem_flags flags = 0;

  friend bool operator==(const PoolKey&, const PoolKey&) = default;
};

// The process's idle memory objects, keyed by PoolKey, so never handed from one context to
// another. An object goes back with a marker of the work enqueued on its queue until then; it is
// handed out again on the same in-order queue at once (the queue orders the new work after the
// old) and on any other queue behind a barrier on that marker. Nothing waits on the host.
//
// Bounded: the oldest objects beyond the byte budget are released at once, and what was idle for
// longer than the idle limit is released by a timer thread, so the memory (and the contexts it
// keeps alive) goes back to the device within seconds once renders stop. The thread starts with
// the first object kept, sleeps until the oldest one's limit, and is stopped and joined, with
// everything released, when the module is unloaded or the process ends (shut_down). A fork waits
// for the pool's lock; the child keeps neither the parent's timer nor its idle objects (it never
// releases them) and starts its own timer with the next object it keeps.
class MemoryPool {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t default_budget = std::size_t{1} << 30;
  static constexpr std::chrono::seconds default_idle_limit{5};

  // The one pool of the process; never destroyed (shut_down empties it at unload or exit).
  static MemoryPool& shared();

  // An idle object of the key, ordered after its previous work for use on queue; null when there is none.
  cl_mem take(cl_command_queue queue, const PoolKey& key);
  // Keeps memory (bytes long, whose last use was enqueued on queue) for reuse, or releases it when
  // it does not fit the budget. Takes over the caller's reference. Called from destructors: never throws.
  void give(cl_command_queue queue, const PoolKey& key, cl_mem memory, std::size_t bytes) noexcept;
  // Releases every idle object (after the device reported memory exhaustion, when the plug-in's
  // last instance goes, and at will).
  void clear();
  // Stops and joins the timer and releases every idle object; what is given afterwards is
  // released at once. Run once, when the module is unloaded or the process ends.
  void shut_down();

  std::size_t held_bytes() const;
  std::size_t held_objects() const;
  std::size_t budget() const;
  void set_budget(std::size_t bytes);
  void set_idle_limit(Clock::duration limit);

  // How the timer's thread is started: a std::thread running body(pool) unless replaced, so that a
  // start that fails or takes its time can be tried. Answers the previous way.
  using ThreadStart = std::thread (*)(void (*body)(MemoryPool*), MemoryPool* pool);
  static ThreadStart set_thread_start(ThreadStart start) noexcept;

 private:
  struct Entry {
    PoolKey key;
    cl_mem memory = nullptr;
    cl_event ready = nullptr;  // marker after the object's last use
    std::size_t bytes = 0;
    Clock::time_point since;
  };

  MemoryPool() = default;
  // Moves the entries past the idle limit and beyond the budget into out; the lock is held.
  void trim(std::list<Entry>& out, Clock::time_point now);
  static void release(std::list<Entry>& entries);
  // Starts the timer unless it runs, and has it look at the oldest entry again; the lock is held.
  void wake_timer();
  void run_timer();
  static void before_fork() noexcept;
  static void after_fork_in_parent() noexcept;
  static void after_fork_in_child() noexcept;

  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // oldest first
  std::size_t held_bytes_ = 0;
  std::size_t budget_ = default_budget;
  Clock::duration idle_limit_ = default_idle_limit;
  std::condition_variable timer_wake_;
  std::thread timer_;
  bool shut_down_ = false;
};

// Host data up to this size fills a new object at its creation, as before: the copy is done when
// the constructor returns, without waiting on the queue, and the object may go to any queue of
// the context at once. Larger data (frames) is written into a reused object by a blocking write.
inline constexpr std::size_t small_host_data = std::size_t{1} << 20;

// A reference on a command queue for the life of an object that goes back to the pool: it still
// orders work on the queue when it goes, whatever became of the caller's own reference. An object
// that does not go back to the pool (a texture detached from its queue) drops it with reset.
class QueueReference {
 public:
  explicit QueueReference(cl_command_queue queue) noexcept : queue_(queue) {
    if (queue_ != nullptr) clRetainCommandQueue(queue_);
  }
  ~QueueReference() { reset(); }
  void reset() noexcept {
    if (queue_ != nullptr) clReleaseCommandQueue(queue_);
    queue_ = nullptr;
  }
  QueueReference(const QueueReference&) = delete;
  QueueReference& operator=(const QueueReference&) = delete;

 private:
  cl_command_queue queue_;
};

// True for the statuses by which a device says it has no memory left for an allocation.
bool is_memory_exhaustion(cl_int status) noexcept;

// Runs create(status) and, when it failed for want of memory, empties the pool and runs it once more.
template <class Create>
cl_mem create_with_retry(Create&& create, cl_int& status) {
  cl_mem memory = create(status);
  if (status != CL_SUCCESS && is_memory_exhaustion(status)) {
    MemoryPool::shared().clear();
    memory = create(status);
  }
  return status == CL_SUCCESS ? memory : nullptr;
}

}  // namespace vorantel::opencl
