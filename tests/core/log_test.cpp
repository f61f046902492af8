#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vorantel/Log.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_with(const std::string& text, const std::string& marker) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (line.find(marker) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The text with each time stamp "[YYYY-MM-DD hh:mm:ss ZONE] " written as "[stamp ZONE] ", so
// that lines can be compared whole.
std::string with_stamps_masked(const std::string& text) {
  const std::string shape = "dddd-dd-dd dd:dd:dd ";
  const auto is_stamp = [&shape](const std::string& inside) {
    if (inside.size() <= shape.size() || inside.find_first_of("[]\n", shape.size()) != std::string::npos) return false;
    for (std::size_t k = 0; k < shape.size(); ++k) {
      const bool fits = shape[k] == 'd' ? std::isdigit(static_cast<unsigned char>(inside[k])) != 0 : inside[k] == shape[k];
      if (!fits) return false;
    }
    return true;
  };
  std::string masked;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t close = text[i] == '[' ? text.find("] ", i) : std::string::npos;
    const std::string inside = close == std::string::npos ? std::string() : text.substr(i + 1, close - i - 1);
    if (close != std::string::npos && is_stamp(inside)) {
      masked += "[stamp " + inside.substr(shape.size()) + "] ";
      i = close + 2;
    } else {
      masked += text[i++];
    }
  }
  return masked;
}

