#include "vorantel/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>

#include "vorantel/Utf8.h"
#include "vorantel/Utils.h"

namespace vorantel::log {

namespace {

constexpr const char* log_file_name = "/VorantelPluginLog.txt";

std::string choose_path() {
  if (auto path = utf8::getenv("VORANTEL_LOGFILE"); !path.empty()) return path;
  for (const char* variable : {"TEMP", "TMPDIR"}) {
    if (auto directory = utf8::getenv(variable); !directory.empty()) return directory + log_file_name;
  }
  return std::string("/tmp") + log_file_name;
}

// Plain data that needs no destruction: a line written while the module's other objects are torn
// down, even after the release below, still finds the path and the lock.
struct LogState {
  std::mutex mutex;
  char path[PATH_MAX] = {};  // a longer path cannot be opened anyway; empty drops every line
  bool path_chosen = false;
  std::FILE* file = nullptr;
  int level = 0;
  bool released = false;  // the module is unloading: each line opens, writes and closes the file
};
static_assert(std::is_trivially_destructible_v<LogState>);

constinit LogState log_state;

void choose_path_locked(LogState& log) {
  if (log.path_chosen) return;
  log.path_chosen = true;
  const std::string path = choose_path();
  if (path.size() < sizeof log.path) path.copy(log.path, path.size());
}

LogState& state() { return log_state; }

// Chooses the path when the library is loaded (later changes of the environment do not move the
// log) and, when the module is unloaded or the process ends, closes the file. A line written by
// another file's static initialisation may come first: it then chooses the path itself.
struct LoadedModule {
  LoadedModule() {
    std::lock_guard lock(log_state.mutex);
    choose_path_locked(log_state);
  }
  ~LoadedModule() {
    std::lock_guard lock(log_state.mutex);
    if (log_state.file != nullptr) std::fclose(log_state.file);
    log_state.file = nullptr;
    log_state.released = true;
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
};

const LoadedModule loaded_module;

// Opens the log for appending. The default path lies in the shared temporary folder, where anyone may
// have put something at that name first: a symlink is not followed, anything but a plain file (a FIFO
// would block the host) is refused, and so is a file of another user, who could read what is logged.
// A new file is its owner's alone (0600).
std::FILE* open_log_file(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat status {};
  const bool own_plain_file = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
  std::FILE* file = own_plain_file ? ::fdopen(fd, "a") : nullptr;
  if (file == nullptr) ::close(fd);
  return file;
}

// Opens the file unless it is open. After the release the file is opened for one line only and
// the caller closes it with `done_locked`.
bool open_locked(LogState& log) {
  choose_path_locked(log);
  if (log.file == nullptr && log.path[0] != '\0') log.file = open_log_file(log.path);
  return log.file != nullptr;
}

void done_locked(LogState& log) {
  if (log.released && log.file != nullptr) {
    std::fclose(log.file);
    log.file = nullptr;
  }
}

// The longest message a line carries: its text comes partly from outside (ids, paths, a database's or a
// decoder's reasons), and a line of it must not grow the log by megabytes. Longer text is cut at a
// character boundary, with a marker saying how much was left out.
constexpr std::size_t max_message_bytes = 4096;

void append_vformat(std::string& line, const char* format, va_list args) {
  char text[max_message_bytes + 2];  // one byte past the bound, to see whether a character goes on there
  const int length = std::vsnprintf(text, sizeof text, format, args);
  if (length <= 0) return;
  const auto whole = static_cast<std::size_t>(length);
  if (whole <= max_message_bytes) {
    line.append(text, whole);
    return;
  }
  std::size_t kept = max_message_bytes;
  while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;  // not inside a character
  line.append(text, kept);
  line += " [... " + std::to_string(whole - kept) + " more bytes cut]";
}

// Builds the whole line first and writes it with one call under the lock, so lines of
// concurrent writers never interleave.
void write_line(const char* level_word, bool newline, const char* format, va_list args) {
  auto& log = state();
  std::lock_guard lock(log.mutex);
  if (!open_locked(log)) return;
  std::string line;
  for (int i = 0; i < log.level; ++i) line += "    ";
  line += "[";
  line += platform::format_time(platform::time_now());
  line += "] ";
  line += level_word;
  append_vformat(line, format, args);
  if (newline) line += "\n";
  std::fwrite(line.data(), 1, line.size(), log.file);
  std::fflush(log.file);
  done_locked(log);
}

}  // namespace

void info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line("INFO: ", true, format, args);
  va_end(args);
}

void info_without_newline(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line("INFO: ", false, format, args);
  va_end(args);
}

void error(bool condition, const char* format, ...) {
  if (!condition) return;
  va_list args;
  va_start(args, format);
  write_line("ERROR : ", true, format, args);
  va_end(args);
}

void warning(bool condition, const char* format, ...) {
  if (!condition) return;
  va_list args;
  va_start(args, format);
  write_line("WARNING: ", true, format, args);
  va_end(args);
}

bool open() {
  auto& log = state();
  std::lock_guard lock(log.mutex);
  const bool opened = open_locked(log);
  done_locked(log);
  return opened;
}

void close() {
  auto& log = state();
  std::lock_guard lock(log.mutex);
  if (log.file != nullptr) {
    std::fclose(log.file);
    log.file = nullptr;
  }
}

int push_indent() {
  auto& log = state();
  std::lock_guard lock(log.mutex);
  return ++log.level;
}

int pop_indent() {
  auto& log = state();
  std::lock_guard lock(log.mutex);
  return --log.level;
}

void write_indent() {
  auto& log = state();
  std::lock_guard lock(log.mutex);
  if (log.file == nullptr) return;
  for (int i = 0; i < log.level; ++i) std::fputs("    ", log.file);
}

std::string log_path() {
  auto& log = state();
  std::lock_guard lock(log.mutex);
  choose_path_locked(log);
  return log.path;
}

}  // namespace vorantel::log
