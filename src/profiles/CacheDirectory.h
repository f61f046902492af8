#pragma once

// The side-cache directory of the LUT readers, opened inside the user container so that nothing
// planted there (a symbolic link out of it) can make the plug-in read or write elsewhere.
//
// A cache directory is <container>/LUTs/<kind>/cache. The container is taken as its path says
// (users may keep it anywhere and link it in); the components below it are opened one by one
// relative to the one above, each made when missing and none followed when it is a symbolic
// link, and every file of the cache is named relative to the directory so opened, never followed
// either. What cannot be opened that way means no side cache: the LUT file is read without one.

#include <cstddef>
#include <string>

namespace vorantel::lut_xmp {

// The components of a cache directory that lie inside its container.
inline constexpr std::size_t cache_levels_in_container = 3;

class CacheDirectory {
 public:
  // Opens the directory, making what is missing of it; when it fails, refusal() says why.
  explicit CacheDirectory(const std::string& path);
  CacheDirectory(const CacheDirectory&) = delete;
  CacheDirectory& operator=(const CacheDirectory&) = delete;
  ~CacheDirectory();

  bool is_open() const { return fd_ >= 0; }
  const std::string& refusal() const { return refusal_; }
  int fd() const { return fd_; }

  // A file of the directory opened for reading, never through a symbolic link and without
  // blocking; -1 with errno set when it cannot be.
  int open_file(const std::string& name) const;
  // Writes a new file "<name>.XXXXXX" of mode 0600 that no one else created; its name goes to
  // temporary. False with the reason when it cannot be written (a temporary made is kept in
  // temporary for the caller to remove).
  bool write_temporary(const std::string& name, const void* data, std::size_t size, std::string& temporary,
                       std::string& reason) const;
  // Renames a file of the directory over another; false with errno set when it fails.
  bool rename(const std::string& from, const std::string& to) const;
  void remove(const std::string& name) const;

 private:
  int fd_ = -1;
  std::string refusal_;
};

}  // namespace vorantel::lut_xmp