// Sets or unsets environment variables and restores them when destroyed.
class ScopedEnvironment {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Child processes re-run the executable, so the log path is chosen afresh from the
// environment the test sets up.
class LogProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Death-test children re-run this fixture: they inherit the parent's directory name.
    if (std::getenv("VORANTEL_TEST_LOG_SESSION") == nullptr) {
      ::setenv("VORANTEL_TEST_LOG_SESSION", std::to_string(::getpid()).c_str(), 1);
    }
    directory_ = fs::path("/tmp") / (std::string("vorantel-log-") + std::getenv("VORANTEL_TEST_LOG_SESSION"));
    if (!fs::exists(directory_)) fs::create_directories(directory_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  fs::path directory_;
};

TEST_F(LogProcessTest, PathComesFromTheEnvironmentAtLoad) {
  using Value = std::optional<std::string>;
  // Existing directories: the test framework itself keeps files in the temporary directory.
  const std::string t = (directory_ / "t").string();
  const std::string u = (directory_ / "u").string();
  fs::create_directories(t);
  fs::create_directories(u);
  struct Case {
    Value logfile, temp, tmpdir;
    std::string path;
  };
  const Case cases[] = {
      {"/x/own.log", t, u, "/x/own.log"},
      {"", t, u, t + "/VorantelPluginLog.txt"},
      {std::nullopt, t + "/", std::nullopt, t + "//VorantelPluginLog.txt"},
      {"", "", u, u + "/VorantelPluginLog.txt"},
      {std::nullopt, std::nullopt, std::nullopt, "/tmp/VorantelPluginLog.txt"},
  };
  for (const auto& c : cases) {
    ScopedEnvironment environment;
    environment.set("VORANTEL_LOGFILE", c.logfile);
    environment.set("TEMP", c.temp);
    environment.set("TMPDIR", c.tmpdir);
    EXPECT_EXIT(
        {
          const std::string& expected = c.path;
          const std::string path = vorantel::log::log_path();
          ::setenv("VORANTEL_LOGFILE", "/moved", 1);  // later changes do not move the log
          std::fprintf(stderr, "[%s]", vorantel::log::log_path().c_str());
          std::exit(path == expected && vorantel::log::log_path() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.path;
  }
}

TEST_F(LogProcessTest, FalseConditionNeitherOpensNorWrites) {
  const auto path = (directory_ / "silent.log").string();
  ScopedEnvironment environment;
  environment.set("VORANTEL_LOGFILE", path);
  EXPECT_EXIT(
      {
        vorantel::log::error(false, "never %d", 1);
        vorantel::log::warning(false, "never");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(LogProcessTest, AppendsLinesInTheFixedLayout) {
  const auto path = (directory_ / "layout.log").string();
  { std::ofstream(path) << "old line\n"; }
  ScopedEnvironment environment;
  environment.set("VORANTEL_LOGFILE", path);
  environment.set("TZ", std::string("ABC-3"));
  EXPECT_EXIT(
      {
        vorantel::log::info("info %d %s", 7, "x");
        vorantel::log::warning(true, "warn");
        vorantel::log::error(true, "err %s", "y");
        vorantel::log::info("own newline\n");
        vorantel::log::push_indent();
        vorantel::log::info("indented");
        vorantel::log::pop_indent();
        vorantel::log::info_without_newline("tail");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  const std::string stamp = "[stamp ABC] ";
  const std::string expected = "old line\n" + stamp + "INFO: info 7 x\n" + stamp + "WARNING: warn\n" + stamp +
                               "ERROR : err y\n" + stamp + "INFO: own newline\n\n    " + stamp + "INFO: indented\n" +
                               stamp + "INFO: tail";
  const std::string content = read_file(path);
  EXPECT_EQ(with_stamps_masked(content), expected) << content;
}

// A message carries at most 4096 bytes of text: a longer one is cut, never inside a character, and says
// how much was left out. Shorter messages are whole.
TEST_F(LogProcessTest, LongMessagesAreCutWithAMarker) {
  const auto path = (directory_ / "cut.log").string();
  ScopedEnvironment environment;
  environment.set("VORANTEL_LOGFILE", path);
  environment.set("TZ", std::string("ABC-3"));
  const std::string whole(4096, 'w');
  // "é" (two bytes) straddles the 4096th byte: the cut falls before it.
  const std::string straddling = std::string(4095, 's') + "\xc3\xa9" + std::string(10, 's');
  const std::string huge(1 << 20, 'h');
  EXPECT_EXIT(
      {
        vorantel::log::info("%s", whole.c_str());
        vorantel::log::error(true, "%s", straddling.c_str());
        vorantel::log::info("id %s end", huge.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string stamp = "[stamp ABC] ";
  const std::string expected = stamp + "INFO: " + whole + "\n" + stamp + "ERROR : " + std::string(4095, 's') +
                               " [... 12 more bytes cut]\n" + stamp + "INFO: id " + std::string(4093, 'h') +
                               " [... " + std::to_string((1 << 20) - 4093 + 4) + " more bytes cut]\n";
  const std::string content = read_file(path);
  EXPECT_EQ(with_stamps_masked(content), expected) << content.substr(0, 300);
}

TEST_F(LogProcessTest, StampIsLocalTime) {
  const auto path = (directory_ / "stamp.log").string();
  ScopedEnvironment environment;
  environment.set("VORANTEL_LOGFILE", path);
  environment.set("TZ", std::string("ABC-3"));
  // The window from the clock the stamp is taken from: time() can lag it by a tick, just past a second.
  const auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  const std::time_t before = now();
  EXPECT_EXIT(
      {
        vorantel::log::info("stamp");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::time_t after = now();

  const std::string content = read_file(path);
  ASSERT_GE(content.size(), 25u);
  const std::string stamp = content.substr(1, 23);
  bool matched = false;
  for (std::time_t t = before; t <= after; ++t) {
    const std::time_t shifted = t + 3 * 3600;  // local time three hours east of UTC
    std::tm broken{};
    gmtime_r(&shifted, &broken);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ABC", &broken);
    matched = matched || stamp == text;
  }
  EXPECT_TRUE(matched) << content;
}

TEST_F(LogProcessTest, UnopenableFileDropsLinesSilently) {
  ScopedEnvironment environment;
  environment.set("VORANTEL_LOGFILE", (directory_ / "no" / "such" / "dir.log").string());
  EXPECT_EXIT(
      {
        vorantel::log::info("dropped");
        std::exit(vorantel::log::open() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The default log lies in the shared temporary folder: a link planted at its name is not followed, and
// a file the log creates is its owner's alone.
TEST_F(LogProcessTest, DefaultFileFollowsNoLinkAndIsCreatedPrivate) {
  const fs::path shared = directory_ / "shared";
  fs::create_directories(shared);
  const fs::path log = shared / "VorantelPluginLog.txt";
  const fs::path target = directory_ / "target";
  // Death-test children run the test again up to their statement: the set-up repeats.
  { std::ofstream(target) << "kept\n"; }
  fs::remove(log);
  fs::create_symlink(target, log);
  ScopedEnvironment environment;
  environment.set("VORANTEL_LOGFILE", std::nullopt);
  environment.set("TEMP", shared.string());
  EXPECT_EXIT(
      {
        vorantel::log::info("through the link");
        std::exit(vorantel::log::open() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(target.string()), "kept\n");
  EXPECT_TRUE(fs::is_symlink(log));

  fs::remove(log);
  EXPECT_EXIT(
      {
        vorantel::log::info("new file");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
  const auto mode = static_cast<unsigned>(fs::status(log).permissions() & fs::perms::all);
  EXPECT_EQ(mode, 0600u) << std::oct << mode;
  EXPECT_NE(read_file(log.string()).find("INFO: new file\n"), std::string::npos);
}

// Another user may make the file at the default path first, world-writable, and read what the log
// writes: the log writes only into a file of its own user. Making a file of another user takes root.
TEST_F(LogProcessTest, FileOfAnotherUserIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the planted log file to another user";
  const fs::path shared = directory_ / "shared";
  fs::create_directories(shared);
  const fs::path log = shared / "VorantelPluginLog.txt";
  { std::ofstream(log, std::ios::trunc) << "planted\n"; }
  fs::permissions(log, static_cast<fs::perms>(0666));
  ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
  ScopedEnvironment environment;
  environment.set("VORANTEL_LOGFILE", std::nullopt);
  environment.set("TEMP", shared.string());
  EXPECT_EXIT(
      {
        vorantel::log::info("for the planter");
        std::exit(vorantel::log::open() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(log.string()), "planted\n");
}

int open_descriptors_of(const fs::path& file) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == file) ++count;
  }
  return count;
}

// A host that unloads a module and loads it again: the module's log file is closed at each
// unload, and the line the module writes while it is torn down still reaches the file.
TEST_F(LogProcessTest, UnloadReleasesTheFileAndKeepsTeardownLines) {
  const fs::path path = directory_ / "module.log";
  ScopedEnvironment environment;
  environment.set("VORANTEL_LOGFILE", path.string());
  environment.set("TZ", std::string("ABC-3"));
  EXPECT_EXIT(
      {
        for (int round = 0; round < 2; ++round) {
          void* module = ::dlopen(LOG_UNLOAD_MODULE, RTLD_NOW | RTLD_LOCAL);
          auto write = module ? reinterpret_cast<void (*)(const char*)>(::dlsym(module, "write_log_line")) : nullptr;
          if (write == nullptr) std::_Exit(10);
          write(round == 0 ? "first load" : "second load");
          if (open_descriptors_of(path) != 1) std::_Exit(11);
          ::dlclose(module);
          if (::dlopen(LOG_UNLOAD_MODULE, RTLD_NOW | RTLD_NOLOAD) != nullptr) std::_Exit(12);
          if (open_descriptors_of(path) != 0) std::_Exit(13);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string stamp = "[stamp ABC] INFO: ";
  const std::string content = read_file(path.string());
  EXPECT_EQ(with_stamps_masked(content),
            stamp + "first load\n" + stamp + "unload line\n" + stamp + "second load\n" + stamp + "unload line\n")
      << content;
}

TEST(LogTest, ConcurrentWritersKeepWholeLines) {
  // Repeated runs of the test append to the same file: each run counts only its own lines.
  static int run = 0;
  const std::string marker = "concurrent-" + std::to_string(::getpid()) + "r" + std::to_string(run++) + "-";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&marker, t] {
      for (int i = 0; i < 200; ++i) vorantel::log::info("%s%d-%d-%s", marker.c_str(), t, i, std::string(100, 'z').c_str());
    });
  }
  for (auto& thread : threads) thread.join();
  if (!vorantel::log::open()) GTEST_SKIP() << "log file " << vorantel::log::log_path() << " cannot be opened";

  // Every line whole, each written once: compared without their stamps, in any order.
  auto lines = lines_with(with_stamps_masked(read_file(vorantel::log::log_path())), marker);
  std::vector<std::string> expected;
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 200; ++i) {
      expected.push_back("INFO: " + marker + std::to_string(t) + "-" + std::to_string(i) + "-" + std::string(100, 'z'));
    }
  }
  for (auto& line : lines) {
    EXPECT_EQ(line.rfind("[stamp ", 0), 0u) << line;
    line.erase(0, line.find("] ") + 2);
  }
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

}  // namespace
