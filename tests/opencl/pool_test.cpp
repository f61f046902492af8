// The memory pool: reuse within a context, never across contexts, the bounds, the retry on
// memory exhaustion, and its timer thread across failed starts and forks.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "OpenCLTestQueue.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/opencl/Memory.h"
#include "vorantel/opencl/MemoryPool.h"
#include "vorantel/opencl/Texture.h"

// The OpenCL calls by which the pool keeps and releases objects, interposed (the executable exports
// them): releases of memory objects are counted, and a forked child, which has none of the driver's
// threads, may hand the pool stand-in objects that never reach the driver. State at namespace scope
// and the next functions in plain pointers, so that nothing here is destroyed before the pool's exit.
namespace pool_test {

std::atomic<int> memory_releases{0};
std::atomic<bool> without_driver{false};

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace pool_test

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem memory) {
  static const auto real = pool_test::next<decltype(&clReleaseMemObject)>("clReleaseMemObject");
  ++pool_test::memory_releases;
  return pool_test::without_driver ? CL_SUCCESS : real(memory);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue queue, cl_uint waits,
                                                            const cl_event* wait_list, cl_event* event) {
  static const auto real = pool_test::next<decltype(&clEnqueueMarkerWithWaitList)>("clEnqueueMarkerWithWaitList");
  if (!pool_test::without_driver) return real(queue, waits, wait_list, event);
  if (event != nullptr) *event = nullptr;
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue queue) {
  static const auto real = pool_test::next<decltype(&clFlush)>("clFlush");
  return pool_test::without_driver ? CL_SUCCESS : real(queue);
}

}  // extern "C"

namespace {

using vorantel::TextureDesc;
using vorantel::opencl::MemoryPool;
using vorantel::opencl::testing::TestQueue;

TextureDesc frame(std::size_t w, std::size_t h, TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
  TextureDesc d;
  d.width = w;
  d.height = h;
  d.depth = 1;
  d.channels = 4;
  d.pixel_format = format;
  d.type = TextureDesc::texture_2d;
  d.mem_flags = TextureDesc::read_write;
  return d;
}

std::shared_ptr<vorantel::TextureHolder> make(cl_command_queue queue, const TextureDesc& desc,
                                              const float* contents = nullptr) {
  return vorantel::TextureHolder::Make(queue, desc, contents);
}

std::vector<float> download(const vorantel::TextureHolder& texture) {
  std::vector<float> out(texture.get_length() / sizeof(float));
  EXPECT_FALSE(texture.get_bytes(out.data(), texture.get_length()));
  return out;
}

// The states ('R', 'S', ...) of the threads of this process named as the pool's timer.
std::string timer_thread_states() {
  std::string states;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name, stat;
    std::getline(std::ifstream(task.path() / "comm"), name);
    std::getline(std::ifstream(task.path() / "stat"), stat);
    const auto end_of_name = stat.rfind(") ");
    if (name == "vorantel-pool" && end_of_name != std::string::npos) states += stat[end_of_name + 2];
  }
  return states;
}

int timer_threads() { return static_cast<int>(timer_thread_states().size()); }

// How long the timer may take to fall asleep: under ASan and UBSan on a loaded two-core machine a
// thread start and a wake take seconds, not milliseconds.
constexpr auto settle_limit = std::chrono::minutes(1);

// A forked child that hangs dies of its alarm, but it must never die of it first while it only runs
// slowly: it waits for its timer to fall asleep up to four times (each as long as settle_limit may
// take), so it gets that four times over and one more to spare. The children that do not wait take
// the same limit: slow is slow for them too, and a hang still ends.
constexpr unsigned child_alarm_seconds = 5 * 60;
// A death-test process that waits for such a child outlives the child's alarm.
constexpr unsigned parent_alarm_seconds = child_alarm_seconds + 60;

