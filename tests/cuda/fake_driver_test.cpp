// The back end's own driver-call roads, against the stand-in driver of fake_driver.cpp: caching,
// failure texts, launches and the balance of context pushes and pops. The runtime API calls still
// fail as without a device (device properties stay zero, memory and copies fail).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <stdexcept>
#include <string>

#include "cuda_test_support.h"
#include "fake_driver.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/cuda/Context.h"
#include "vorantel/cuda/DeviceCache.h"
#include "vorantel/cuda/Function.h"
#include "vorantel/cuda/Memory.h"
#include "vorantel/cuda/Texture.h"
#include "vorantel/gpu/Function.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"

using namespace vorantel;

namespace {

// Room for the streams of one test and their contexts (a stream's context lies 0x1000 above it).
std::uintptr_t fresh_address() {
  // Starts at 0x4000000 and returns 0x4100000 on the first call. The 1 MiB steps leave room for
  // each test's stream(n) offsets and their contexts 0x1000 higher without overlapping the next
  // block.
  static std::uintptr_t next = 0x4000000;
  return next += 0x100000;
}
const void* fresh_stream() { return reinterpret_cast<const void*>(fresh_address()); }

// Every test, and every repetition of it, takes streams of its own: the back end's caches live
// for the process.
std::uintptr_t stream_base = 0;
// stream(3) is stream_base + 0x300, and its derived context is stream_base + 0x1300.
const void* stream(std::uintptr_t n) { return reinterpret_cast<const void*>(stream_base + n * 0x100); }

bool ends_with(const std::string& text, const std::string& end) {
  // The size check comes first, so a short text never makes the compare offset wrap around.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class FakeDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a device present the real driver answers instead of fake_driver.cpp, so these
    // expectations would not hold.
    if (cuda_test::has_device()) GTEST_SKIP() << "a CUDA device is present: the stand-in driver is not used";
    // The state is cleared, but the back end's caches are not; the new stream_base keeps this
    // test's streams out of them.
    fake_driver::reset();
    stream_base = fresh_address();
  }
  // Each test must leave the thread's context stack as it found it.
  void TearDown() override { EXPECT_EQ(fake_driver::context_depth(), 0u) << "a pushed context was not popped"; }
};

TEST_F(FakeDriver, ContextFactsAreLookedUpOncePerContext) {
  const void* one = fresh_stream();
  // Measured as a difference, because the context cache keeps entries from earlier tests.
  const std::size_t contexts = cuda::Context::cached_context_count();
  cuda::Context first(one);
  EXPECT_EQ(fake_driver::state().stream_context_queries, 1);
  EXPECT_EQ(cuda::Context::cached_context_count(), contexts + 1);
  cuda::Context second(one);
  // The stream's context is asked every time; its facts are not looked up again.
  EXPECT_EQ(fake_driver::state().stream_context_queries, 2);
  EXPECT_EQ(cuda::Context::cached_context_count(), contexts + 1);
  EXPECT_EQ(first.get_command_context(), second.get_command_context());
  // The command queue is the stream handle itself, unconverted.
  EXPECT_EQ(first.get_command_queue(), reinterpret_cast<CUstream>(const_cast<void*>(one)));
  // The property query failed: zeroed facts, no half textures.
  EXPECT_FALSE(first.is_half_texture_allowed());
  // Without device properties the thread limit per block stays 0.
  EXPECT_EQ(first.get_max_threads_per_block(), 0u);

  // A different address gives a different derived context, so the cache gains a second entry.
  cuda::Context other(fresh_stream());
  EXPECT_EQ(cuda::Context::cached_context_count(), contexts + 2);
  EXPECT_NE(other.get_command_context(), first.get_command_context());
}

