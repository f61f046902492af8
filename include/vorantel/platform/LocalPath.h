#pragma once

#include <optional>
#include <string>

namespace vorantel::platform {

// Joins a profile's local LUT path (written by a tool outside the plug-in) to the storage
// directory it is relative to. The usual form begins with "/" and is appended as it is; a
// path without a leading separator gets one; an empty path names the directory itself.
// Paths with a ".." component, a drive prefix ("C:") or a leading double separator could
// leave the directory and give no result.
std::optional<std::string> join_local_path(const std::string& directory, const std::string& local_path);

}  // namespace vorantel::platform
