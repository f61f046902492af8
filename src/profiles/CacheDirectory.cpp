/*
 * Opens a cache directory as a chain of directory descriptors and does all later file work
 * relative to the last one. The constructor keeps the last cache_levels_in_container components of
 * the path and opens everything above them by path, following links and making the container when
 * missing. It then opens each kept component with openat relative to the previous descriptor,
 * refusing links and making missing levels, and finally checks read, write and search access. Any
 * failure leaves fd_ at -1 with the reason in refusal_. open_file, write_temporary, rename and
 * remove all name files relative to fd_, so a file can be written under a unique name and then
 * moved over its final one.
 */
#include "profiles/CacheDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "vorantel/Error.h"
#include "vorantel/Utf8.h"

namespace vorantel::lut_xmp {

namespace {

// Message text for an errno value.
std::string system_text(int code) { return std::system_category().message(code); }

// Appends piece by piece (g++ 12 warns falsely on chains of string "+").
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

// Returns the non-empty pieces between slashes: "/a//b/" gives a and b.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The path without its last levels components.
std::string above(const std::string& path, std::size_t levels) {
  // Example "/h/C/LUTs/k/cache" with 3 levels gives "/h/C". Trailing slashes are passed over
  // first, a path with no slash left gives ".", and a path just under the root keeps the "/".
  std::size_t end = path.size();
  for (std::size_t level = 0; level < levels; ++level) {
    while (end > 1 && path[end - 1] == '/') --end;
    const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
    if (slash == std::string::npos) return std::string(".");
    end = slash == 0 ? 1 : slash;
  }
  return end == 0 ? std::string(".") : path.substr(0, end);
}

// Opens (and makes, when missing) the directory name of parent, not following a link; -1 and the
// reason otherwise.
int open_component(int parent, const std::string& name, std::string& reason) {
  // O_NOFOLLOW makes a link at name fail to open instead of being followed; O_DIRECTORY refuses
  // any file that is not a directory.
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    // EEXIST is tolerated because the directory may have been made between the two calls; the
    // reopen below decides.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
      reason = joined({name, " could not be created: ", system_text(errno)});
      return -1;
    }
    fd = ::openat(parent, name.c_str(), flags);
  }
  if (fd >= 0) return fd;
  // errno is saved before fstatat, which may change it.
  const int error = errno;
  struct stat info {};
  // The stat without following links tells a symbolic link apart from other failures, for the
  // message.
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    reason = joined({name, " is a symbolic link"});
  } else if (error == ENOTDIR || error == ELOOP) {
    reason = joined({name, " is not a directory"});
  } else {
    reason = joined({name, " could not be opened: ", system_text(error)});
  }
  return -1;
}

// Six characters drawn from 62 letters; sizeof counts the string's NUL, hence the -1. The
// generator is seeded once per thread.
std::string random_suffix() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string suffix(6, ' ');
  for (char& c : suffix) c = letters[generator() % (sizeof(letters) - 1)];
  return suffix;
}

}  // namespace

CacheDirectory::CacheDirectory(const std::string& path) {
  std::vector<std::string> inside = components(path);
  // Only the last levels lie inside the container. A shorter path keeps all of its components, and
  // the container becomes whatever is above them.
  if (inside.size() > cache_levels_in_container) inside.erase(inside.begin(), inside.end() - cache_levels_in_container);
  for (const std::string& name : inside) {
    // "." would stay at the same level and ".." would climb out of the walked chain, so either
    // refuses the path.
    if (name == "." || name == "..") {
      refusal_ = joined({"it names \"", name, "\" inside its container"});
      return;
    }
  }
  // The container: everything above, followed as it stands, and made when missing.
  const std::string container = above(path, inside.size());
  fd_ = ::open(container.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0 && errno == ENOENT) {
    if (const Error made = platform::create_directories(container)) {
      refusal_ = joined({container, " could not be created: ", made.message()});
      return;
    }
    fd_ = ::open(container.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd_ < 0) {
    refusal_ = joined({container, " could not be opened: ", system_text(errno)});
    return;
  }
  // Each step closes the descriptor above once the next one is opened or has failed, so at most
  // one descriptor stays open. A failure leaves fd_ at -1 with refusal_ set by open_component.
  for (const std::string& name : inside) {
    const int next = open_component(fd_, name, refusal_);
    ::close(fd_);
    fd_ = next;
    if (fd_ < 0) return;
  }
  // faccessat checks read, write and search access on the final directory itself.
  if (::faccessat(fd_, ".", R_OK | W_OK | X_OK, 0) != 0) {
    refusal_ = "it is not writable";
    ::close(fd_);
    fd_ = -1;
  }
}

CacheDirectory::~CacheDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

int CacheDirectory::open_file(const std::string& name) const {
  // O_NONBLOCK keeps an open of a FIFO from waiting for a writer.
  return ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool CacheDirectory::write_temporary(const std::string& name, const void* data, std::size_t size,
                                     std::string& temporary, std::string& reason) const {
  int fd = -1;
  // Up to 100 random names are tried. Only EEXIST moves on to another name; any other error stops
  // at once, and its errno becomes the reason.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    const std::string candidate = joined({name, ".", random_suffix()});
    fd = ::openat(fd_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      temporary = candidate;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    reason = system_text(errno);
    return false;
  }
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    // Interrupted writes are retried, and partial writes continue from done.
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is reported as EIO so the loop cannot spin.
    if (n <= 0) {
      reason = system_text(n < 0 ? errno : EIO);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // A failing close also counts as a failed write.
  if (::close(fd) != 0) {
    reason = system_text(errno);
    return false;
  }
  return true;
}

bool CacheDirectory::rename(const std::string& from, const std::string& to) const {
  // Both names are relative to fd_, so the file stays in this directory; renameat replaces an
  // existing to.
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

// Failures are ignored.
void CacheDirectory::remove(const std::string& name) const { ::unlinkat(fd_, name.c_str(), 0); }

}  // namespace vorantel::lut_xmp
