// The embedded kernel program: its text, its build with the fixed options, every kernel in it,
// and the build-failure report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "OpenCLTestQueue.h"
#include "vorantel/Log.h"
#include "vorantel/gpu/RgbaTransfer.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/opencl/Function.h"
#include "vorantel/opencl/Program.h"

extern "C" {
// Exported with C linkage and kept by the used attribute, so the symbol stays in the executable
// although nothing here refers to it; the statement has no right-hand side, so any build of it
// fails with a compiler log.
__attribute__((used)) extern const char broken_cl[] = "__kernel void kernel_broken(__global float* out) { out[0] = ; }";
// Length without the NUL that sizeof counts: a 10-character string has sizeof 11 and length 10.
__attribute__((used)) extern const uint32_t broken_cl_len = sizeof(broken_cl) - 1;
}

namespace {

using vorantel::opencl::testing::TestQueue;

// Empty pieces are dropped, so "a;;b;" yields {"a", "b"}; a trailing separator or a blank line
// never adds an empty entry.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

TEST(EmbeddedProgram, TextIsExportedWithItsLength) {
  std::string text;
  // The returned key must equal the FNV-1a hash of the text just read.
  const uint64_t key = vorantel::opencl::get_kernel_library_source(text);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(key, vorantel::opencl::fnv1a(text));

  size_t size = 0;
  int kind = -1;
  const char* symbol = vorantel::opencl::find_embedded_source("VorantelKernel.cl", &size, &kind);
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(size, text.size());
  // The symbol's layout is the text, then its NUL, then a 32-bit length, which the next lines
  // read.
  EXPECT_EQ(symbol[size], '\0');
  // The length follows the terminating NUL.
  uint32_t trailing = 0;
  // Copied with memcpy because symbol + size + 1 need not be aligned for a uint32_t.
  std::memcpy(&trailing, symbol + size + 1, sizeof(trailing));
  EXPECT_EQ(trailing, size);

  // Preprocessed: no directives other than pragmas, no host macro names left behind.
  for (const auto& line : split(text, '\n')) {
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '#') {
      // Compares the seven characters after the indentation; a line too short to hold them
      // compares unequal and fails.
      EXPECT_EQ(line.compare(first, 7, "#pragma"), 0) << line;
    }
  }
  EXPECT_EQ(text.find("VRTL_HOST"), std::string::npos);
}

