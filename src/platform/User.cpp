/*
 * Finds the per-user data directory on POSIX and builds the container, LUT folder and LUT file
 * paths from it. user_local_directory tries VORANTEL_USER_LOCAL, then XDG_DATA_HOME, then HOME (or
 * the password database) followed by "/.local/share". The posix UserHolder appends
 * "/vorantel/<name>" and creates that directory under a process-wide mutex. The outer UserHolder
 * wraps the posix one, and User adds camera, film and print profile storages rooted in the
 * container. The absolute path getters return an empty string when the container directory is
 * empty.
 */
#include "vorantel/platform/User.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "vorantel/Log.h"
#include "vorantel/Utf8.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/camera/ProfileStorage.h"
#include "vorantel/platform/film/ProfileStorage.h"

namespace vorantel::platform {

namespace posix {

namespace {

// The user's home from the password database, for processes started without HOME (services,
// hosts launched with a cleared environment). Only an absolute directory other than the root
// counts: a container must never land in the filesystem root.
std::string home_from_password_database() {
  // sysconf returns -1 when it has no suggestion; 4096 bytes is then the starting size.
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int result = 0;
  // getpwuid_r answers ERANGE when the buffer is too small; the buffer doubles (4096, 8192, ...)
  // and retries stop once it reaches 1 MiB.
  while ((result = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (result != 0 || found == nullptr || found->pw_dir == nullptr) return std::string();
  const std::string home = found->pw_dir;
  // find_first_not_of('/') is npos for "/" or "//", which are refused like a relative or empty
  // directory.
  if (home.empty() || home.front() != '/' || home.find_first_not_of('/') == std::string::npos) return std::string();
  return home;
}

// A function-local static, created on first use, so every holder in the process serializes its
// directory creation on the same mutex.
std::mutex& creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string container_directory(const std::string& name) {
  const std::string base = user_local_directory();
  return base.empty() ? std::string() : base + "/vorantel/" + name;
}

}  // namespace

std::string user_local_directory() {
  // The first non-empty source wins; XDG_DATA_HOME and the override are used as they stand, with
  // no suffix.
  if (std::string base = utf8::getenv("VORANTEL_USER_LOCAL"); !base.empty()) return base;
  if (std::string data = utf8::getenv("XDG_DATA_HOME"); !data.empty()) return data;
  std::string home = utf8::getenv("HOME");
  if (home.empty()) home = home_from_password_database();
  // HOME=/home/a gives "/home/a/.local/share".
  return home.empty() ? std::string() : home + "/.local/share";
}

UserHolder::UserHolder(const std::string& name) : container_name(name), container_dir(container_directory(name)) {
  // With no base directory the holder keeps an empty container_dir and creates nothing; every path
  // built from it later comes back empty.
  if (container_dir.empty()) {
    log::error(true, "UserWin container storage %s could not be created: %s", name.c_str(),
               "no user home directory (HOME is unset and the password database has none)");
    return;
  }
  std::lock_guard<std::mutex> guard(creation_mutex());
  const Error result = create_directories(container_dir);
  // The first argument decides whether anything is logged; here it is the creation result
  // converted to bool.
  log::error(static_cast<bool>(result), "UserWin container storage %s could not be created: %s", container_dir.c_str(),
             result.message().c_str());
}

const std::string& UserHolder::get_container_name() const { return container_name; }
const std::string& UserHolder::get_container_dir() const { return container_dir; }

}  // namespace posix

UserHolder::UserHolder(const std::string& container_name, int mode)
    : mode(mode), impl(std::make_shared<impl::UserHolder>(container_name)) {}

const std::string& UserHolder::get_container_name() const { return impl->get_container_name(); }
const std::string& UserHolder::get_container_dir() const { return impl->get_container_dir(); }

User::User(const std::string& container_name, int mode) : UserHolder(container_name, mode) {
  const std::string& dir = get_container_dir();
  // Each storage is rooted in the container directory and takes its read-only switch from the bits
  // of mode.
  camera_storage = std::make_shared<camera::ProfileStorage>(dir, (mode & user_camera_read_only) != 0);
  film_storage = std::make_shared<film::ProfileStorage>(dir, (mode & user_film_read_only) != 0);
  print_storage = std::make_shared<print::ProfileStorage>(dir, (mode & user_film_read_only) != 0);
}

// The storages are released in this order in the body, which runs before the UserHolder base and
// its impl are destroyed.
User::~User() {
  camera_storage.reset();
  print_storage.reset();
  film_storage.reset();
}

// relative_path is appended as is, so it must start with '/', as every caller below does.
std::string User::in_container(const std::string& relative_path) const {
  const std::string& dir = get_container_dir();
  return dir.empty() ? std::string() : dir + relative_path;
}

std::string User::get_camera_lut_folder(bool relative) const {
  // A relative folder never depends on the container, so it is returned even when the container
  // directory is empty.
  return relative ? std::string("/LUTs/camera") : in_container("/LUTs/camera");
}
std::string User::get_camera_lut_cache_folder() const { return in_container("/LUTs/camera/cache"); }

std::string User::get_film_lut_folder(bool relative) const {
  return relative ? std::string("/LUTs/film") : in_container("/LUTs/film");
}
std::string User::get_film_lut_cache_folder() const { return in_container("/LUTs/film/cache"); }

std::string User::get_print_lut_folder(bool relative) const {
  return relative ? std::string("/LUTs/print") : in_container("/LUTs/print");
}
std::string User::get_print_lut_cache_folder() const { return in_container("/LUTs/print/cache"); }

namespace {

std::string lut_path(const std::string& folder, const std::string& id, const char* extension) {
  // The file name is the decimal profile_hash of the id followed by the extension; an empty folder
  // yields an empty path.
  return folder.empty() ? std::string() : folder + "/" + std::to_string(profile_hash(id)) + extension;
}

}  // namespace

std::string User::get_camera_lut_path(const std::string& id, bool relative) const {
  return lut_path(get_camera_lut_folder(relative), id, ".clut");
}
std::string User::get_film_lut_path(const std::string& id, bool relative) const {
  return lut_path(get_film_lut_folder(relative), id, ".mlut");
}
std::string User::get_print_lut_path(const std::string& id, bool relative) const {
  return lut_path(get_print_lut_folder(relative), id, ".mlut");
}

}  // namespace vorantel::platform
