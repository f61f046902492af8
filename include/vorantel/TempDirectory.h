#pragma once

// Directory of the state file handed to the LUT generator.

#include <string>

namespace vorantel {

// The first of `temp`, `tmpdir` that is set and not empty, else "/tmp", followed by one "/".
std::string temp_directory_from(const char* temp, const char* tmpdir);

// temp_directory_from(TEMP, TMPDIR), taken once when the library is loaded.
const std::string& temp_directory();

}  // namespace vorantel
