/*
 * Helpers for the profile tests. TempDir makes a folder under the system temp directory, unique to
 * this process and instance, and deletes it with its contents on destruction. ScopedEnv sets or
 * unsets an environment variable for a scope and puts back its earlier state. LogCapture notes the
 * log file's size when built, so text() returns only what was written after that. The free
 * functions create a placeholder file, build a filled-in film profile, and read one integer from a
 * query.
 */
#pragma once

// Small helpers of the profile tests: temporary folders, environment variables, the log.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "vorantel/Log.h"
#include "vorantel/platform/film/Profile.h"

namespace profiles_test {

// A fresh folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    // The process id and a per-process counter keep names apart, e.g. vorantel_profiles_<pid>_0,
    // then _1 for the next instance.
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vorantel_profiles_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Clears a leftover folder of the same name, which an earlier process with the same pid may
    // have left.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string str() const { return path_.string(); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets) a variable for a scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Saves the earlier value first so the destructor can restore it; if the variable was unset,
    // old_ stays empty and the destructor unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Text the log received after construction.
class LogCapture {
 public:
  LogCapture() : start_(size()) {}
  std::string text() const {
    std::ifstream in(vorantel::log::log_path(), std::ios::binary);
    if (!in) return {};
    in.seekg(static_cast<std::streamoff>(start_));
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  static std::uintmax_t size() {
    std::error_code error;
    // A log that does not exist yet counts as size 0, so text() later returns the whole file.
    const auto n = std::filesystem::file_size(vorantel::log::log_path(), error);
    return error ? 0 : n;
  }
  std::uintmax_t start_;
};

inline void touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Creates the parent folders first, then writes the three bytes "lut".
  std::ofstream(path) << "lut";
}

inline vorantel::platform::film::Profile film_profile(const std::string& id, int revision, bool published = true) {
  vorantel::platform::film::Profile p;
  p.id = id;
  p.revision = revision;
  p.caption = "Caption " + id;
  p.author = "author";
  p.maintainer = "maintainer";
  p.url = "https://example.invalid/" + id;
  p.datetime = 1700000000;
  p.is_published = published;
  p.local_path = "/LUTs/film/" + id + ".mlut";
  p.expand_mode = 2;
  return p;
}

inline long long count_rows(const std::string& db_path, const std::string& sql) {
  SQLite::Database db(db_path, SQLite::OPEN_READONLY);
  SQLite::Statement query(db, sql);
  // Reads the first column of the first row, so the query must return at least one row.
  query.executeStep();
  return query.getColumn(0).getInt64();
}

}  // namespace profiles_test
