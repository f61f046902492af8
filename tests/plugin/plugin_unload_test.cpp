// A host that unloads the plug-in and loads it again: the module's log file is closed with it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ofxCore.h"

namespace plugin_test {
namespace {

namespace fs = std::filesystem;

int open_descriptors_of(const fs::path& file) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == file) ++count;
  }
  return count;
}

TEST(PluginUnload, LoadUnloadLoadLeavesNoOpenLogFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path bundle = HALATION_BUNDLE;
  const fs::path binary = bundle / "Contents/Linux-x86-64" / bundle.stem();
  // The death-test child runs this test again from the start: it takes the parent's folder.
  if (std::getenv("VORANTEL_TEST_UNLOAD_DIR") == nullptr) {
    const fs::path folder = fs::temp_directory_path() / ("vorantel-unload-" + std::to_string(::getpid()));
    ::setenv("VORANTEL_TEST_UNLOAD_DIR", folder.c_str(), 1);
  }
  const fs::path work = std::getenv("VORANTEL_TEST_UNLOAD_DIR");
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path log = work / "plugin.log";
  const fs::path blocked = work / "not-a-directory";
  std::ofstream(blocked) << "x";

  // The child loads the module twice; each load logs that the user container cannot be made
  // (its base is a file). Exit codes name the step that failed; _Exit skips the leak checks of
  // sanitizer builds, as the child never tears down what the module left behind.
  EXPECT_EXIT(
      {
        ::setenv("VORANTEL_LOGFILE", log.c_str(), 1);
        ::setenv("VORANTEL_USER_LOCAL", blocked.c_str(), 1);
        for (int round = 0; round < 2; ++round) {
          void* module = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
          if (module == nullptr) std::_Exit(10);
          auto count = reinterpret_cast<int (*)()>(::dlsym(module, "OfxGetNumberOfPlugins"));
          if (count == nullptr || count() != 1) std::_Exit(11);
          if (open_descriptors_of(log) != 1) std::_Exit(12);
          ::dlclose(module);
          if (::dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) std::_Exit(13);
          if (open_descriptors_of(log) != 0) std::_Exit(14);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.str().find("could not be created", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2u) << text.str();
  fs::remove_all(work);
}

}  // namespace
}  // namespace plugin_test
