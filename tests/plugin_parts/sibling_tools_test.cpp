/*
 * Tests how the plug-in finds and starts the helper tools in its bundle's Contents/apps folder. It
 * checks the argument vector built for each tool and how a run reports its outcome. The fixture
 * creates a bundle whose folder name has a blank and a double quote. It writes shell scripts in
 * the tools' place that save their arguments, each ended by a NUL, to a file named "arguments"
 * next to them. A ToolRun is first asked to check the tool and then to run it, and the test
 * compares the saved arguments with the vector it passed.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SiblingTools.h"
#include "Support.h"
#if defined(VORANTEL_CUDA_BUILD)
#include "vorantel/cuda/Context.h"
#endif

namespace {

namespace fs = std::filesystem;
using profiles_test::TempDir;
using vorantel::ofx::SiblingTool;
using vorantel::ofx::ToolRun;

// Each NUL closes one part, and an empty argument gives an empty part. Text after the last NUL is
// dropped, which loses nothing here because the script ends every argument with a NUL.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == '\0') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return parts;
}

// Binary mode keeps the NULs. A missing file reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A bundle whose folder name has a blank and a double quote, with stand-in tools that record
// their arguments NUL-separated and end as the script says.
class SiblingTools : public ::testing::Test {
 protected:
  // bundle's initializer reads dir, so dir must stay declared before bundle.
  SiblingTools() : bundle(dir / "My \"Bundle\".ofx.bundle") { fs::create_directories(bundle + "/Contents/apps"); }

  void write_tool(const std::string& name, const std::string& ending, bool executable = true) {
    const std::string path = bundle + "/Contents/apps/" + name;
    // "$0" and the dirname result are quoted, so the script finds its own folder even though the
    // bundle path has a blank and a quote.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$(dirname \"$0\")/arguments\"\n" << ending << "\n";
    // Without executable, the owner keeps only read and write, which makes a tool that check()
    // accepts but that cannot be started.
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }
  std::vector<std::string> recorded() const { return split_nul(read_file(bundle + "/Contents/apps/arguments")); }

  TempDir dir;
  std::string bundle;
};

TEST_F(SiblingTools, PathsAndArgumentVectors) {
  EXPECT_EQ(vorantel::ofx::sibling_tool_path("/b", SiblingTool::lut_generator), "/b/Contents/apps/Cubewright");
  EXPECT_EQ(vorantel::ofx::sibling_tool_path("/b", SiblingTool::profile_fetcher), "/b/Contents/apps/Stockrunner");
#if defined(VORANTEL_CUDA_BUILD)
  // Outside a bundle, the CUDA deliverable names the installed module file.
  EXPECT_EQ(vorantel::ofx::gpu_library_argument(), vorantel::cuda::kStandardModulePath);
#else
  EXPECT_EQ(vorantel::ofx::gpu_library_argument(), "");  // the OpenCL deliverable has no module file
#endif

  // The empty GPU library value is still passed as its own argument, and recorded() must give it
  // back as an empty part.
  EXPECT_EQ(vorantel::ofx::lut_generator_arguments("com.c", "", "/b", "/t/s.vtpreset"),
            (std::vector<std::string>{"-c", "com.c", "--title", "Vorantel LUT Generator", "--gpu-lib-path", "",
                                      "--installation-path", "/b", "--profile-state-file", "/t/s.vtpreset"}));
  EXPECT_EQ(vorantel::ofx::profile_fetcher_arguments("com.c", true),
            (std::vector<std::string>{"--container", "com.c", "--title", "Vorantel Halation"}));
  // Passing false only adds "--disable-print-media" at the end.
  EXPECT_EQ(vorantel::ofx::profile_fetcher_arguments("com.c", false),
            (std::vector<std::string>{"--container", "com.c", "--title", "Vorantel Halation", "--disable-print-media"}));
}

TEST_F(SiblingTools, ArgumentsArriveIntactAndTheOutcomeIsTold) {
  struct Case {
    std::string ending;
    bool succeeded;
    std::string summary;
  };
  // kill -9 $$ makes the shell kill itself, and the expected status 137 is 128 plus signal 9.
  const Case cases[] = {
      {"exit 0", true, "done"},
      {"exit 3", false, "ended with status 3"},
      {"kill -9 $$", false, "ended with status 137"},
  };
  for (const Case& c : cases) {
    // Each case rewrites the same script, and each run overwrites the arguments file.
    write_tool("Cubewright", c.ending);
    ToolRun run(bundle, SiblingTool::lut_generator);
    ASSERT_EQ(run.check(), "");
    const auto arguments = vorantel::ofx::lut_generator_arguments("com.c", "", bundle, "/t/s.vtpreset");
    const auto outcome = run.run(arguments);
    EXPECT_EQ(outcome.succeeded, c.succeeded) << c.ending;
    EXPECT_EQ(outcome.summary, c.summary);
    // There is a message exactly when the run failed.
    EXPECT_EQ(outcome.message.empty(), c.succeeded);
    if (!c.succeeded) {
      EXPECT_EQ(outcome.message, "Vorantel error: Cubewright " + c.summary);
    }
    EXPECT_EQ(recorded(), arguments);
  }
}

// A host that ignores SIGCHLD has the system reap the tool before it can be waited for: a tool that
// ran and ended is not reported as failed, and the log is told its status is unknown.
TEST_F(SiblingTools, UnknownStatusIsNotReportedAsAFailure) {
  // Sets SIGCHLD to ignored for its lifetime, and its destructor puts the saved action back so
  // later tests run with the signal handled as before.
  struct IgnoredChildSignal {
    IgnoredChildSignal() {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGCHLD, &ignore, &saved);
    }
    ~IgnoredChildSignal() { ::sigaction(SIGCHLD, &saved, nullptr); }
    struct sigaction saved {};
  };
  write_tool("Stockrunner", "exit 0");
  ToolRun run(bundle, SiblingTool::profile_fetcher);
  ASSERT_EQ(run.check(), "");
  const auto arguments = vorantel::ofx::profile_fetcher_arguments("com.c", true);
  vorantel::ofx::ToolOutcome outcome;
  {
    // Scoped so that the saved action is back as soon as run returns, before anything is checked.
    const IgnoredChildSignal ignored;
    outcome = run.run(arguments);
  }
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(outcome.summary, "ended with an unknown status");
  EXPECT_EQ(recorded(), arguments) << "the tool ran";
}

TEST_F(SiblingTools, MissingOrUnstartableTools) {
  // check() reports a missing tool, with its full path, before anything is started.
  ToolRun missing(bundle, SiblingTool::profile_fetcher);
  EXPECT_EQ(missing.check(),
            "Vorantel error: Stockrunner is missing or cannot be read: " + bundle + "/Contents/apps/Stockrunner");

  write_tool("Stockrunner", "exit 0", false);
  ToolRun unstartable(bundle, SiblingTool::profile_fetcher);
  // check() accepts a tool that can be read but not executed; the failure only shows when it is
  // run.
  ASSERT_EQ(unstartable.check(), "");
  const auto outcome = unstartable.run({"--container", "c"});
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.summary, "failed to start");
  EXPECT_NE(outcome.message.find("CreateProcess failed for"), std::string::npos) << outcome.message;
  // No arguments file means the script never ran.
  EXPECT_FALSE(fs::exists(bundle + "/Contents/apps/arguments"));
}

}  // namespace
