// The bookkeeping of the profile caches on its own, with plain loaders: no file is read and no GPU
// is needed. A program of its own: it replaces the allocation functions to fail one on demand.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <latch>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "Support.h"
#include "profiles/caches/ProfileSlots.h"

namespace {

// Set: the next allocation of this thread fails, as when memory runs out.
thread_local bool fail_next_allocation = false;

}  // namespace

void* operator new(std::size_t size) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

using profiles_test::TempDir;

struct Profile {
  int made_by_load = 0;
};
using Slots = vorantel::profile_lut::ProfileSlots<Profile>;
using Loaded = vorantel::profile_lut::Loaded<Profile>;

// A path long enough to be copied onto the heap.
vorantel::platform::ProfileRequest request_for(const std::string& path) {
  return vorantel::platform::ProfileRequest{1, path, "stream space id", 0, 2};
}

// Runs the request on a thread of its own. A watchdog, not a timing: an answer that does not come
// fails the test, and the thread is left behind with what it holds.
template <class Request>
std::optional<std::shared_ptr<Profile>> answer_of(Request request) {
  auto task = std::make_shared<std::packaged_task<std::shared_ptr<Profile>()>>(std::move(request));
  auto answer = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// A failure of the file waits for another file at the path; one that says nothing of it does not.
TEST(ProfileSlots, OnlyFailuresOfTheFileAreRemembered) {
  struct Case {
    const char* name;
    bool transient;
    int loads_for_three_requests;
  };
  const Case cases[] = {{"bad content", false, 1}, {"out of descriptors", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "profile.mlut";
    profiles_test::touch(path);
    Slots slots;
    int loads = 0;
    const auto failing = [&] {
      ++loads;
      return Loaded{nullptr, c.transient};
    };
    for (int request = 0; request < 3; ++request) EXPECT_EQ(slots.get(7, request_for(path), failing), nullptr);
    EXPECT_EQ(loads, c.loads_for_three_requests);

    std::filesystem::remove(path);  // another file at the path
    profiles_test::touch(path);
    const auto made = slots.get(7, request_for(path), [&] {
      ++loads;
      return Loaded{std::make_shared<Profile>(Profile{loads})};
    });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->made_by_load, c.loads_for_three_requests + 1);
  }
}

TEST(ProfileSlots, StoringThatThrowsEndsTheLoad) {
  const auto slots = std::make_shared<Slots>();
  const auto request = request_for("/profiles/film/a profile with a long name.mlut");
  EXPECT_THROW(slots->get(7, request,
                          [] {
                            auto profile = std::make_shared<Profile>(Profile{1});
                            fail_next_allocation = true;  // storing it copies the request
                            return Loaded{profile};
                          }),
               std::bad_alloc);
  fail_next_allocation = false;

  const auto retried = answer_of([slots, request] {
    return slots->get(7, request, [] { return Loaded{std::make_shared<Profile>(Profile{2})}; });
  });
  ASSERT_TRUE(retried) << "the request waited for a load that had ended";
  ASSERT_NE(*retried, nullptr);
  EXPECT_EQ((*retried)->made_by_load, 2);
}

// The first key's load goes on until the second key is loaded: a lock held across loads would keep
// the second one waiting.
TEST(ProfileSlots, NoLockIsHeldWhileAFileLoads) {
  const auto slots = std::make_shared<Slots>();
  std::latch first_loading(1), second_answered(1);
  std::shared_ptr<Profile> first;
  std::thread first_request([&] {
    first = slots->get(1, request_for("/profiles/film/first.mlut"), [&] {
      first_loading.count_down();
      second_answered.wait();
      return Loaded{std::make_shared<Profile>(Profile{1})};
    });
  });
  first_loading.wait();
  const auto second = answer_of([slots] {
    return slots->get(2, request_for("/profiles/film/second.mlut"),
                      [] { return Loaded{std::make_shared<Profile>(Profile{2})}; });
  });
  second_answered.count_down();
  first_request.join();
  ASSERT_TRUE(second) << "the second key waited for the first key's load";
  ASSERT_NE(*second, nullptr);
  EXPECT_EQ((*second)->made_by_load, 2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->made_by_load, 1);
}

}  // namespace