TEST_F(FakeDriver, CachesFollowTheStreamsContextNotItsAddress) {
  // A stream destroyed and another made at its address in another context, then a context
  // destroyed and made again at its own address: each time the kernel comes from that context.
  auto& s = fake_driver::state();
  const void* reused = fresh_stream();
  const auto handle = reinterpret_cast<CUstream>(const_cast<void*>(reused));
  const auto other_context = reinterpret_cast<CUcontext>(fresh_address());
  const std::string module = "/m/contexts.fatbin";
  // Each step gives whether the stream is moved to other_context, that context's identifier, and
  // the module loads and kernel lookups expected so far. Step 2 hits the cache, and step 4 loads
  // again because only the identifier changed.
  const struct {
    const char* step;
    bool moved;
    unsigned long long id;
    std::size_t loads;
  } steps[] = {
      {"first context", false, 1, 1},
      {"same stream again", false, 1, 1},
      {"new stream at the address, other context", true, 1, 2},
      {"that context made again at its address", true, 2, 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    if (step.moved) s.stream_contexts[handle] = other_context;
    // The identifier is set on every step but only matters once the stream reports other_context.
    s.context_ids[other_context] = step.id;
    // A new Command per step makes the back end ask the stream's context again.
    auto command = std::make_shared<cuda::Command>(reused, false);
    EXPECT_EQ(command->get_command_context() == other_context, step.moved);
    cuda::Function f(command, "kernel_c", module);
    EXPECT_EQ(s.loaded_modules.size(), step.loads);
    EXPECT_EQ(s.looked_up_kernels.size(), step.loads);
    // The function handed out is the one looked up last, in this context.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.get_kernel()), 0x7000 + s.looked_up_kernels.size());
  }
}

TEST_F(FakeDriver, FailedLookupIsRetried) {
  fake_driver::state().broken_streams.push_back(reinterpret_cast<CUstream>(const_cast<void*>(stream(3))));
  // Two tries, and each must query the driver again: a failed lookup is not cached.
  for (int i = 0; i < 2; ++i) {
    try {
      cuda::Context context(stream(3));
      FAIL();
    } catch (const std::runtime_error& e) {
      // The driver's CUDA_ERROR_INVALID_HANDLE appears in the text as
      // 400(cudaErrorInvalidResourceHandle).
      EXPECT_TRUE(ends_with(e.what(), " 400(cudaErrorInvalidResourceHandle), kernel: ; : cuStreamGetCtx(get_command_queue(), &device_ref_.context)"))
          << e.what();
    }
  }
  EXPECT_EQ(fake_driver::state().stream_context_queries, 2);
}

TEST_F(FakeDriver, ModulesLoadOncePerStreamAndPathKernelsOncePerStreamAndName) {
  const std::string module = "/m/first.fatbin";
  const void* first = fresh_stream();
  {
    // Caching per stream and path means "again" adds nothing, "b" adds only a lookup, and
    // "elsewhere" on a new stream loads the module again.
    Function a(first, "kernel_a", false, module);
    Function again(first, "kernel_a", false, module);
    Function b(first, "kernel_b", false, module);
    Function elsewhere(fresh_stream(), "kernel_a", false, module);
  }
  auto& s = fake_driver::state();
  EXPECT_EQ(s.loaded_modules, (std::vector<std::string>{module, module}));
  EXPECT_EQ(s.looked_up_kernels, (std::vector<std::string>{"kernel_a", "kernel_b", "kernel_a"}));

  // An empty library path is the default module path: no bundle around a test program.
  Function standard(fresh_stream(), "kernel_a", false, "");
  EXPECT_EQ(s.loaded_modules.back(), cuda::kStandardModulePath);
  EXPECT_EQ(standard.get_library_path(), "");
}

TEST_F(FakeDriver, MissingModuleAndKernelNameWhatIsMissingAndAreRetried) {
  // The path contains the default missing_marker, so every attempt fails, and the second attempt
  // proves the failure is not cached.
  for (int i = 0; i < 2; ++i) {
    try {
      Function f(stream(20), "kernel_a", false, "/m/missing.fatbin");
      FAIL();
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("CUDA error at ", 0), 0u) << text;
      EXPECT_NE(text.find("cuModuleLoad(&module, p_path.c_str()) module: /m/missing.fatbin"), std::string::npos) << text;
      EXPECT_TRUE(ends_with(text, " module: /m/missing.fatbin")) << text;
    }
  }
  try {
    // The module loads, but the kernel name contains the marker, so the lookup fails and the error
    // names the kernel.
    Function f(stream(20), "kernel_missing", false, "/m/present.fatbin");
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("), kernel: ; : cuModuleGetFunction(&kernel_, module, kernel_name_.c_str())"), std::string::npos)
        << text;
    EXPECT_TRUE(ends_with(text, " kernel: kernel_missing")) << text;
  }
  // The module that did load stays cached; a good kernel of it needs no second load.
  Function good(stream(20), "kernel_a", false, "/m/present.fatbin");
  // Only the successful load is recorded: the failed path never was, and the present module is
  // reused.
  EXPECT_EQ(fake_driver::state().loaded_modules, (std::vector<std::string>{"/m/present.fatbin"}));
}

