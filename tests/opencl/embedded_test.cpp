// The embedded program seen from inside a module loaded privately (RTLD_LOCAL), as hosts load
// plug-ins: found through the module's own dynamic symbols, and still found when the module
// exports nothing but its entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>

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

}  // namespace
