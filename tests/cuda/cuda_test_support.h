// Shared by the CUDA back-end tests: whether a CUDA device is present.
#pragma once

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

namespace cuda_test {

inline bool has_device() {
  int count = 0;
  return cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
}

}  // namespace cuda_test

#define VORANTEL_REQUIRE_CUDA_DEVICE()                                                            \
  do {                                                                                           \
    if (!cuda_test::has_device()) GTEST_SKIP() << "no CUDA device on this machine (driver stub)"; \
  } while (0)
