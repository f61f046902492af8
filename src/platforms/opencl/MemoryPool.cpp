#include "vorantel/opencl/MemoryPool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

namespace vorantel::opencl {

namespace {

// Destroyed when the module is unloaded or the process ends: the timer must not run on once its
// code is gone. Made with the timer, so after the OpenCL runtime's first use, and destroyed before
// the runtime's own exit work.
struct ShutDownAtUnload {
  ~ShutDownAtUnload() { MemoryPool::shared().shut_down(); }
};

std::thread start_thread(void (*body)(MemoryPool*), MemoryPool* pool) { return std::thread(body, pool); }

std::atomic<MemoryPool::ThreadStart> thread_start{&start_thread};

bool is_in_order(cl_command_queue queue) {
  cl_command_queue_properties properties = 0;
  if (clGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof(properties), &properties, nullptr) != CL_SUCCESS) {
    return false;
  }
  return (properties & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE) == 0;
}

// Orders the work enqueued on queue from now on after ready. A marker still pending on another
// queue keeps that queue alive (a released queue lives until its commands are done), so the
// comparison of queues below cannot mistake a new queue for an old one at the same address.
bool order_after(cl_command_queue queue, cl_event ready) {
  if (ready == nullptr) return true;
  cl_int status = CL_COMPLETE;
  if (clGetEventInfo(ready, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr) != CL_SUCCESS ||
      status < 0) {
    return false;
  }
  if (status == CL_COMPLETE) return true;
  cl_command_queue owner = nullptr;
  if (clGetEventInfo(ready, CL_EVENT_COMMAND_QUEUE, sizeof(owner), &owner, nullptr) == CL_SUCCESS && owner == queue &&
      is_in_order(queue)) {
    return true;
  }
  return clEnqueueBarrierWithWaitList(queue, 1, &ready, nullptr) == CL_SUCCESS;
}

}  // namespace

MemoryPool& MemoryPool::shared() {
  // Never destroyed: objects still come back from other statics' destructors at exit. Kept in the
  // module's own storage, not on the heap, so that a module unloaded after its pool was shut down
  // (empty, no timer) leaves nothing behind.
  alignas(MemoryPool) static unsigned char storage[sizeof(MemoryPool)];
  static MemoryPool* pool = [] {
    auto* made = new (storage) MemoryPool;
    pthread_atfork(&MemoryPool::before_fork, &MemoryPool::after_fork_in_parent, &MemoryPool::after_fork_in_child);
    return made;
  }();
  return *pool;
}

// A fork waits for the pool's lock, so that the child never inherits it held by a thread it does not
// have.
void MemoryPool::before_fork() noexcept { shared().mutex_.lock(); }

void MemoryPool::after_fork_in_parent() noexcept { shared().mutex_.unlock(); }

// The child has only the thread that forked. The parent's timer is forgotten, neither joined nor
// detached (either would act on a thread of another process), so that the child starts its own when it
// keeps an object; the condition it waited on is made anew, as a wake would wait for that absent waiter.
// The parent's idle objects are forgotten too, unreleased: a release in the child could wait for a
// driver lock that one of the parent's threads held at the fork. They stay with the parent, and a
// child that lives on merely leaks its copies. Their list is dropped, not emptied, so that nothing
// here calls the allocator.
void MemoryPool::after_fork_in_child() noexcept {
  MemoryPool& pool = shared();
  std::construct_at(&pool.timer_);
  std::construct_at(&pool.timer_wake_);
  std::construct_at(&pool.entries_);
  pool.held_bytes_ = 0;
  pool.mutex_.unlock();
}

bool is_memory_exhaustion(cl_int status) noexcept {
  return status == CL_MEM_OBJECT_ALLOCATION_FAILURE || status == CL_OUT_OF_RESOURCES ||
         status == CL_OUT_OF_HOST_MEMORY;
}

cl_mem MemoryPool::take(cl_command_queue queue, const PoolKey& key) {
  std::list<Entry> found;
  {
    std::lock_guard lock(mutex_);
    // The most recently returned object first: its pages are the likeliest to be warm.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->key == key) {
        const auto forward = std::prev(it.base());
        found.splice(found.end(), entries_, forward);
        held_bytes_ -= found.front().bytes;
        break;
      }
    }
  }
  if (found.empty()) return nullptr;
  Entry& entry = found.front();
  if (!order_after(queue, entry.ready)) {
    release(found);
    return nullptr;
  }
  if (entry.ready != nullptr) clReleaseEvent(entry.ready);
  return entry.memory;
}

