#include "vorantel/platform/User.h"

#include <mutex>

#include "vorantel/Log.h"
#include "vorantel/Utf8.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/camera/ProfileStorage.h"
#include "vorantel/platform/film/ProfileStorage.h"

namespace vorantel::platform {

namespace posix {

std::string user_local_directory() {
  if (std::string base = utf8::getenv("VORANTEL_USER_LOCAL"); !base.empty()) return base;
  if (std::string data = utf8::getenv("XDG_DATA_HOME"); !data.empty()) return data;
  if (std::string home = utf8::getenv("HOME"); !home.empty()) return home + "/.local/share";
  return std::string();
}

namespace {

std::mutex& creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

UserHolder::UserHolder(const std::string& name)
    : container_name(name), container_dir(user_local_directory() + "/vorantel/" + name) {
  std::lock_guard<std::mutex> guard(creation_mutex());
  const Error result = create_directories(container_dir);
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
  camera_storage = std::make_shared<camera::ProfileStorage>(dir, (mode & user_camera_read_only) != 0);
  film_storage = std::make_shared<film::ProfileStorage>(dir, (mode & user_film_read_only) != 0);
  print_storage = std::make_shared<print::ProfileStorage>(dir, (mode & user_film_read_only) != 0);
}

User::~User() {
  camera_storage.reset();
  print_storage.reset();
  film_storage.reset();
}

std::string User::get_camera_lut_folder(bool relative) const {
  return (relative ? std::string() : get_container_dir()) + "/LUTs/camera";
}
std::string User::get_camera_lut_cache_folder() const { return get_container_dir() + "/LUTs/camera/cache"; }

std::string User::get_film_lut_folder(bool relative) const {
  return (relative ? std::string() : get_container_dir()) + "/LUTs/film";
}
std::string User::get_film_lut_cache_folder() const { return get_container_dir() + "/LUTs/film/cache"; }

std::string User::get_print_lut_folder(bool relative) const {
  return (relative ? std::string() : get_container_dir()) + "/LUTs/print";
}
std::string User::get_print_lut_cache_folder() const { return get_container_dir() + "/LUTs/print/cache"; }

std::string User::get_camera_lut_path(const std::string& id, bool relative) const {
  return get_camera_lut_folder(relative) + "/" + std::to_string(profile_hash(id)) + ".clut";
}
std::string User::get_film_lut_path(const std::string& id, bool relative) const {
  return get_film_lut_folder(relative) + "/" + std::to_string(profile_hash(id)) + ".mlut";
}
std::string User::get_print_lut_path(const std::string& id, bool relative) const {
  return get_print_lut_folder(relative) + "/" + std::to_string(profile_hash(id)) + ".mlut";
}

}  // namespace vorantel::platform