TEST_F(FakeDriver, LaunchPassesEveryArgumentAndTheShape) {
  // The sizes must match what each encoder.set writes: 4 for the float, 1 for the bool, 12 for the
  // float3, and the packed stream-space record's length for the last argument, compared below.
  fake_driver::state().param_sizes = {4, 1, 12, 236};
  StreamSpace space = StreamSpace::identity();
  space.type = VRTL_Camera;
  Function f(stream(30), "kernel_args", false, "/m/a.fatbin");
  f.execute([&](CommandEncoder& encoder) {
    encoder.set(3.5f, 0);
    encoder.set(true, 1);
    encoder.set(vorantel::float3{1.0f, 2.0f, 3.0f}, 2);
    encoder.set(space, 3);
    // The returned size is what the grid must cover.
    return CommandEncoder::Size{7, 5, 1};
  });
  const auto& launches = fake_driver::state().launches;
  ASSERT_EQ(launches.size(), 1u);
  const auto& launch = launches[0];
  EXPECT_EQ(launch.kernel, "kernel_args");
  EXPECT_EQ(launch.stream, reinterpret_cast<CUstream>(const_cast<void*>(stream(30))));
  // Without device properties the block is one thread; the grid covers the size.
  EXPECT_EQ(std::vector<unsigned>(launch.block, launch.block + 3), (std::vector<unsigned>{1, 1, 1}));
  EXPECT_EQ(std::vector<unsigned>(launch.grid, launch.grid + 3), (std::vector<unsigned>{7, 5, 1}));
  float value = 0;
  std::memcpy(&value, launch.args[0].data(), 4);
  EXPECT_EQ(value, 3.5f);
  // The bool travels as the single byte 1.
  EXPECT_EQ(launch.args[1], std::vector<std::uint8_t>{1});
  float xyz[3] = {};
  std::memcpy(xyz, launch.args[2].data(), 12);
  EXPECT_EQ(xyz[2], 3.0f);
  const auto record = cuda::pack_stream_space(space);
  // The stream space must arrive byte for byte as cuda::pack_stream_space produces it.
  EXPECT_EQ(launch.args[3], std::vector<std::uint8_t>(record.begin(), record.end()));
}

TEST_F(FakeDriver, NothingIsLaunchedForAnEmptyGridOrWithAnArgumentMissing) {
  fake_driver::state().param_sizes = {4, 4};
  Function f(stream(40), "kernel_two", false, "/m/a.fatbin");
  f.execute([](CommandEncoder& encoder) {
    encoder.set(1, 0);
    encoder.set(2, 1);
    // A zero extent launches nothing and does not throw.
    return CommandEncoder::Size{0, 4, 1};
  });
  // A hole in the list, a list shorter than the kernel's, a null buffer, a 3x3 matrix.
  const LaunchBlock unbound[] = {
      [](CommandEncoder& e) { e.set(2, 1); return CommandEncoder::Size{4, 4, 1}; },
      [](CommandEncoder& e) { e.set(1, 0); return CommandEncoder::Size{4, 4, 1}; },
      [](CommandEncoder& e) {
        e.set(1, 0);
        e.set(std::shared_ptr<MemoryHolder>{}, 1);
        return CommandEncoder::Size{4, 4, 1};
      },
      [](CommandEncoder& e) {
        e.set(1, 0);
        e.set(float3x3(arma::fill::eye), 1);
        return CommandEncoder::Size{4, 4, 1};
      },
  };
  // Each block leaves at least one of the two parameters unbound, and each must be refused with
  // the kernel's name before launch.
  for (const auto& block : unbound) {
    try {
      f.execute(block);
      ADD_FAILURE() << "launched with an argument missing";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Kernel kernel_two launched without its argument ", 0), 0u) << e.what();
    }
  }
  // Neither the empty grid nor any refused block reached cuLaunchKernel.
  EXPECT_TRUE(fake_driver::state().launches.empty());
  // An empty LaunchBlock surfaces as std::bad_function_call rather than a wrapped error.
  EXPECT_THROW(f.execute(LaunchBlock{}), std::bad_function_call);
  // An exception thrown by the block itself passes through with its own type.
  EXPECT_THROW(f.execute([](CommandEncoder&) -> CommandEncoder::Size { throw std::logic_error("bind"); }),
               std::logic_error);
}

