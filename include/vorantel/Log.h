#pragma once

#include <string>

// The process's log file: one line per call, time-stamped, flushed at once.
// Path: VORANTEL_LOGFILE, else $TEMP (else $TMPDIR, else /tmp) + "/VorantelPluginLog.txt",
// fixed when the library is loaded. Writing never fails towards the caller.
namespace vorantel::log {

void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void info_without_newline(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));
void warning(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Opens the file on first use; false when it cannot be opened (the line is dropped).
bool open();
// Closes the file; the next line opens it again.
void close();

int push_indent();
int pop_indent();
// Writes the current indentation to the open file.
void write_indent();

std::string log_path();

}  // namespace vorantel::log
