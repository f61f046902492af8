#pragma once

// The user container: the per-user folder holding the profile databases and the profiles'
// LUT files, with the storages that read them. Made once per process by the plug-in factory.
// Directory: <base>/vorantel/<container name>, where base is VORANTEL_USER_LOCAL when set and
// non-empty, else $XDG_DATA_HOME, else $HOME/.local/share (the home from the password database
// when HOME is unset). Without any of them there is no container: its directory is empty, which
// is logged, the storages find no database and the absolute folders and paths are empty.

#include <memory>
#include <string>

namespace vorantel::platform {

namespace film {
class ProfileStorage;
}
namespace print {
class ProfileStorage;
}
namespace camera {
class ProfileStorage;
}

namespace posix {

// The user-local base directory; empty when none can be found.
std::string user_local_directory();

// Works out the container directory and creates it.
class UserHolder {
 public:
  explicit UserHolder(const std::string& container_name);
  virtual const std::string& get_container_name() const;
  virtual const std::string& get_container_dir() const;

 protected:
  // Destroyed through the shared pointer that owns the derived object.
  ~UserHolder() = default;

 private:
  std::string container_name;
  std::string container_dir;
};

}  // namespace posix

namespace impl {

class UserHolder : public posix::UserHolder {
 public:
  using posix::UserHolder::UserHolder;
};

}  // namespace impl

// Open-mode bits.
inline constexpr int user_film_read_only = 4;    // film and print storages are read-only
inline constexpr int user_camera_read_only = 8;  // camera storage is read-only

class UserHolder : public std::enable_shared_from_this<UserHolder> {
 public:
  UserHolder(const std::string& container_name, int mode);
  UserHolder(const UserHolder&) = delete;
  UserHolder& operator=(const UserHolder&) = delete;

  virtual const std::string& get_container_name() const;
  virtual const std::string& get_container_dir() const;
  virtual ~UserHolder() = default;

  int get_mode() const { return mode; }

 private:
  int mode;
  std::shared_ptr<impl::UserHolder> impl;
};

class User : public UserHolder {
 public:
  // Never throws for a directory that cannot be created: that is logged and the storages
  // are made all the same.
  User(const std::string& container_name, int mode);
  ~User() override;

  std::shared_ptr<camera::ProfileStorage> get_camera_profile_storage() const { return camera_storage; }
  std::shared_ptr<film::ProfileStorage> get_film_profile_storage() const { return film_storage; }
  std::shared_ptr<print::ProfileStorage> get_print_profile_storage() const { return print_storage; }

  // "/LUTs/<kind>" after the container directory (empty without a container), or alone when relative.
  virtual std::string get_camera_lut_folder(bool relative) const;
  virtual std::string get_camera_lut_cache_folder() const;
  virtual std::string get_film_lut_folder(bool relative) const;
  virtual std::string get_film_lut_cache_folder() const;
  virtual std::string get_print_lut_folder(bool relative) const;
  virtual std::string get_print_lut_cache_folder() const;

  // The LUT folder + "/" + decimal FNV-1a hash of the id + ".clut" (camera) or ".mlut".
  std::string get_camera_lut_path(const std::string& id, bool relative) const;
  std::string get_film_lut_path(const std::string& id, bool relative) const;
  std::string get_print_lut_path(const std::string& id, bool relative) const;

 private:
  // The container directory followed by the path, or empty when there is no container.
  std::string in_container(const std::string& relative_path) const;

  std::shared_ptr<film::ProfileStorage> film_storage;
  std::shared_ptr<print::ProfileStorage> print_storage;
  std::shared_ptr<camera::ProfileStorage> camera_storage;
};

}  // namespace vorantel::platform