TEST_F(FakeDriver, LaunchFailuresNameTheKernel) {
  fake_driver::state().param_sizes = {4};
  Function f(stream(50), "kernel_one", false, "/m/a.fatbin");
  // Set after construction; it affects only cuLaunchKernel, which now answers 701.
  fake_driver::state().launch_result = CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES;
  try {
    f.execute([](CommandEncoder& e) { e.set(1, 0); return CommandEncoder::Size{4, 1, 1}; });
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(" 701(cudaErrorLaunchOutOfResources), kernel: kernel_one; : cuLaunchKernel("), std::string::npos)
        << text;
  }
  // Waiting needs events, which the runtime cannot make here: reported with the kernel's name.
  fake_driver::state().launch_result = CUDA_SUCCESS;
  // With waiting on, events are created before the launch; cudaEventCreate fails without a device,
  // so no launch is recorded.
  f.set_wait_completed(true);
  try {
    f.execute([](CommandEncoder& e) { e.set(1, 0); return CommandEncoder::Size{4, 1, 1}; });
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("), kernel: kernel_one; : cudaEventCreate(&start.event)"), std::string::npos) << text;
  }
  EXPECT_TRUE(fake_driver::state().launches.empty());
}

TEST_F(FakeDriver, BuffersWrapFromThePointerToTheEndOfTheAllocation) {
  // One registered allocation spans 0x40000 to 0x40FFF.
  fake_driver::state().allocations[0x40000] = 4096;
  const struct {
    std::uintptr_t pointer;
    std::size_t length;
  } cases[] = {{0x40000, 4096}, {0x40000 + 1000, 3096}, {0x40000 + 4095, 1}};
  for (const auto& c : cases) {
    auto wrapped = MemoryHolder::Make(stream(60), reinterpret_cast<void*>(c.pointer));
    EXPECT_EQ(wrapped->get_length(), c.length);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wrapped->get_memory()), c.pointer);
    // A wrapped pointer is borrowed, so the holder must not free it.
    EXPECT_FALSE(std::static_pointer_cast<cuda::MemoryHolder>(wrapped)->owns_memory());
  }
  try {
    (void)MemoryHolder::Make(stream(60), reinterpret_cast<void*>(0x90000));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(ends_with(e.what(), " 1(cudaErrorInvalidValue), kernel: ; : cuMemGetAddressRange (&pbase, &length_, memobj_ )"))
        << e.what();
  }

  // Read-backs: a short target, then a copy the runtime refuses.
  auto wrapped = MemoryHolder::Make(stream(60), reinterpret_cast<void*>(0x40000 + 96));
  std::vector<std::uint8_t> target(wrapped->get_length() - 1);
  // Refused with 503 before any copy is attempted.
  Error error = wrapped->get_bytes(target.data(), target.size());
  EXPECT_EQ(error.value(), 503);
  EXPECT_EQ(error.message(), "Buffer length not enough to copy memory object");
  // The vector form reaches cudaMemcpyAsync, which fails without a device; the error carries 400
  // and the checker's text.
  error = wrapped->get_bytes(target);
  EXPECT_EQ(error.value(), 400);
  EXPECT_EQ(error.message().rfind("CUDA error at ", 0), 0u) << error.message();
  EXPECT_NE(error.message().find("cudaMemcpyAsync(buffer, (const void*)memobj_, get_length()"), std::string::npos);
}

