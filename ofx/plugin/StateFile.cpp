/*
 * Turns a Writer's output into a state file in a folder, so that the file appears under its final
 * name only once its content is fully on disk. The seconds overload does the work: the content is
 * built in memory, then written to a hidden temporary created exclusively in the folder, closed,
 * and moved to the first free "<base>[_n].vtpreset" name without replacing anything. Every failing
 * step unlinks the temporary before returning its error. The object holds the final path and
 * unlinks it when it is destroyed or assigned over, and moving empties the source, so one path is
 * removed by only one object.
 */
#include "StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <utility>

#include "vorantel/platform/FileDescriptor.h"

namespace vorantel::ofx {

namespace {

// Names tried before giving up: "_1" .. "_999" after the plain one.
constexpr int max_suffix = 999;

// The message reads "<what> <path>: <strerror text>", for example "cannot use the folder /x/: No
// such file or directory".
Error failure(ErrorCode code, const char* what, const std::string& path, int error_number) {
  return Error(make_error_code(code), format_error_message("%s %s: %s", what, path.c_str(), std::strerror(error_number)));
}

// Sixteen zero-padded hex digits from a per-thread 64-bit generator seeded once from
// random_device; the buffer holds those 16 digits plus the terminator.
std::string random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

// Writes until every byte is out, retrying after EINTR and continuing after partial writes. A
// zero-byte write also counts as failure, and it may leave errno unset, which the caller maps to
// EIO.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Moves `from` to `to` inside the directory; fails with EEXIST when anything, a link included,
// already has the name. File systems without the no-replace rename take a hard link instead.
int move_without_replacing(int dir, const std::string& from, const std::string& to) {
  // The no-replace rename fails with EEXIST when the name is taken, and that error, like any other
  // except those listed next, goes back to the caller.
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These three errors mean the flag is not supported, so only they fall through to the link.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // linkat also fails with EEXIST on a taken name, so this path never replaces anything either.
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
  ::unlinkat(dir, from.c_str(), 0);
  // The result is 0 once the new name exists; the temporary's unlink above is not checked.
  return 0;
}

}  // namespace

expected<StateFile> StateFile::create(const std::string& directory, const std::string& stem, std::int64_t seconds,
                                      const Writer& write) {
  // Adds "/" unless the directory already ends with one or is empty; an empty directory stays
  // empty and is used as it is.
  const std::string folder = directory.empty() || directory.back() == '/' ? directory : directory + "/";
  // For example, stem "grade" at 42 seconds gives "grade_42".
  const std::string base = stem + "_" + std::to_string(seconds);
  // The name is checked before the Writer runs, so a rejected stem creates nothing.
  if (stem.find('/') != std::string::npos || stem.empty()) {
    return std::unexpected(Error(make_error_code(ErrorCode::operation_failed),
                                 format_error_message("the state file name %s is not valid", base.c_str())));
  }

  std::ostringstream content;
  // A failing Error from the Writer is returned as it is, before any file exists.
  if (Error error = write(content)) return std::unexpected(std::move(error));
  // Catches a stream left failed by the Writer even when the Writer itself reported success.
  if (!content) {
    return std::unexpected(
        Error(make_error_code(ErrorCode::operation_failed), format_error_message("the state file could not be made")));
  }

  // Every later openat, link, rename and unlink is relative to this one directory descriptor, so
  // they all act on the same folder.
  const platform::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(failure(ErrorCode::file_not_accessible, "cannot use the folder", folder, errno));

  // A hidden name of our own, created exclusively: nothing that was there is opened or followed.
  std::string temporary;
  int fd = -1;
  // Up to 16 random names are tried. Only EEXIST moves on to another name; any other error stops
  // the loop, and its errno is reported.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = "." + base + extension + "." + random_suffix();
    // O_EXCL together with O_NOFOLLOW fails on any existing name, a symbolic link included.
    fd = ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(failure(ErrorCode::file_not_accessible, "cannot create a state file in", folder, errno));

  int error_number = 0;
  errno = 0;
  // fchmod sets exactly 0600 whatever the umask. errno is cleared first so that a write failure
  // with no errno is reported as EIO.
  if (::fchmod(fd, 0600) != 0 || !write_all(fd, content.str())) error_number = errno != 0 ? errno : EIO;
  // A delayed write error shows up only here.
  if (::close(fd) != 0 && error_number == 0) error_number = errno;
  if (error_number != 0) {
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return std::unexpected(failure(ErrorCode::operation_failed, "cannot write the state file", folder + temporary, error_number));
  }

  // Tries the plain name, then "_1" to "_999": 1000 names, e.g. "grade_42.vtpreset", then
  // "grade_42_1.vtpreset".
  for (int n = 0; n <= max_suffix; ++n) {
    const std::string name = n == 0 ? base + extension : base + "_" + std::to_string(n) + extension;
    const int result = move_without_replacing(dir.get(), temporary, name);
    // The returned object owns the final path and removes it when it is destroyed.
    if (result == 0) return StateFile(folder + name);
    if (result != EEXIST) {
      ::unlinkat(dir.get(), temporary.c_str(), 0);
      return std::unexpected(failure(ErrorCode::operation_failed, "cannot name the state file", folder + name, result));
    }
  }
  ::unlinkat(dir.get(), temporary.c_str(), 0);
  // Reached only when all 1000 names are taken.
  return std::unexpected(failure(ErrorCode::operation_failed, "no free state file name for", folder + base, EEXIST));
}

// Whole seconds since the system clock's epoch, truncated by duration_cast.
expected<StateFile> StateFile::create(const std::string& directory, const std::string& stem, const Writer& write) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return create(directory, stem, std::chrono::duration_cast<std::chrono::seconds>(now).count(), write);
}

// The source is left with an empty path, so its destructor unlinks nothing.
StateFile::StateFile(StateFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

StateFile& StateFile::operator=(StateFile&& other) noexcept {
  if (this != &other) {
    // The file this object already owns is removed before it takes over the other's path.
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

StateFile::~StateFile() { remove(); }

void StateFile::remove() noexcept {
  // unlink removes a link itself, never what it points to.
  if (!path_.empty()) ::unlink(path_.c_str());
  // Clearing the path makes a second call do nothing; the unlink result is ignored.
  path_.clear();
}

}  // namespace vorantel::ofx
