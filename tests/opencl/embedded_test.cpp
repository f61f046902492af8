// The embedded program seen from inside a module loaded privately (RTLD_LOCAL), as hosts load
// plug-ins: found through the module's own dynamic symbols, and still found when the module
// exports nothing but its entry points. And the module's memory pool, whose timer thread goes
// with the module.
#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Probe = size_t (*)(int*, size_t*);

struct Module {
  explicit Module(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Module() {
    if (handle != nullptr) dlclose(handle);
  }
  void* handle;
};

TEST(EmbeddedModule, PrivatelyLoadedModuleFindsItsProgramThroughItsOwnSymbols) {
  Module module(VORANTEL_EXPORTING_MODULE);
  ASSERT_NE(module.handle, nullptr) << dlerror();
  // Not visible in the global scope...
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "VorantelKernel_cl"), nullptr);
  auto probe = reinterpret_cast<Probe>(dlsym(module.handle, "embedded_program_probe"));
  ASSERT_NE(probe, nullptr);
  int kind = 0;
  size_t looked_up = 0;
  const size_t size = probe(&kind, &looked_up);
  // ...yet the module's own lookup finds it.
  EXPECT_EQ(kind, -1);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(looked_up, size);
}

TEST(EmbeddedModule, ModuleExportingOnlyItsEntryStillHasItsProgram) {
  Module module(VORANTEL_HIDING_MODULE);
  ASSERT_NE(module.handle, nullptr) << dlerror();
  auto probe = reinterpret_cast<Probe>(dlsym(module.handle, "embedded_program_probe"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(dlsym(module.handle, "VorantelKernel_cl"), nullptr);
  int kind = 0;
  size_t looked_up = 0;
  const size_t size = probe(&kind, &looked_up);
  EXPECT_EQ(kind, 1);  // the symbol lookup cannot see the text
  EXPECT_GT(size, 0u);  // the program is there all the same
}

// Whether a thread of the process carries the name of the memory pool's timer.
bool pool_timer_running() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "vorantel-pool") return true;
  }
  return false;
}

// Unloading the module (one that hides its symbols can be unloaded) stops and joins the timer its
// pool started, and releases what the pool held: the context is left with the caller's reference.
TEST(EmbeddedModule, UnloadingStopsThePoolTimerAndReleasesWhatThePoolHeld) {
  cl_context context = nullptr;
  {
    Module module(VORANTEL_HIDING_MODULE);
    ASSERT_NE(module.handle, nullptr) << dlerror();
    auto probe = reinterpret_cast<cl_context (*)()>(dlsym(module.handle, "embedded_pool_probe"));
    ASSERT_NE(probe, nullptr);
    context = probe();
    if (context == nullptr) GTEST_SKIP() << "no OpenCL device";
    EXPECT_TRUE(pool_timer_running());
  }
  EXPECT_EQ(dlopen(VORANTEL_HIDING_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stays loaded";
  EXPECT_FALSE(pool_timer_running());
  cl_uint references = 0;
  ASSERT_EQ(clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof(references), &references, nullptr),
            CL_SUCCESS);
  EXPECT_EQ(references, 1u);
  clReleaseContext(context);
}

}  // namespace
