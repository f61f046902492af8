// Platform and device enumeration, and the device cache with its pooled queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "OpenCLTestQueue.h"
#include "vorantel/opencl/Context.h"
#include "vorantel/opencl/DeviceCache.h"
#include "vorantel/opencl/clHelper.h"

namespace {

using vorantel::opencl::gpu_device_cache;

std::string thrown_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "<nothing thrown>";
}

cl_context context_of(const void* queue) {
  cl_context context = nullptr;
  clGetCommandQueueInfo(static_cast<cl_command_queue>(const_cast<void*>(queue)), CL_QUEUE_CONTEXT, sizeof(context),
                        &context, nullptr);
  return context;
}

TEST(PlatformEnumeration, ListsEveryDeviceWithCompleteRecords) {
  const auto devices = clHelper::getAllDevices();
  if (devices.empty()) GTEST_SKIP() << "no OpenCL device";

  for (const auto& device : devices) {
    ASSERT_NE(device->clDeviceID, nullptr);
    EXPECT_FALSE(device->name.empty());
    EXPECT_FALSE(device->vendor.empty());
    EXPECT_GT(device->globalMemSize, 0);
    EXPECT_GE(device->globalCacheSize, 0);
    EXPECT_GE(device->cacheLineSize, 0);
    EXPECT_GT(device->localMemSize, 0);
    EXPECT_GT(device->maxMemAllocSize, 0);
    EXPECT_GT(device->maxComputeUnits, 0);
    EXPECT_GT(device->maxWorkGroupSize, 0);
    EXPECT_GT(device->vectorWidthInt, 0);

    cl_uint mhz = 0;
    ASSERT_EQ(clGetDeviceInfo(device->clDeviceID, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof(mhz), &mhz, nullptr),
              CL_SUCCESS);
    // The clock is kept in units of 2^20 per MHz, not 10^6.
    EXPECT_EQ(device->maxClockFrequency, static_cast<double>(mhz) * 1048576.0);
  }
}

TEST(PlatformEnumeration, PlatformRecordsMatchTheirDevicesInOrder) {
  const unsigned count = clHelper::getNumPlatforms();
  if (count == 0) GTEST_SKIP() << "no OpenCL platform";

  std::vector<std::shared_ptr<clHelper::Device>> expected;
  for (unsigned index = 0; index < count; ++index) {
    auto platform = clHelper::getPlatform(index);
    EXPECT_FALSE(platform->name.empty());
    EXPECT_FALSE(platform->vendor.empty());
    EXPECT_EQ(platform->version.rfind("OpenCL ", 0), 0u) << platform->version;
    EXPECT_TRUE(platform->profile == "FULL_PROFILE" || platform->profile == "EMBEDDED_PROFILE");
    for (const auto& device : platform->devices) {
      EXPECT_EQ(device->platformIndex, index);
      expected.push_back(device);
    }
  }
  const auto all = clHelper::getAllDevices();
  ASSERT_EQ(all.size(), expected.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->clDeviceID, expected[i]->clDeviceID);
    EXPECT_EQ(all[i]->platformIndex, expected[i]->platformIndex);
  }
}

TEST(PlatformEnumeration, FailuresNameTheCall) {
  const unsigned count = clHelper::getNumPlatforms();
  EXPECT_EQ(thrown_text([&] { clHelper::getPlatform(count); }), "invalid platform ID");
  EXPECT_EQ(thrown_text([] { clHelper::getDevice(nullptr, 0); }),
            "opencl call returned error -33 in GetDeviceInfo(clDeviceID,0x101F, "
            "sizeof(device->globalMemSize),&device->globalMemSize,0)");
}

class DeviceCache : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = std::make_unique<gpu_device_cache>();
    devices_ = cache_->get_device_list(vorantel::opencl::device_type_gpu | vorantel::opencl::device_type_cpu |
                                       vorantel::opencl::device_type_other);
    if (devices_.empty()) GTEST_SKIP() << "no OpenCL device";
    id_ = gpu_device_cache::get_device_id(devices_.front());
  }

  std::unique_ptr<gpu_device_cache> cache_;
  std::vector<const void*> devices_;
  uint64_t id_ = 0;
};

TEST_F(DeviceCache, ListsDevicesByTypeMask) {
  auto flag_of = [](const void* handle) {
    cl_device_type type = 0;
    clGetDeviceInfo(static_cast<const clHelper::Device*>(handle)->clDeviceID, CL_DEVICE_TYPE, sizeof(type), &type,
                    nullptr);
    return type == CL_DEVICE_TYPE_GPU ? 2 : type == CL_DEVICE_TYPE_CPU ? 4 : 8;
  };
  for (int mask : {0, 2, 4, 6, 8, 14}) {
    std::vector<const void*> expected;
    for (const void* handle : devices_) {
      if ((mask & flag_of(handle)) != 0) expected.push_back(handle);
    }
    EXPECT_EQ(cache_->get_device_list(mask), expected) << "mask " << mask;
  }
  EXPECT_TRUE(cache_->get_device_list(0).empty());
}

TEST_F(DeviceCache, FindsDevicesByIdAndDefaultsToTheLast) {
  for (const void* handle : devices_) {
    EXPECT_EQ(cache_->get_device(gpu_device_cache::get_device_id(handle)), handle);
  }
  EXPECT_EQ(cache_->get_default_device(), devices_.back());
  EXPECT_EQ(gpu_device_cache::get_device_id(nullptr), ~uint64_t{0});
  EXPECT_EQ(cache_->get_device(~uint64_t{0}), nullptr);
}