// Waits until the one timer sleeps on its condition (with nothing to release, it sleeps nowhere
// else); false when it does not within settle_limit.
bool timer_falls_asleep() {
  const auto deadline = std::chrono::steady_clock::now() + settle_limit;
  while (timer_thread_states() != "S") {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// How a child process ended: "exit N" or "signal N".
std::string end_of(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) return "not waited for";
  }
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    pool.clear();
    pool.set_budget(MemoryPool::default_budget);
    pool.set_idle_limit(MemoryPool::default_idle_limit);
  }
  void TearDown() override { SetUp(); }

  MemoryPool& pool = MemoryPool::shared();
};

TEST_F(Pool, ATextureOfTheSameDescriptionReusesTheImageAndKeepsItsOwnContents) {
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  const std::vector<float> first(8 * 4 * 4, 0.25f), second(8 * 4 * 4, 0.75f);
  void* image = nullptr;
  {
    auto texture = make(q.queue, frame(8, 4), first.data());
    image = texture->get_memory();
  }
  EXPECT_EQ(pool.held_objects(), 1u);
  EXPECT_EQ(pool.held_bytes(), 8u * 4 * 16);

  // Another description, another image; the same description, the same image. Small host data
  // fills a new image at creation (so it is in place for any queue at once).
  auto half = make(q.queue, frame(8, 4, TextureDesc::rgba16float));
  EXPECT_NE(half->get_memory(), image);
  auto from_host = make(q.queue, frame(8, 4), second.data());
  EXPECT_NE(from_host->get_memory(), image);
  auto reused = make(q.queue, frame(8, 4));
  EXPECT_EQ(reused->get_memory(), image);
  EXPECT_EQ(pool.held_objects(), 0u);
  vorantel::PassKernel(q.queue, from_host, reused, false).process();
  EXPECT_EQ(download(*reused), second);

  // A frame's worth of host texels is written into a reused image.
  constexpr std::size_t w = 512, h = 256;
  const std::vector<float> large(w * h * 4, 0.5f), other(w * h * 4, 2.0f);
  { auto texture = make(q.queue, frame(w, h), large.data()); image = texture->get_memory(); }
  {
    auto texture = make(q.queue, frame(w, h), other.data());
    EXPECT_EQ(texture->get_memory(), image);
    EXPECT_EQ(download(*texture), other);
  }

  // Owned buffers are kept by length, large host data written into them; wrapped ones stay the
  // caller's.
  const std::size_t large_bytes = large.size() * sizeof(float);
  void* buffer = nullptr;
  {
    vorantel::opencl::MemoryHolder owned(q.queue, nullptr, large_bytes);
    buffer = owned.get_memory();
  }
  vorantel::opencl::MemoryHolder again(q.queue, other.data(), large_bytes);
  EXPECT_EQ(again.get_memory(), buffer);
  std::vector<float> back(other.size());
  EXPECT_FALSE(again.get_bytes(back.data(), large_bytes));
  EXPECT_EQ(back, other);
  { vorantel::opencl::MemoryHolder wrapped(q.queue, static_cast<cl_mem>(again.get_memory())); }
  pool.clear();
  { vorantel::opencl::MemoryHolder small(q.queue, nullptr, 256); }
  vorantel::opencl::MemoryHolder small_from_host(q.queue, first.data(), 256);
  EXPECT_EQ(pool.held_objects(), 1u) << "small host data takes a new buffer";
}