void MemoryPool::give(cl_command_queue queue, const PoolKey& key, cl_mem memory, std::size_t bytes) noexcept {
  std::list<Entry> released;
  try {
    released.push_back({key, memory, nullptr, bytes, Clock::now()});
  } catch (...) {
    clReleaseMemObject(memory);  // no host memory left to keep it with
    return;
  }
  Entry& entry = released.back();
  // The marker closes the object's work on its queue; flushed, so that other queues may wait on it.
  const bool ordered = clEnqueueMarkerWithWaitList(queue, 0, nullptr, &entry.ready) == CL_SUCCESS &&
                       clFlush(queue) == CL_SUCCESS;
  {
    std::lock_guard lock(mutex_);
    if (ordered && bytes <= budget_ && !shut_down_) {
      // Into an empty pool: the timer, waiting for nothing, learns of the deadline.
      if (entries_.empty()) wake_timer();
      entries_.splice(entries_.end(), released);
      held_bytes_ += bytes;
    }
    trim(released, entry.since);
  }
  release(released);
}

void MemoryPool::clear() {
  std::list<Entry> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(entries_);
    held_bytes_ = 0;
  }
  release(released);
}

std::size_t MemoryPool::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_bytes_;
}

std::size_t MemoryPool::held_objects() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t MemoryPool::budget() const {
  std::lock_guard lock(mutex_);
  return budget_;
}

void MemoryPool::set_budget(std::size_t bytes) {
  std::list<Entry> released;
  {
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    trim(released, Clock::now());
  }
  release(released);
}

void MemoryPool::set_idle_limit(Clock::duration limit) {
  std::list<Entry> released;
  {
    std::lock_guard lock(mutex_);
    idle_limit_ = limit;
    trim(released, Clock::now());
    if (!entries_.empty()) wake_timer();
  }
  release(released);
}

void MemoryPool::shut_down() {
  std::thread timer;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    timer.swap(timer_);
  }
  timer_wake_.notify_all();
  if (timer.joinable()) timer.join();
  clear();
}

void MemoryPool::wake_timer() {
  if (!timer_.joinable() && !shut_down_) {
    static ShutDownAtUnload shut_down_at_unload;
    // Objects come back from destructors: a start that fails must not throw.
    try {
      timer_ = thread_start.load()([](MemoryPool* pool) { pool->run_timer(); }, this);
      // Named for whoever lists the host's threads.
      pthread_setname_np(timer_.native_handle(), "vorantel-pool");
    } catch (...) {
      // No thread or no memory left: idle objects still go at the next object given back, which
      // tries the start again.
    }
  }
  timer_wake_.notify_one();
}

MemoryPool::ThreadStart MemoryPool::set_thread_start(ThreadStart start) noexcept {
  return thread_start.exchange(start);
}

void MemoryPool::run_timer() {
  std::unique_lock lock(mutex_);
  while (!shut_down_) {
    if (entries_.empty()) {
      timer_wake_.wait(lock);
    } else {
      // Just past the oldest object's limit (a day at most, so that the sum stays in range).
      const auto limit = std::min<Clock::duration>(idle_limit_, std::chrono::hours(24));
      timer_wake_.wait_until(lock, entries_.front().since + limit + std::chrono::milliseconds(1));
    }
    std::list<Entry> released;
    trim(released, Clock::now());
    if (released.empty()) continue;
    lock.unlock();
    release(released);
    lock.lock();
  }
}

void MemoryPool::trim(std::list<Entry>& out, Clock::time_point now) {
  while (!entries_.empty() && (held_bytes_ > budget_ || now - entries_.front().since > idle_limit_)) {
    held_bytes_ -= entries_.front().bytes;
    out.splice(out.end(), entries_, entries_.begin());
  }
}

void MemoryPool::release(std::list<Entry>& entries) {
  for (Entry& entry : entries) {
    if (entry.ready != nullptr) clReleaseEvent(entry.ready);
    if (entry.memory != nullptr) clReleaseMemObject(entry.memory);
  }
  entries.clear();
}

}  // namespace vorantel::opencl

namespace vorantel::impl {

void release_idle_device_memory() { opencl::MemoryPool::shared().clear(); }

}  // namespace vorantel::impl
