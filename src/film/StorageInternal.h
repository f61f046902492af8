#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "profiles/Sql.h"
#include "vorantel/Error.h"
#include "vorantel/platform/film/Profile.h"

namespace vorantel::platform::film::detail {

inline constexpr const char* not_found_text = "Film profile has not been found...";

const sql::Schema& schema();

// Decodes a row's data column: strict MessagePack, then the record's JSON reader.
Profile decode(const std::vector<std::uint8_t>& data);

bool test_mode();

inline Error ok() { return Error(make_error_code(0), std::string()); }
inline Error error(int code, const std::string& text) { return Error(make_error_code(code), text); }

}  // namespace vorantel::platform::film::detail
