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

// The bytes read on this thread (a plain counter: no destructor to keep the module loaded).
thread_local std::uint64_t bytes_read = 0;

// A file of this VFS: the unix VFS's own file lies right behind it, in the memory SQLite gives the
// open (aligned as SQLite aligns its allocations, to 8 bytes). Every method hands the call on to it;
// the reads are counted first.
struct CountingFile {
  sqlite3_file header;
};
static_assert(sizeof(CountingFile) % 8 == 0);

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<CountingFile*>(file) + 1); }
const sqlite3_io_methods& methods_of(sqlite3_file* file) { return *real_of(file)->pMethods; }

int close_file(sqlite3_file* file) { return methods_of(file).xClose(real_of(file)); }
int read_file(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  bytes_read += static_cast<std::uint64_t>(std::max(amount, 0));
  return methods_of(file).xRead(real_of(file), buffer, amount, offset);
}
int write_file(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  return methods_of(file).xWrite(real_of(file), buffer, amount, offset);
}
int truncate_file(sqlite3_file* file, sqlite3_int64 size) { return methods_of(file).xTruncate(real_of(file), size); }
int sync_file(sqlite3_file* file, int flags) { return methods_of(file).xSync(real_of(file), flags); }
int file_size(sqlite3_file* file, sqlite3_int64* size) { return methods_of(file).xFileSize(real_of(file), size); }
int lock_file(sqlite3_file* file, int level) { return methods_of(file).xLock(real_of(file), level); }
int unlock_file(sqlite3_file* file, int level) { return methods_of(file).xUnlock(real_of(file), level); }
int check_reserved_lock(sqlite3_file* file, int* out) { return methods_of(file).xCheckReservedLock(real_of(file), out); }
int file_control(sqlite3_file* file, int op, void* argument) { return methods_of(file).xFileControl(real_of(file), op, argument); }
int sector_size(sqlite3_file* file) { return methods_of(file).xSectorSize(real_of(file)); }
int device_characteristics(sqlite3_file* file) { return methods_of(file).xDeviceCharacteristics(real_of(file)); }
int shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return methods_of(file).xShmMap(real_of(file), region, size, extend, out);
}
int shm_lock(sqlite3_file* file, int offset, int count, int flags) { return methods_of(file).xShmLock(real_of(file), offset, count, flags); }
void shm_barrier(sqlite3_file* file) { methods_of(file).xShmBarrier(real_of(file)); }
int shm_unmap(sqlite3_file* file, int remove) { return methods_of(file).xShmUnmap(real_of(file), remove); }
// No memory mapping is handed out, so that every page comes through a counted read.
int fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}
int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) { return methods_of(file).xUnfetch(real_of(file), offset, page); }

// The methods for a unix file of each version (the unix VFS's files are of version 3).
const sqlite3_io_methods* counting_methods(int version) {
  static const sqlite3_io_methods methods[] = {
      {1, close_file, read_file, write_file, truncate_file, sync_file, file_size, lock_file, unlock_file, check_reserved_lock,
       file_control, sector_size, device_characteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {2, close_file, read_file, write_file, truncate_file, sync_file, file_size, lock_file, unlock_file, check_reserved_lock,
       file_control, sector_size, device_characteristics, shm_map, shm_lock, shm_barrier, shm_unmap, nullptr, nullptr},
      {3, close_file, read_file, write_file, truncate_file, sync_file, file_size, lock_file, unlock_file, check_reserved_lock,
       file_control, sector_size, device_characteristics, shm_map, shm_lock, shm_barrier, shm_unmap, fetch, unfetch},
  };
  return &methods[std::clamp(version, 1, 3) - 1];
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
    vfs_ = *base_;  // the unix VFS's functions and data; only the open and the file it makes differ
    vfs_.pNext = nullptr;
    vfs_.szOsFile = static_cast<int>(sizeof(CountingFile)) + base_->szOsFile;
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
    sqlite3_file* const real = real_of(file);
    real->pMethods = nullptr;
    const int status = base->xOpen(base, name, real, flags, out_flags);
    // SQLite closes a file whose methods are set, even after a failed open.
    if (real->pMethods != nullptr) file->pMethods = counting_methods(real->pMethods->iVersion);
    return status;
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

namespace vorantel::platform::sql {

std::uint64_t bytes_read_on_this_thread() { return bytes_read; }

}  // namespace vorantel::platform::sql
