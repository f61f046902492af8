// A context and an in-order queue on the first OpenCL device, made by the test itself.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "vorantel/opencl/OpenCLApi.h"
#include "vorantel/opencl/clHelper.h"

namespace vorantel::opencl::testing {

struct TestQueue {
  // With no device, or when creation fails, the handles stay null and operator bool is false. A
  // context made before a failed queue is still released by the destructor.
  TestQueue() {
    auto devices = clHelper::getAllDevices();
    if (devices.empty()) {
      return;
    }
    device = devices.front()->clDeviceID;
    cl_int status = CL_SUCCESS;
    context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    if (status == CL_SUCCESS) {
      queue = clCreateCommandQueue(context, device, 0, &status);
    }
  }
  ~TestQueue() {
    if (queue != nullptr) {
      clReleaseCommandQueue(queue);
    }
    if (context != nullptr) {
      clReleaseContext(context);
    }
  }
  // Copies are deleted so each handle is released exactly once.
  TestQueue(const TestQueue&) = delete;
  TestQueue& operator=(const TestQueue&) = delete;

  explicit operator bool() const { return queue != nullptr; }

  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
};

}  // namespace vorantel::opencl::testing

// Expands to an unbraced if; GTEST_SKIP returns from the test body when there is no queue.
#define VORANTEL_REQUIRE_QUEUE(q) \
  if (!(q)) GTEST_SKIP() << "no OpenCL device"