TEST_F(Pool, NeverHandsAnImageToAnotherContext) {
  TestQueue a, b;
  VORANTEL_REQUIRE_QUEUE(a);
  VORANTEL_REQUIRE_QUEUE(b);
  void* image = nullptr;
  {
    auto texture = make(a.queue, frame(16, 8));
    image = texture->get_memory();
  }
  auto other = make(b.queue, frame(16, 8));
  EXPECT_NE(other->get_memory(), image);
  cl_context context = nullptr;
  ASSERT_EQ(clGetMemObjectInfo(static_cast<cl_mem>(other->get_memory()), CL_MEM_CONTEXT, sizeof(context), &context,
                               nullptr),
            CL_SUCCESS);
  EXPECT_EQ(context, b.context);
  EXPECT_EQ(pool.held_objects(), 1u) << "context a's image waits for a texture of context a";

  // A second queue of the same context may take it: its work is ordered after the first queue's.
  cl_int status = CL_SUCCESS;
  cl_command_queue sibling = clCreateCommandQueue(a.context, a.device, 0, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  {
    const std::vector<float> pixels(16 * 8 * 4, 0.5f);
    auto taken = make(sibling, frame(16, 8));
    auto source = make(sibling, frame(16, 8), pixels.data());
    EXPECT_EQ(taken->get_memory(), image);
    vorantel::PassKernel(sibling, source, taken, false).process();
    EXPECT_EQ(download(*taken), pixels);
  }
  pool.clear();
  clReleaseCommandQueue(sibling);
}

TEST_F(Pool, StaysWithinItsBudgetOverManyRendersOfChangingSizesOnFreshQueues) {
  constexpr std::size_t budget = 1 << 20;
  pool.set_budget(budget);
  for (int render = 0; render < 24; ++render) {
    TestQueue q;  // a fresh context and queue for every render, as hosts that come and go
    VORANTEL_REQUIRE_QUEUE(q);
    const std::size_t w = 32 + 24 * static_cast<std::size_t>(render % 7), h = 16 + 8 * static_cast<std::size_t>(render % 5);
    const std::vector<float> pixels(w * h * 4, 0.125f);
    {
      auto source = make(q.queue, frame(w, h), pixels.data());
      auto scratch = make(q.queue, frame(w, h, TextureDesc::rgba16float));
      auto destination = make(q.queue, frame(w, h));
      vorantel::PassKernel(q.queue, source, scratch, false).process();
      vorantel::PassKernel(q.queue, scratch, destination, false).process();
      vorantel::opencl::MemoryHolder staging(q.queue, pixels.data(), pixels.size() * sizeof(float));
      EXPECT_EQ(download(*destination), pixels);
    }
    EXPECT_LE(pool.held_bytes(), budget) << "render " << render;
    EXPECT_GT(pool.held_objects(), 0u);
  }

  // What does not fit is released at once; what stays idle too long, at the next use of the pool.
  pool.set_budget(1000);
  EXPECT_LE(pool.held_bytes(), 1000u);
  pool.set_budget(MemoryPool::default_budget);
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  { auto texture = make(q.queue, frame(64, 64)); }
  EXPECT_EQ(pool.held_objects(), 1u);
  pool.set_idle_limit(std::chrono::milliseconds(0));
  EXPECT_EQ(pool.held_objects(), 0u);
}

// A cache may keep a texture after the queue it was made on is released: the texture still goes
// back to the pool safely.
TEST_F(Pool, ATextureOutlivingItsCallersQueueStillGoesBack) {
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  cl_int status = CL_SUCCESS;
  cl_command_queue own = clCreateCommandQueue(q.context, q.device, 0, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  auto texture = make(own, frame(32, 16));
  const std::vector<float> pixels(32 * 16 * 4, 0.5f);
  auto source = make(own, frame(32, 16), pixels.data());
  vorantel::PassKernel(own, source, texture, false).process();
  clReleaseCommandQueue(own);
  source.reset();
  texture.reset();
  EXPECT_EQ(pool.held_objects(), 2u);
  auto again = make(q.queue, frame(32, 16));
  EXPECT_EQ(pool.held_objects(), 1u) << "taken on another queue of the context";
}

// Once nothing uses the pool any more, its objects, and with them their context, go back to the
// device by themselves within the idle limit. Polled with a generous deadline: only the outcome
// counts, not the speed.
TEST_F(Pool, IdleObjectsGoBackByThemselvesOnceUseStops) {
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  const auto context_references = [&] {
    cl_uint count = 0;
    clGetContextInfo(q.context, CL_CONTEXT_REFERENCE_COUNT, sizeof(count), &count, nullptr);
    return count;
  };
  const auto render = [&] {
    {
      auto texture = make(q.queue, frame(32, 16));
      auto scratch = make(q.queue, frame(32, 16, TextureDesc::rgba16float));
      vorantel::opencl::MemoryHolder buffer(q.queue, nullptr, 4096);
      vorantel::PassKernel(q.queue, texture, scratch, false).process();
    }
    ASSERT_EQ(clFinish(q.queue), CL_SUCCESS);
  };
  render();  // builds the program, which the program cache keeps with the context
  pool.clear();
  const cl_uint unused = context_references();
  pool.set_idle_limit(std::chrono::milliseconds(100));
  render();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The objects leave the pool before they are released.
  while ((pool.held_objects() != 0 || context_references() != unused) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pool.held_objects(), 0u);
  EXPECT_EQ(pool.held_bytes(), 0u);
  EXPECT_EQ(context_references(), unused) << "the context is no longer held by pooled objects";
}

TEST_F(Pool, MemoryExhaustionEmptiesThePoolAndRetriesOnce) {
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  { auto texture = make(q.queue, frame(8, 8)); }
  ASSERT_EQ(pool.held_objects(), 1u);

  int calls = 0;
  std::size_t held_at_retry = 99;
  cl_int status = CL_SUCCESS;
  const cl_mem none = vorantel::opencl::create_with_retry(
      [&](cl_int& s) {
        if (++calls == 2) held_at_retry = pool.held_objects();
        s = CL_MEM_OBJECT_ALLOCATION_FAILURE;
        return static_cast<cl_mem>(nullptr);
      },
      status);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(status, CL_MEM_OBJECT_ALLOCATION_FAILURE);
  EXPECT_EQ(calls, 2) << "one retry, no more";
  EXPECT_EQ(held_at_retry, 0u) << "the pool is emptied before the retry";

  // Other failures are not retried.
  calls = 0;
  vorantel::opencl::create_with_retry(
      [&](cl_int& s) {
        ++calls;
        s = CL_INVALID_VALUE;
        return static_cast<cl_mem>(nullptr);
      },
      status);
  EXPECT_EQ(calls, 1);
}

// Starting the timer's thread may fail for want of memory, and the object that starts it is given back
// by a destructor, where nothing may throw: the object is kept all the same, and the next one given
// back starts the timer. Run in a fresh process, where no timer runs yet.
TEST_F(Pool, AFailedTimerStartKeepsTheObjectAndTheNextOneStartsIt) {
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(20);  // a hang fails the test
        const auto start = MemoryPool::set_thread_start(
            [](void (*)(MemoryPool*), MemoryPool*) -> std::thread { throw std::bad_alloc(); });
        { auto texture = make(q.queue, frame(8, 8)); }
        if (pool.held_objects() != 1 || timer_threads() != 0) std::_Exit(2);
        MemoryPool::set_thread_start(start);
        { auto texture = make(q.queue, frame(8, 8)); }
        std::_Exit(pool.held_objects() == 1 && timer_threads() == 1 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A fork while another thread holds the pool's lock (here: the timer's start, held back) must not hand
// the child a lock that no thread of it will release. Run in a fresh process, where no timer runs yet.
TEST_F(Pool, AForkWhileAnotherThreadHoldsTheLockLeavesTheChildAPoolItCanUse) {
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(parent_alarm_seconds);
        // 1: the start holds the lock; 2: this thread forks; 3: the fork returned.
        static std::atomic<int> stage{0};
        MemoryPool::set_thread_start([](void (*body)(MemoryPool*), MemoryPool* held) {
          stage = 1;
          while (stage < 2) std::this_thread::yield();
          // A fork that waits for the lock does not return before the start ends.
          const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
          while (stage < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return std::thread(body, held);
        });
        std::thread giver([&] { auto texture = make(q.queue, frame(8, 8)); });
        while (stage < 1) std::this_thread::yield();
        stage = 2;
        const pid_t child = ::fork();
        if (child == 0) {
          ::alarm(child_alarm_seconds);  // a child that hangs on the lock dies of it
          ::_exit(pool.held_objects() <= 1 ? 0 : 1);
        }
        stage = 3;
        giver.join();
        const std::string end = end_of(child);
        std::fprintf(stderr, "child: %s\n", end.c_str());
        std::_Exit(end == "exit 0" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A stand-in for an object of the driver, for a forked child to hand the pool.
void give_stand_in(MemoryPool& pool, std::uintptr_t id, std::size_t bytes) {
  pool.give(nullptr, {}, reinterpret_cast<cl_mem>(id), bytes);
}

// A child made by fork has none of its parent's threads: neither the timer's handle nor the wait of
// the parent's timer on its condition, both inherited, may stop the child's own timer from starting and
// being woken. The child touches only the pool, not the driver, and leaves with _exit.
TEST_F(Pool, AForkedChildStartsAndWakesItsOwnTimer) {
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  pool.set_idle_limit(std::chrono::hours(1));
  { auto texture = make(q.queue, frame(8, 8)); }
  ASSERT_EQ(pool.held_objects(), 1u);
  ASSERT_TRUE(timer_falls_asleep()) << timer_thread_states();
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(child_alarm_seconds);
    pool_test::without_driver = true;
    if (timer_threads() != 0) ::_exit(2);
    // The first object the child keeps starts its timer; with it held, each new idle limit wakes it.
    give_stand_in(pool, 0x1000, 64);
    for (int wake = 0; wake < 4; ++wake) {
      if (wake > 0) pool.set_idle_limit(std::chrono::hours(1 + wake % 2));
      if (timer_threads() != 1) ::_exit(3);
      if (!timer_falls_asleep()) ::_exit(4);
    }
    ::_exit(0);
  }
  EXPECT_EQ(end_of(child), "exit 0");
}

// The parent's idle objects belong to the driver of the parent, whose threads the child lacks (a
// release could wait forever for a lock one of them held): the child forgets them, with their bytes,
// and no trim, clear or timer of its own releases them. Its own objects still go as in any process.
TEST_F(Pool, AForkedChildNeverReleasesTheParentsObjects) {
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  pool.set_idle_limit(std::chrono::hours(1));
  {
    auto first = make(q.queue, frame(8, 8));
    auto second = make(q.queue, frame(16, 8));
  }
  ASSERT_EQ(pool.held_objects(), 2u);
  const int before = pool_test::memory_releases;  // the fork itself releases nothing either
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(child_alarm_seconds);
    pool_test::without_driver = true;
    if (pool.held_objects() != 0 || pool.held_bytes() != 0) ::_exit(2);
    pool.set_budget(0);
    pool.set_idle_limit(std::chrono::milliseconds(0));
    pool.clear();
    if (pool_test::memory_releases != before) ::_exit(3);
    pool.set_budget(MemoryPool::default_budget);
    pool.set_idle_limit(std::chrono::hours(1));
    give_stand_in(pool, 0x1000, 64);
    give_stand_in(pool, 0x2000, 64);
    if (pool.held_objects() != 2 || pool.held_bytes() != 128) ::_exit(4);
    pool.set_budget(64);
    if (pool.held_objects() != 1 || pool_test::memory_releases != before + 1) ::_exit(5);
    pool.clear();
    ::_exit(pool_test::memory_releases == before + 2 ? 0 : 6);
  }
  EXPECT_EQ(end_of(child), "exit 0");
  EXPECT_EQ(pool.held_objects(), 2u) << "the parent keeps its own";
}

}  // namespace
