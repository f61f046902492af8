#include "vorantel/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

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

struct LogState {
  std::mutex mutex;
  const std::string path = choose_path();
  std::FILE* file = nullptr;
  int level = 0;
};

// Never destroyed: objects torn down at exit may still write their last lines.
LogState& state() {
  static LogState* instance = new LogState;
  return *instance;
}

// The path is fixed when the library is loaded; later changes of the environment do not move the log.
[[maybe_unused]] const bool path_chosen_at_load = (state(), true);

bool open_locked(LogState& log) {
  if (log.file == nullptr) log.file = platform::fopen(log.path, "a+");
  return log.file != nullptr;
}

void append_vformat(std::string& line, const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return;
  const std::size_t start = line.size();
  line.resize(start + static_cast<std::size_t>(length) + 1);
  std::vsnprintf(line.data() + start, static_cast<std::size_t>(length) + 1, format, args);
  line.resize(start + static_cast<std::size_t>(length));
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
  return open_locked(log);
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

std::string log_path() { return state().path; }

}  // namespace vorantel::log
