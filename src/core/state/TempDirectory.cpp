/*
 * Picks the temporary directory from TEMP, then TMPDIR, then /tmp, always with a trailing slash,
 * and fixes it once when the library loads.
 */
#include "vorantel/TempDirectory.h"

#include <cstdlib>

namespace vorantel {

// Null and empty variables both count as unset. The slash is appended even when the value already
// ends in one.
std::string temp_directory_from(const char* temp, const char* tmpdir) {
  std::string directory;
  if (temp != nullptr && *temp != '\0') {
    directory = temp;
  } else if (tmpdir != nullptr && *tmpdir != '\0') {
    directory = tmpdir;
  } else {
    directory = "/tmp";
  }
  return directory + '/';
}

namespace {
const std::string load_time_temp_directory =
    temp_directory_from(std::getenv("TEMP"), std::getenv("TMPDIR"));
}  // namespace

const std::string& temp_directory() { return load_time_temp_directory; }

}  // namespace vorantel