TEST_F(FakeDriver, AllocationFailuresLeaveByExceptionInTheCheckerForm) {
  try {
    (void)MemoryHolder::Make(stream(70), nullptr, 0, 1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Device memory could not be allocated with size: 0");
  }
  try {
    (void)MemoryHolder::Make(stream(70), nullptr, 1024, 1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("CUDA error at ", 0), 0u);
    EXPECT_TRUE(ends_with(e.what(), "cudaMalloc((void**)&memobj_, length_)")) << e.what();
  }
}

TEST_F(FakeDriver, TextureWithoutMemoryThrowsTheMemoryException) {
  TextureDesc desc;
  desc.width = 16;
  desc.height = 9;
  desc.depth = 1;
  desc.channels = 4;
  desc.type = TextureDesc::texture_2d;
  try {
    // With no memory given, cudaMallocArray runs and fails, and the memory_exception text reports
    // 0 MB of device memory.
    cuda::TextureHolder texture(stream(80), desc, nullptr, false);
    FAIL();
  } catch (const texture::memory_exception& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("GPU runtime error: CUDA error at vorantel/gpu/kernels/cuda/texture2d.h:", 0), 0u) << text;
    EXPECT_NE(text.find("cudaMallocArray(&mem_, &channelDesc, width_, height_, cudaArraySurfaceLoadStore). \r\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(ends_with(text, " has total dedicated memory 0 MB and 0 MB is free. \r\nPlease lower Project resolution, turn on Proxy "
              "Mode or upgrade your hardware"))
        << text;
  }
  // Through the library's factory, every type.
  for (auto type : {TextureDesc::texture_1d, TextureDesc::texture_2d, TextureDesc::texture_3d}) {
    desc.type = type;
    // Only the 3D type gets depth 4; the 1D and 2D types keep depth 1.
    desc.depth = type == TextureDesc::texture_3d ? 4 : 1;
    EXPECT_THROW((void)TextureHolder::Make(stream(80), desc), texture::memory_exception);
  }
}

