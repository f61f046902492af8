// The roads without a device: the driver stub answers every driver call with an error.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cuda_test_support.h"
#include "vorantel/cuda/Context.h"
#include "vorantel/cuda/DeviceCache.h"
#include "vorantel/gpu/Command.h"
#include "vorantel/gpu/DeviceCache.h"
#include "vorantel/gpu/Function.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"

using namespace vorantel;

namespace {

// Skipped when a device is present, so these tests run only where every driver call fails.
class NoDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (cuda_test::has_device()) GTEST_SKIP() << "a CUDA device is present: the no-device roads are not taken";
  }
  // No stream exists without a device: any value stands for the host's.
  const void* stream_ = reinterpret_cast<const void*>(0x1234);
};

TEST_F(NoDevice, ContextLookupFailsInTheCheckerFormAndIsRetried) {
  const std::size_t cached = cuda::Context::cached_context_count();
  // Both attempts fail with the same text, so the failure is not remembered as a result, and the
  // count check after the loop shows it adds no cache entry.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      cuda::Context context(stream_);
      FAIL() << "a stream without a driver has no context";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("CUDA error at ", 0), 0u) << text;
      EXPECT_NE(text.find("Context.cpp:"), std::string::npos) << text;
      EXPECT_NE(text.find(" 34(cudaErrorStubLibrary), kernel: ; : "), std::string::npos) << text;
      // The message must end with the text of the failing driver call, after the name of code 34.
      const std::string call = "cuStreamGetCtx(get_command_queue(), &device_ref_.context)";
      ASSERT_GE(text.size(), call.size());
      EXPECT_EQ(text.substr(text.size() - call.size()), call);
    }
  }
  // A failed lookup keeps no entry.
  EXPECT_EQ(cuda::Context::cached_context_count(), cached);
}

// Each front object built on the stream throws. Textures throw texture::memory_exception, whose
// text still starts with the checker's prefix.
TEST_F(NoDevice, FrontObjectsOnAStreamFailAsTheirContractsSay) {
  EXPECT_THROW(Command(stream_, false), std::runtime_error);
  EXPECT_THROW(Function(stream_, "kernel_vorantel_pass", false, ""), std::runtime_error);
  EXPECT_THROW(MemoryHolder::Make(stream_, nullptr, 1024, 1), std::runtime_error);
  EXPECT_THROW(MemoryHolder::Make(stream_, reinterpret_cast<void*>(0x1000)), std::runtime_error);

  TextureDesc desc;
  desc.width = 4;
  desc.height = 4;
  desc.depth = 1;
  desc.channels = 4;
  try {
    (void)TextureHolder::Make(stream_, desc);
    FAIL();
  } catch (const texture::memory_exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("CUDA error at ", 0), 0u) << e.what();
  }
}

TEST_F(NoDevice, DeviceCacheFindsNoDeviceAndLendsNothing) {
  cuda::gpu_device_cache cache;
  EXPECT_EQ(cache.item_count(), 0u);
  // Every mask gives an empty list and every lookup a null. Returning a queue the cache never
  // lent, or a null one, leaves the cache empty.
  for (int mask : {2, 4, 6, 8, 14}) EXPECT_TRUE(cache.get_device_list(mask).empty()) << mask;
  EXPECT_EQ(cache.get_device(0), nullptr);
  EXPECT_EQ(cache.get_default_device(), nullptr);
  EXPECT_EQ(cache.get_command_queue(0), nullptr);
  EXPECT_EQ(cache.get_default_command_queue(), nullptr);
  cache.return_command_queue(stream_);
  cache.return_command_queue(nullptr);
  EXPECT_EQ(cache.item_count(), 0u);

  // The same through the GPU library's front.
  gpu_device_cache front;
  EXPECT_TRUE(front.get_device_list().empty());
  EXPECT_TRUE(front.get_device_list(gpu_device_cache::gpu).empty());
  EXPECT_EQ(front.get_default_device(), nullptr);
  EXPECT_EQ(front.get_default_command_queue(), nullptr);
  EXPECT_EQ(front.get_command_queue(0), nullptr);
  // A null device maps to no_device.
  EXPECT_EQ(gpu_device_cache::get_device_id(front.get_default_device()), gpu_device_cache::no_device);
}

// The exported value must be exactly 1.
TEST(CudaDeliverable, OptimusHintIsOne) { EXPECT_EQ(NvOptimusEnablementCuda, 1u); }

}  // namespace
