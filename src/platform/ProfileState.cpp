// The state file's content: the State with its profile references resolved against the user's
// profile storages. It lives with the storages so that the core library keeps away from them.

#include <ostream>

#include "vorantel/State.h"
#include "vorantel/StateJson.h"
#include "vorantel/platform/User.h"
#include "vorantel/platform/camera/ProfileStorage.h"
#include "vorantel/platform/film/ProfileStorage.h"
#include "vorantel/platform/print/ProfileStorage.h"

namespace vorantel {

namespace {

Error success() { return Error(make_error_code(ErrorCode::ok), ""); }

// Marks the reference present when the storage knows its id, and registers the found profile's
// id, path and folders; an unknown id (or no storage) leaves it absent.
void resolve(State::CLutFile& reference, platform::film::ProfileStorage* storage, const std::string& cache_dir,
             const std::string& container_dir) {
  reference.is_exist = false;
  if (storage == nullptr) return;
  const auto profile = storage->get_profile_by_id(reference.get_id(), -1);
  if (!profile) return;
  reference.is_exist = true;
  reference.set_cache_dir(cache_dir);
  reference.set_storage_dir(container_dir);
  reference.set_profile(*profile);
}

}  // namespace

Error State::write_profile_state(std::ostream& out, const std::shared_ptr<platform::User>& user) const {
  if (!user) return Error(make_error_code(ErrorCode::operation_failed), "user container error");
  State copy = *this;
  const std::string& container_dir = user->get_container_dir();

  resolve(copy.film.profile, user->get_film_profile_storage().get(), user->get_film_lut_cache_folder(),
          container_dir);
  State::CLutFile& media = copy.print_options.print_media.profile;
  if (media.is_exist) {
    resolve(media, user->get_print_profile_storage().get(), user->get_print_lut_cache_folder(), container_dir);
  }

  if (copy.input.space.type == VRTL_Camera) {
    State::CLutFile& camera = copy.input.camera.profile;
    camera.set_cache_dir(user->get_camera_lut_cache_folder());
    camera.set_storage_dir(container_dir);
    const auto storage = user->get_camera_profile_storage();
    if (!storage) return Error(make_error_code(ErrorCode::not_found), "Camera profile storage is missing");
    const auto profile = storage->get_profile_by_id(camera.get_id(), -1);
    if (!profile) return profile.error();
    camera.set_profile(*profile);
  }

  write_state_json(out, copy);
  out.flush();
  if (!out) return Error(make_error_code(ErrorCode::operation_failed), "The state file could not be written");
  return success();
}

}  // namespace vorantel