TEST_F(FakeDriver, DeviceItemThatCannotMakeItsStreamsReleasesItsContext) {
  // Depth taken before, so the check below is relative to it.
  const std::size_t depth = fake_driver::context_depth();
  try {
    // Making the item creates and pushes a context, then fails creating streams; the context must
    // be destroyed and popped.
    cuda::gpu_device_item item(0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(ends_with(e.what(), "), kernel: ; : cudaStreamCreate(&stream)")) << e.what();
  }
  EXPECT_EQ(fake_driver::state().contexts_created, 1);
  EXPECT_EQ(fake_driver::state().contexts_destroyed, 1);
  EXPECT_EQ(fake_driver::context_depth(), depth);
}

// Device items with made-up streams: the pool logic on any machine.
struct PoolMaker {
  // The multiprocessor count for each device ordinal, indexed by ordinal.
  std::vector<int> multiprocessors;
  // Streams are numbered from 0xa000 across all items in the order they are made.
  std::uintptr_t next_stream = 0xa000;
  int items_made = 0;

  cuda::gpu_device_cache::item_factory factory() {
    // The lambda captures this, so the PoolMaker must outlive every cache built from its factory.
    return [this](int ordinal) {
      ++items_made;
      auto device = std::make_shared<cuda::device_helper>();
      device->device_id = ordinal;
      // at() throws for an ordinal beyond the list.
      device->props.multiProcessorCount = multiprocessors.at(static_cast<std::size_t>(ordinal));
      std::vector<CUstream> streams;
      // Each item gets kPoolSize consecutive stream values; the pool test expects 16.
      for (int i = 0; i < cuda::gpu_device_item::kPoolSize; ++i) streams.push_back(reinterpret_cast<CUstream>(next_stream++));
      return std::make_shared<cuda::gpu_device_item>(device, streams);
    };
  }
};

TEST_F(FakeDriver, DefaultDeviceHasTheMostMultiprocessors) {
  const struct {
    std::vector<int> multiprocessors;
    int default_ordinal;
  } cases[] = {{{20, 40}, 1}, {{40, 40}, 0}, {{8}, 0}, {{0, 0, 3}, 2}};
  for (const auto& c : cases) {
    PoolMaker maker{c.multiprocessors};
    cuda::gpu_device_cache cache(static_cast<int>(c.multiprocessors.size()), maker.factory());
    const void* device = cache.get_default_device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(gpu_device_cache::get_device_id(device), static_cast<std::uint64_t>(c.default_ordinal));
    // With one device, ordinal 1 does not exist and gives no_device.
    EXPECT_EQ(gpu_device_cache::get_device_id(cache.get_device(1)),
              c.multiprocessors.size() > 1 ? 1u : gpu_device_cache::no_device);
  }
}

TEST_F(FakeDriver, PoolsLendInOrderGrowWhenAllAreLentAndTakeStreamsBack) {
  PoolMaker maker{{20, 40}};
  {
    cuda::gpu_device_cache cache(2, maker.factory());
    // The cache decides which arguments yield items: here 2 and 6 give both devices' items, while
    // 4 and 8 give none.
    EXPECT_EQ(cache.get_device_list(2).size(), 2u);
    EXPECT_EQ(cache.get_device_list(6).size(), 2u);
    EXPECT_TRUE(cache.get_device_list(4).empty());
    EXPECT_TRUE(cache.get_device_list(8).empty());
    // Ordinal 7 does not exist, so both lookups give null.
    EXPECT_EQ(cache.get_device(7), nullptr);
    EXPECT_EQ(cache.get_command_queue(7), nullptr);

    // Device 0's pool holds the streams 0xa000 .. 0xa00f, device 1's the next sixteen.
    std::vector<const void*> lent;
    for (int i = 0; i < 16; ++i) lent.push_back(cache.get_command_queue(0));
    // Item 0 lends its streams in order: 0xa000 through 0xa00f.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(lent[i], reinterpret_cast<const void*>(0xa000 + i));
    EXPECT_EQ(cache.item_count(), 2u);
    const void* seventeenth = cache.get_command_queue(0);
    // Items 0 and 1 hold 0xa000 to 0xa01f, so a new third item starts at 0xa020.
    EXPECT_EQ(seventeenth, reinterpret_cast<const void*>(0xa020));  // first stream of a new item
    EXPECT_EQ(cache.item_count(), 3u);
    EXPECT_EQ(cache.get_device_list(2).size(), 3u);
    EXPECT_EQ(maker.items_made, 3);

    // The first free stream wins; a stream the cache never lent changes nothing.
    cache.return_command_queue(lent[0]);
    // 0x1 was never lent, so returning it changes nothing.
    cache.return_command_queue(reinterpret_cast<const void*>(0x1));
    EXPECT_EQ(cache.get_command_queue(0), lent[0]);
    cache.return_command_queue(lent[5]);
    cache.return_command_queue(seventeenth);
    // lent[5] (0xa005), in the earlier item, comes before 0xa020.
    EXPECT_EQ(cache.get_command_queue(0), lent[5]);
    EXPECT_EQ(cache.get_command_queue(0), seventeenth);

    // The default device is device 1 (more multiprocessors), with a pool of its own.
    EXPECT_EQ(cache.get_default_command_queue(), reinterpret_cast<const void*>(0xa010));
  }
  // Every pooled stream is destroyed with the cache.
  EXPECT_EQ(fake_driver::state().streams_destroyed, 48);
  EXPECT_EQ(fake_driver::state().contexts_destroyed, 0);
}

TEST_F(FakeDriver, PoolsServeManyThreadsWithoutLendingAStreamTwice) {
  PoolMaker maker{{10}};
  cuda::gpu_device_cache cache(1, maker.factory());
  constexpr int kThreads = 8, kBorrows = 200;
  std::mutex held_mutex;
  std::set<const void*> held;
  std::atomic<bool> twice{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kBorrows; ++i) {
        const void* stream = cache.get_command_queue(0);
        {
          std::lock_guard lock(held_mutex);
          // A null stream, or one still held by another thread, means a stream was lent twice.
          if (stream == nullptr || !held.insert(stream).second) twice = true;
        }
        // Holding the stream across a yield widens the window in which a double loan would show.
        std::this_thread::yield();
        {
          std::lock_guard lock(held_mutex);
          // Erased before the return, so another thread may legitimately be lent it next.
          held.erase(stream);
        }
        cache.return_command_queue(stream);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(twice.load());
  // At most eight streams are held at once, so the items stay within 1 + kThreads / kPoolSize + 1:
  // 2 when kPoolSize is 16.
  EXPECT_LE(cache.item_count(), 1u + kThreads / cuda::gpu_device_item::kPoolSize + 1u);
}

}  // namespace
