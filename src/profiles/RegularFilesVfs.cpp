#include "profiles/RegularFilesVfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorantel::platform::sql {

namespace {

// The last refused path of this thread. A plain buffer: a thread_local with a destructor would keep
// the module loaded while the thread lives. Longer paths are cut (the note only names the file).
thread_local char refused_path[4096];

void note_refused(const std::string& path) {
  const std::size_t length = std::min(path.size(), sizeof(refused_path) - 1);
  path.copy(refused_path, length);
  refused_path[length] = '\0';
}

bool is_special_file(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// "<database>-wal" gives "<database>-shm", the name the unix VFS gives the shared memory.
std::string shared_memory_path(const std::string& wal_path) {
  constexpr std::string_view wal_suffix = "-wal";
  if (!wal_path.ends_with(wal_suffix)) return {};
  return wal_path.substr(0, wal_path.size() - wal_suffix.size()) + "-shm";
}

// The file of an open that exists and is not a regular file, else empty.
std::string special_file_of(const char* name, int flags) {
  if (name == nullptr) return {};
  if (is_special_file(name)) return name;
  if ((flags & SQLITE_OPEN_WAL) == 0) return {};
  std::string shared_memory = shared_memory_path(name);
  return is_special_file(shared_memory) ? shared_memory : std::string();
}

class RegularFilesVfs {
 public:
  static RegularFilesVfs& instance() {
    static RegularFilesVfs vfs;
    return vfs;
  }

  const char* name() const { return name_.c_str(); }

 private:
  RegularFilesVfs() : base_(sqlite3_vfs_find("unix")) {
    if (base_ == nullptr) throw std::runtime_error("SQLite has no unix VFS");
    // Another module with this code in the same process (a second plug-in bundle) registers its own.
    name_ = "vorantel-regular-files-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    vfs_ = *base_;  // the unix VFS's functions and data; only the open differs
    vfs_.pNext = nullptr;
    vfs_.zName = name_.c_str();
    vfs_.xOpen = &RegularFilesVfs::open;
    if (const int status = sqlite3_vfs_register(&vfs_, 0); status != SQLITE_OK) {
      throw std::runtime_error(std::string("SQLite VFS could not be registered: ") + sqlite3_errstr(status));
    }
  }
  ~RegularFilesVfs() { sqlite3_vfs_unregister(&vfs_); }
  RegularFilesVfs(const RegularFilesVfs&) = delete;
  RegularFilesVfs& operator=(const RegularFilesVfs&) = delete;

  // The check and the unix VFS's open are two steps: only someone replacing files in the user's own
  // container at that moment gets a special file past it.
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    file->pMethods = nullptr;  // what SQLite takes for a file that did not open
    try {
      if (const std::string refused = special_file_of(name, flags); !refused.empty()) {
        note_refused(refused);
        return SQLITE_CANTOPEN;
      }
    } catch (const std::bad_alloc&) {  // nothing may leave a callback of SQLite's
      return SQLITE_NOMEM;
    }
    sqlite3_vfs* const base = instance().base_;
    return base->xOpen(base, name, file, flags, out_flags);
  }

  sqlite3_vfs* base_;
  std::string name_;
  sqlite3_vfs vfs_{};
};

}  // namespace

const char* regular_files_vfs() { return RegularFilesVfs::instance().name(); }

std::string take_refused_file() {
  std::string path(refused_path);
  refused_path[0] = '\0';
  return path;
}

}  // namespace vorantel::platform::sql
