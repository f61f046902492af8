#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorantel/Launcher.h"

namespace {

namespace fs = std::filesystem;
using vorantel::platform::Launcher;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("vorantel-launcher-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  // A tool that writes every argument on its own line into "out" and exits with `code`.
  fs::path make_tool(const std::string& name, int code, bool executable = true) {
    const auto path = directory_ / name;
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                        << (directory_ / "out").string() << "'\nexit " << code << "\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return path;
  }
  fs::path directory_;
};

TEST_F(LauncherTest, PassesEachArgumentUnchangedAndReportsTheExitStatus) {
  const auto tool = make_tool("tool with blank", 3);
  Launcher launcher;
  ASSERT_FALSE(launcher.set_path(tool.string()));
  // Quotes, trailing backslashes and shell syntax reach the tool as plain text.
  const std::vector<std::string> arguments = {
      "--container", "/dir with blanks/", "say \"hi\"", "trailing\\", "$(touch injected); `id`", "",
  };
  launcher.set_arguments(arguments);

  std::vector<std::pair<int, int>> calls;
  bool tool_had_ended = false;
  launcher.set_completion_handler([&](int process_id, int exit_code) {
    calls.emplace_back(process_id, exit_code);
    tool_had_ended = fs::exists(directory_ / "out");
  });
  EXPECT_EQ(launcher.get_status(), -1);
  const auto error = launcher.launch(true);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(launcher.get_status(), -1);

  ASSERT_EQ(calls.size(), 1u);
  EXPECT_GT(calls[0].first, 0);
  EXPECT_EQ(calls[0].second, 3);
  EXPECT_TRUE(tool_had_ended);
  std::string expected;
  for (const auto& argument : arguments) expected += argument + "\n";
  EXPECT_EQ(read_file(directory_ / "out"), expected);
  EXPECT_FALSE(fs::exists("injected"));
  EXPECT_FALSE(fs::exists(directory_ / "injected"));
}

TEST_F(LauncherTest, ExitStatusesReachTheHandler) {
  for (int code : {0, 1, 42}) {
    Launcher launcher;
    ASSERT_FALSE(launcher.set_path(make_tool("tool", code).string()));
    int seen = -100;
    launcher.set_completion_handler([&](int, int exit_code) { seen = exit_code; });
    EXPECT_FALSE(launcher.launch(true));
    EXPECT_EQ(seen, code);
  }
  // Without a handler the launch still waits and succeeds.
  Launcher quiet;
  ASSERT_FALSE(quiet.set_path(make_tool("quiet", 0).string()));
  EXPECT_FALSE(quiet.launch(true));
}

TEST_F(LauncherTest, MissingToolIsNotFound) {
  Launcher launcher;
  const auto error = launcher.set_path((directory_ / "missing").string());
  EXPECT_EQ(error.value(), 502);
  EXPECT_EQ(error.message(), "Unknown error");

  // The earlier path stays when a later one is refused.
  const auto tool = make_tool("tool", 0);
  ASSERT_FALSE(launcher.set_path(tool.string()));
  EXPECT_EQ(launcher.set_path((directory_ / "missing").string()).value(), 502);
  int seen = -100;
  launcher.set_completion_handler([&](int, int exit_code) { seen = exit_code; });
  EXPECT_FALSE(launcher.launch(true));
  EXPECT_EQ(seen, 0);
}

TEST_F(LauncherTest, UnstartableToolCallsHandlerWithFailureAndReports500) {
  const auto tool = make_tool("not executable", 0, false);
  struct Case {
    std::string path;
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {tool.string(), {"--container", "/d"},
       "Vorantel error: CreateProcess failed for " + tool.string() + " \"--container\" \"/d\""},
      {"", {}, "Vorantel error: CreateProcess failed for "},  // nothing set yet
  };
  for (const auto& c : cases) {
    Launcher launcher;
    if (!c.path.empty()) {
      ASSERT_FALSE(launcher.set_path(c.path));
    }
    launcher.set_arguments({"replaced"});
    launcher.set_arguments(c.arguments);
    std::vector<std::pair<int, int>> calls;
    launcher.set_completion_handler([&](int a, int b) { calls.emplace_back(a, b); });
    const auto error = launcher.launch(true);
    EXPECT_EQ(error.value(), 500);
    EXPECT_EQ(error.message(), c.message);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(-1, -1));
    EXPECT_EQ(launcher.get_status(), -1);
  }
  EXPECT_FALSE(Launcher::is_running(1));
}

// The host's signal state as a host may have it: SIGCHLD and SIGPIPE ignored, SIGUSR1 blocked on the
// launching thread. Restored when the test ends.
class HostSignalState {
 public:
  HostSignalState() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &saved_child_);
    ::sigaction(SIGPIPE, &ignore, &saved_pipe_);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);
  }
  ~HostSignalState() {
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    ::sigaction(SIGPIPE, &saved_pipe_, nullptr);
    ::sigaction(SIGCHLD, &saved_child_, nullptr);
  }
  HostSignalState(const HostSignalState&) = delete;
  HostSignalState& operator=(const HostSignalState&) = delete;

 private:
  struct sigaction saved_child_ {};
  struct sigaction saved_pipe_ {};
  sigset_t saved_mask_{};
};

// The hexadecimal signal set of one line ("SigBlk:", "SigIgn:") of a /proc status text.
std::uint64_t signal_set(const std::string& status, const std::string& field) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()), nullptr, 16);
  }
  ADD_FAILURE() << field << " missing in " << status;
  return ~std::uint64_t{0};
}

constexpr std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

// A tool starts as a fresh program: default dispositions and nothing blocked, whatever the host's
// own; with SIGCHLD ignored, a tool cannot learn its own children's exit statuses. The tool here is
// cp copying its own status: shells and Perl reset SIGCHLD themselves and would hide the fault.
TEST_F(LauncherTest, ToolStartsWithDefaultSignalStateWhateverTheHosts) {
  const auto out = directory_ / "status";
  {
    HostSignalState host;
    Launcher launcher;
    ASSERT_FALSE(launcher.set_path("/bin/cp"));
    launcher.set_arguments({"/proc/self/status", out.string()});
    EXPECT_FALSE(launcher.launch(true));
  }
  const std::string text = read_file(out);
  EXPECT_EQ(signal_set(text, "SigBlk:"), 0u) << text;
  EXPECT_EQ(signal_set(text, "SigIgn:") & (bit(SIGCHLD) | bit(SIGPIPE)), 0u) << text;
}

}  // namespace
