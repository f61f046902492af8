/*
 * Keeps process-wide host settings in plain file-scope variables behind getter and setter pairs,
 * and derives them from the host's name and major version at load. apply_host_load_settings resets
 * the stream set, the render mode and the extra-streams flag on every call. It changes the resolve
 * flag only for the versioned camera host.
 */
#include "vorantel/HostSettings.h"

namespace vorantel::ofx {

namespace {
// Plain variables: written by the load step before any reader exists.
bool host_is_resolve_value = true;
int host_render_mode_value = 0;
bool extra_streams_enabled_value = false;
int stream_set_value = 0;

// Compared with the lowered name cut or padded to host_name_length.
constexpr std::string_view versioned_camera_host = "davinciresolve";
static_assert(versioned_camera_host.size() == host_name_length);

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool host_is_resolve() { return host_is_resolve_value; }
void set_host_is_resolve(bool value) { host_is_resolve_value = value; }

int host_render_mode() { return host_render_mode_value; }
void set_host_render_mode(int value) { host_render_mode_value = value; }

bool extra_streams_enabled() { return extra_streams_enabled_value; }
void set_extra_streams_enabled(bool value) { extra_streams_enabled_value = value; }

int stream_set() { return stream_set_value; }
void set_stream_set(int value) { stream_set_value = value; }

// Always returns exactly host_name_length characters: longer names are cut and shorter ones are
// padded with NUL. So 'DaVinciResolveStudio' matches, but a name shorter than the constant never
// does.
std::string normalized_host_name(std::string_view host_name) {
  std::string name(host_name_length, '\0');
  for (std::size_t i = 0; i < host_name_length && i < host_name.size(); ++i) {
    name[i] = ascii_lower(host_name[i]);
  }
  return name;
}

bool is_versioned_camera_host(std::string_view host_name) {
  return normalized_host_name(host_name) == versioned_camera_host;
}

void apply_host_load_settings(std::string_view host_name, int host_major_version) {
  const bool versioned_host = is_versioned_camera_host(host_name);
  set_stream_set(0);
  set_host_render_mode(1000);
  if (versioned_host) {
    // Only major versions above 15 set the flag. Other hosts keep the earlier value, which starts
    // as true.
    set_host_is_resolve(host_major_version > 15);
  }
  set_extra_streams_enabled(false);
}

}  // namespace vorantel::ofx
