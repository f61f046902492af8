/*
 * Runs a Processor's multiThreadFunction on host threads and answers thread queries. With one CPU
 * or no thread suite, the work runs once on the calling thread. Otherwise the host calls
 * staticMultiThreadFunction per thread with the Processor as argument, and the first exception
 * raised is kept under errorMutex_ and rethrown after the host returns.
 */
#include "ofxsMultiThread.h"

namespace OFX {
namespace MultiThread {

using Private::gThreadSuite;

void Processor::staticMultiThreadFunction(unsigned int threadId, unsigned int nThreads, void* arg) {
  auto* self = static_cast<Processor*>(arg);
  try {
    self->multiThreadFunction(threadId, nThreads);
  } catch (...) {
    std::lock_guard<std::mutex> lock(self->errorMutex_);
    if (!self->error_) {
      self->error_ = std::current_exception();
    }
  }
}

void Processor::multiThread(unsigned int nCPUs) {
  if (nCPUs == 0) {
    nCPUs = getNumCPUs();
  }
  if (nCPUs <= 1 || gThreadSuite == nullptr) {
    multiThreadFunction(0, 1);
    return;
  }
  // Cleared before each run so an error from an earlier run is not rethrown.
  error_ = nullptr;
  throwSuiteStatusException(gThreadSuite->multiThread(staticMultiThreadFunction, nCPUs, this));
  if (error_) {
    std::rethrow_exception(error_);
  }
}

unsigned int getNumCPUs() {
  unsigned int n = 1;
  if (gThreadSuite == nullptr || gThreadSuite->multiThreadNumCPUs(&n) != kOfxStatOK || n == 0) {
    // A missing suite, a failed query or a count of zero all report one CPU.
    return 1;
  }
  return n;
}

unsigned int getThreadIndex() {
  unsigned int i = 0;
  if (gThreadSuite == nullptr || gThreadSuite->multiThreadIndex(&i) != kOfxStatOK) {
    return 0;
  }
  return i;
}

bool isSpawnedThread() { return gThreadSuite != nullptr && gThreadSuite->multiThreadIsSpawnedThread() != 0; }

}  // namespace MultiThread
}  // namespace OFX
