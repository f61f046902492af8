/*
 * Joins a storage directory and a relative path, and returns std::nullopt for any path that could
 * point outside that directory. A path is refused if it has a ".." component, starts with a drive
 * letter and colon, or starts with two separators. Either '/' or '\\' counts as a separator.
 */
#include "vorantel/platform/LocalPath.h"

#include <cctype>

namespace vorantel::platform {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_parent_component(const std::string& path) {
  std::size_t start = 0;
  // Using <= also checks the last component after the final separator; "a/.." finds "a" and then
  // "..", and returns true.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    // Only a component that is exactly ".." matches; "..." or "..a" do not.
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> join_local_path(const std::string& directory, const std::string& local_path) {
  // An empty path names the directory itself.
  if (local_path.empty()) return directory;
  if (has_parent_component(local_path)) return std::nullopt;
  if (local_path.size() >= 2 && std::isalpha(static_cast<unsigned char>(local_path[0])) && local_path[1] == ':') {
    return std::nullopt;
  }
  // A second leading separator is refused here, so at most one is left to strip below.
  if (local_path.size() >= 2 && is_separator(local_path[0]) && is_separator(local_path[1])) return std::nullopt;
  // Exactly one separator between the two halves.
  const bool directory_ends = !directory.empty() && is_separator(directory.back());
  // Directory "/d/" with "/x" gives "/d/x", and so does "/d" with "/x".
  if (is_separator(local_path[0])) return directory_ends ? directory + local_path.substr(1) : directory + local_path;
  // Directory "/d" with "x" gives "/d/x"; an empty directory gives "/x".
  return directory_ends ? directory + local_path : directory + "/" + local_path;
}

}  // namespace vorantel::platform
