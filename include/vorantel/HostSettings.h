#pragma once

// What the host application that loaded the plug-in supports. Written once by the
// plug-in factory's load step, before any instance or render exists; only read afterwards.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorantel::ofx {

// Camera input streams are offered (camera entry of the stream list, camera selectors).
bool host_is_resolve();
void set_host_is_resolve(bool value);

// 1000 after load: false-colour legends are flipped vertically.
int host_render_mode();
void set_host_render_mode(int value);

// The stream input list adds its LUT-based entries.
bool extra_streams_enabled();
void set_extra_streams_enabled(bool value);

// Transfer-function set of the stream input list entries.
int stream_set();
void set_stream_set(int value);

// Length of the host name the load step compares against.
inline constexpr std::size_t host_name_length = 14;

// The host name lower-cased and cut to, or padded with NUL characters to, 14 characters.
std::string normalized_host_name(std::string_view host_name);

// Whether the host counts as the one whose camera support depends on its version.
bool is_versioned_camera_host(std::string_view host_name);

// The load step: stream set 0, render mode 1000, camera support from the host
// version for that host (left unchanged for any other), no extra streams.
void apply_host_load_settings(std::string_view host_name, int host_major_version);

}  // namespace vorantel::ofx