TEST_F(DeviceCache, UnknownIdLendsNothingAndCreatesNothing) {
  const size_t items = cache_->item_count();
  EXPECT_EQ(cache_->get_command_queue(~uint64_t{0}), nullptr);
  EXPECT_EQ(cache_->item_count(), items);
}

TEST_F(DeviceCache, SeventeenthBorrowGrowsThePool) {
  const size_t items = cache_->item_count();
  std::vector<const void*> lent;
  for (int i = 0; i < 16; ++i) {
    lent.push_back(cache_->get_command_queue(id_));
    ASSERT_NE(lent.back(), nullptr);
  }
  EXPECT_EQ(cache_->item_count(), items);
  const cl_context first_context = context_of(lent.front());
  for (const void* queue : lent) {
    EXPECT_EQ(context_of(queue), first_context);
  }

  const void* seventeenth = cache_->get_command_queue(id_);
  ASSERT_NE(seventeenth, nullptr);
  EXPECT_EQ(cache_->item_count(), items + 1);
  EXPECT_EQ(std::count(lent.begin(), lent.end(), seventeenth), 0);
  // The new item has a context of its own on the same device.
  EXPECT_NE(context_of(seventeenth), first_context);
  EXPECT_EQ(cache_->get_device(id_), devices_.front());
  if (devices_.size() == 1) {
    EXPECT_EQ(cache_->get_default_device(), devices_.front());
  }

  // Returning one of the 17 frees exactly that one.
  cache_->return_command_queue(lent[5]);
  EXPECT_EQ(cache_->get_command_queue(id_), lent[5]);
  EXPECT_EQ(cache_->item_count(), items + 1);
}

TEST_F(DeviceCache, ReturnedQueueIsLentBeforeLaterFreeOnes) {
  const void* a = cache_->get_command_queue(id_);
  const void* b = cache_->get_command_queue(id_);
  const void* c = cache_->get_command_queue(id_);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a != b && b != c && a != c);

  cache_->return_command_queue(b);
  cache_->return_command_queue(b);      // a second return changes nothing
  cache_->return_command_queue(&id_);   // nor does a queue the cache never made
  EXPECT_EQ(cache_->get_command_queue(id_), b);
  const void* d = cache_->get_command_queue(id_);
  EXPECT_TRUE(d != a && d != b && d != c);
}

TEST_F(DeviceCache, BorrowedQueueIsAnOrdinaryQueueOfItsDevice) {
  const void* queue = cache_->get_default_command_queue();
  ASSERT_NE(queue, nullptr);
  vorantel::opencl::Context context(static_cast<cl_command_queue>(const_cast<void*>(queue)));
  EXPECT_EQ(gpu_device_cache::get_device_id(cache_->get_default_device()),
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context.get_device_id())));
  EXPECT_NE(context.get_context(), nullptr);
}

TEST_F(DeviceCache, ConcurrentBorrowsNeverShareAQueue) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 6;  // 48 borrows: the pool grows while other threads walk it
  std::vector<std::vector<const void*>> lent(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        lent[t].push_back(cache_->get_command_queue(id_));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<const void*> distinct;
  for (const auto& queues : lent) {
    for (const void* queue : queues) {
      ASSERT_NE(queue, nullptr);
      distinct.insert(queue);
    }
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
  const size_t items = cache_->item_count();
  EXPECT_GE(items, 3u);

  // Everything returned from several threads at once comes back without growth.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (const void* queue : lent[t]) cache_->return_command_queue(queue);
    });
  }
  for (auto& thread : threads) thread.join();
  // Concurrent growth may add more than one item; every queue of every item is free again.
  std::set<const void*> again;
  for (size_t i = 0; i < items * 16; ++i) {
    again.insert(cache_->get_command_queue(id_));
  }
  EXPECT_EQ(again.size(), items * 16);
  EXPECT_EQ(cache_->item_count(), items);
  for (const void* queue : distinct) {
    EXPECT_EQ(again.count(queue), 1u);
  }
}

// The first OpenCL calls of a process, made by several caches at once: some drivers crash when two
// threads make their first calls at the same moment. Each round is a new process (a death-test
// child runs the test afresh), so its caches really make the process's first calls; nothing before
// the death statement may touch OpenCL.
TEST(DeviceCacheFirstUse, CachesMadeOnSeveralThreadsAtOnceInAFreshProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 4; ++round) {
    EXPECT_EXIT(
        {
          constexpr int thread_count = 6;
          std::atomic<bool> go{false};
          std::atomic<int> done{0};
          std::vector<std::thread> threads;
          for (int i = 0; i < thread_count; ++i) {
            threads.emplace_back([&go, &done] {
              while (!go) std::this_thread::yield();
              {
                gpu_device_cache cache;
                if (cache.get_device_list(~0).size() != cache.item_count()) std::_Exit(3);
              }
              ++done;
              // The threads outlive the child: the driver's compiler may have put its own signal stack
              // on a thread that made the first calls, which AddressSanitizer would then free as its own
              // when the thread ends.
              for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            });
          }
          go = true;
          while (done < thread_count) std::this_thread::yield();
          // _Exit: the child ends here, without the exit-time work of the test program.
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "round " << round;
  }
}

TEST(DeviceCacheFront, MakeGivesTheOpenCLCache) {
  auto cache = vorantel::impl::gpu_device_cache::Make();
  ASSERT_NE(dynamic_cast<gpu_device_cache*>(cache.get()), nullptr);
}

}  // namespace
