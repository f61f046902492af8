// The multi-thread suite: worker threads and plug-in mutexes.

#include <algorithm>
#include <thread>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

namespace {

// Per-thread identity that the suite reports: any thread multiThread did not start, the caller
// included, reads index 0 and not spawned.
thread_local unsigned int tThreadIndex = 0;
thread_local bool tSpawned = false;

// With n of 0 or 1 the function runs once on the calling thread as index 0 of 1, so no thread is
// made and this thread's index and spawned flag stay unchanged.
OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  if (func == nullptr) return kOfxStatErrValue;
  if (n <= 1) {
    func(0, 1, arg);
    return kOfxStatOK;
  }
  // Read on the calling thread and copied into each worker, so clipGetImage called on a worker
  // serves the same render.
  RenderContext* render = currentRender();
  std::vector<std::thread> threads;
  try {
    for (unsigned int i = 0; i < n; ++i) {
      threads.emplace_back([=] {
        tThreadIndex = i;
        tSpawned = true;
        currentRender() = render;
        func(i, n, arg);
      });
    }
  } catch (...) {
    // If making a thread throws, the threads already started are joined before returning, because
    // destroying a joinable std::thread ends the process; their func calls still run to the end.
    for (auto& t : threads) t.join();
    return kOfxStatErrMemory;
  }
  for (auto& t : threads) t.join();
  return kOfxStatOK;
}
// hardware_concurrency may report 0 when it is unknown, so at least 1 is returned.
OfxStatus multiThreadNumCPUs(unsigned int* n) {
  if (n == nullptr) return kOfxStatErrValue;
  *n = std::max(1u, std::thread::hardware_concurrency());
  return kOfxStatOK;
}
OfxStatus multiThreadIndex(unsigned int* i) {
  if (i == nullptr) return kOfxStatErrValue;
  *i = tThreadIndex;
  return kOfxStatOK;
}
int multiThreadIsSpawnedThread() { return tSpawned ? 1 : 0; }

struct HostMutex {
  std::recursive_mutex m;
};
// The mutex starts locked lockCount times by the creating thread; being recursive, it needs as
// many unlocks from that thread before another thread can take it.
OfxStatus mutexCreate(OfxMutexHandle* mutex, int lockCount) {
  if (mutex == nullptr) return kOfxStatErrValue;
  auto* m = new HostMutex;
  for (int i = 0; i < lockCount; ++i) m->m.lock();
  *mutex = reinterpret_cast<OfxMutexHandle>(m);
  return kOfxStatOK;
}
OfxStatus mutexDestroy(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  delete reinterpret_cast<HostMutex*>(mutex);
  return kOfxStatOK;
}
OfxStatus mutexLock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  reinterpret_cast<HostMutex*>(mutex)->m.lock();
  return kOfxStatOK;
}
OfxStatus mutexUnLock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  reinterpret_cast<HostMutex*>(mutex)->m.unlock();
  return kOfxStatOK;
}
OfxStatus mutexTryLock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  // Returns kOfxStatFailed at once, without blocking, when another thread holds the mutex.
  return reinterpret_cast<HostMutex*>(mutex)->m.try_lock() ? kOfxStatOK : kOfxStatFailed;
}
const OfxMultiThreadSuiteV1 kThreadSuite = {multiThread, multiThreadNumCPUs, multiThreadIndex,
                                            multiThreadIsSpawnedThread, mutexCreate, mutexDestroy,
                                            mutexLock, mutexUnLock, mutexTryLock};

}  // namespace

const OfxMultiThreadSuiteV1* multiThreadSuite() { return &kThreadSuite; }

}  // namespace vorantel::ofxhost::detail
