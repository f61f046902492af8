#pragma once
// CPU threading through the host's multi-thread suite.

#include <exception>
#include <mutex>

#include "ofxsCore.h"

namespace OFX {
namespace MultiThread {

// Runs multiThreadFunction on the host's threads. The first exception a thread raises is kept and
// raised again by multiThread once every thread has finished: none crosses the host.
class Processor {
public:
  Processor() = default;
  virtual ~Processor() = default;
  virtual void multiThreadFunction(unsigned int threadId, unsigned int nThreads) = 0;
  // nCPUs 0 means as many threads as the host offers; 1 runs on the calling thread.
  virtual void multiThread(unsigned int nCPUs = 0);

private:
  static void staticMultiThreadFunction(unsigned int threadId, unsigned int nThreads, void* arg);
  std::mutex errorMutex_;
  std::exception_ptr error_;
};

unsigned int getNumCPUs();
unsigned int getThreadIndex();
bool isSpawnedThread();

}  // namespace MultiThread
}  // namespace OFX