TEST(EmbeddedProgram, HashIsFnv1a) {
  EXPECT_EQ(vorantel::opencl::fnv1a(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(vorantel::opencl::fnv1a("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(vorantel::opencl::fnv1a("foobar"), 0x85944171f73967e8ULL);
}

TEST(EmbeddedProgram, BuildsWithTheFixedOptionsAndEveryKernelCanBeCreated) {
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  std::string text;
  vorantel::opencl::get_kernel_library_source(text);
  const char* source = text.c_str();
  const size_t length = text.size();
  cl_int status = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(q.context, 1, &source, &length, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  // Built with the same fixed options the back end uses, so a failure here is the one a render
  // would meet.
  status = clBuildProgram(program, 1, &q.device, vorantel::opencl::kBuildOptions, nullptr, nullptr);
  if (status != CL_SUCCESS) {
    size_t size = 0;
    // First call asks only for the size, which counts the terminating NUL; the second fills a
    // string of that size.
    clGetProgramBuildInfo(program, q.device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    std::string log(size, '\0');
    clGetProgramBuildInfo(program, q.device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
    FAIL() << "build failed (" << status << "):\n" << log;
  }
  size_t size = 0;
  clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size);
  std::string names(size, '\0');
  clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, size, names.data(), nullptr);
  // The reported size counts the NUL, so the string is cut at it; otherwise the last kernel name
  // would keep a trailing '\0'.
  names.resize(std::strlen(names.c_str()));
  clReleaseProgram(program);
  const auto kernels = split(names, ';');
  ASSERT_FALSE(kernels.empty());

  // Every kernel through the back end's own path: one build, then one kernel per name.
  auto command = std::make_shared<vorantel::opencl::Command>(q.queue, true);
  for (const auto& name : kernels) {
    SCOPED_TRACE(name);
    vorantel::opencl::Function function(command, name, "");
    ASSERT_NE(function.get_kernel(), nullptr);
    cl_program built = nullptr;
    // The kernel's own program is looked up so that its recorded build options show which build
    // the back end made it from.
    clGetKernelInfo(function.get_kernel(), CL_KERNEL_PROGRAM, sizeof(built), &built, nullptr);
    clGetProgramBuildInfo(built, q.device, CL_PROGRAM_BUILD_OPTIONS, 0, nullptr, &size);
    std::string options(size, '\0');
    clGetProgramBuildInfo(built, q.device, CL_PROGRAM_BUILD_OPTIONS, size, options.data(), nullptr);
    EXPECT_STREQ(options.c_str(), vorantel::opencl::kBuildOptions);
  }
}

TEST(EmbeddedProgram, BuildFailureIsLoggedWithTheCompilerLog) {
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  auto command = std::make_shared<vorantel::opencl::Command>(q.queue, true);
  // Taken before the failing build; it is compared afterwards because a failed build must leave
  // the program cache as it was.
  const size_t programs = vorantel::opencl::program_cache_size();
  std::string text;
  try {
    // If this does not throw, text stays empty and the prefix assertion below fails.
    vorantel::opencl::Function(command, "kernel_broken", "broken.cl");
  } catch (const std::runtime_error& error) {
    text = error.what();
  }
  const std::string prefix = "Unable to build OpenCL program from: 'broken.cl' on: kernel_broken: \n[";
  // rfind with position 0 returns 0 only when text begins with prefix.
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  const size_t close = text.find("] ", prefix.size());
  ASSERT_NE(close, std::string::npos);
  const std::string log = text.substr(close + 2);
  EXPECT_FALSE(log.empty());
  // The bracketed number is the log's size with its terminating NUL.
  EXPECT_EQ(std::stoul(text.substr(prefix.size(), close - prefix.size())), log.size() + 1);
  EXPECT_EQ(vorantel::opencl::program_cache_size(), programs);

  // The log file carries the status and the compiler's log.
  std::ifstream file(vorantel::log::log_path());
  std::stringstream contents;
  contents << file.rdbuf();
  // Only the log's first 40 characters are matched; a shorter log is matched whole, since substr
  // stops at its end.
  const std::string expected = "ERROR : OpenCL Function build Error[-11]: " + log.substr(0, 40);
  EXPECT_NE(contents.str().find(expected), std::string::npos) << contents.str();
}

TEST(EmbeddedProgram, MissingKernelOfTheBuiltInProgram) {
  // The message form for the built-in program, checked on a kernel name that is not there.
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  auto command = std::make_shared<vorantel::opencl::Command>(q.queue, true);
  try {
    vorantel::opencl::Function(command, "kernel_not_in_the_program", "");
    // Reached only when the constructor returns without throwing.
    FAIL() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unable to create kernel for: kernel_not_in_the_program");
  }
}

TEST(EmbeddedProgram, FreshQueuesOfOneContextShareOneBuild) {
  // A host that makes a queue per render: 100 renders (an upload and a download through the
  // conversion kernels) build the program once, and the caches do not grow with the queues.
  TestQueue q;
  VORANTEL_REQUIRE_QUEUE(q);
  // Counts builds from here, so builds made by earlier tests in the same process do not count.
  const size_t builds = vorantel::opencl::program_build_count();
  size_t programs = 0, kernels = 0;
  const std::vector<float> frame = {0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 4.0f, 8.0f, 0.125f};
  for (int render = 0; render < 100; ++render) {
    cl_int status = CL_SUCCESS;
    // A new queue of the same context on every render, released after it.
    cl_command_queue queue = clCreateCommandQueue(q.context, q.device, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    {
      vorantel::Rgba2Texture upload(queue, frame.data(), 2, 1, false, true, true);
      std::vector<float> back(frame.size(), -1.0f);
      vorantel::RgbaFromTexture(queue, back.data(), upload.get_texture(), false, true, true);
      ASSERT_EQ(back, frame) << "render " << render;
    }
    clReleaseCommandQueue(queue);
    // Cache sizes are measured after the first render, when the build and its kernels exist; later
    // renders must leave them unchanged.
    if (render == 0) {
      programs = vorantel::opencl::program_cache_size();
      kernels = vorantel::opencl::kernel_cache_size();
    }
  }
  // One build over all 100 renders: the queues of one context share the program.
  EXPECT_EQ(vorantel::opencl::program_build_count(), builds + 1);
  EXPECT_EQ(vorantel::opencl::program_cache_size(), programs);
  EXPECT_EQ(vorantel::opencl::kernel_cache_size(), kernels);
}

}  // namespace
