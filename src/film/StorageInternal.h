#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "profiles/OutsideDatabase.h"
#include "profiles/Sql.h"
#include "profiles/StorageSupport.h"
#include "vorantel/Error.h"
#include "vorantel/platform/film/Profile.h"
#include "vorantel/platform/film/ProfileStorage.h"

namespace vorantel::platform::film::detail {

inline constexpr const char* not_found_text = "Film profile has not been found...";

const sql::Schema& schema();

// Decodes a row's data column: strict MessagePack, then the record's JSON reader.
Profile decode(const std::vector<std::uint8_t>& data);

bool test_mode();

inline Error ok() { return Error(make_error_code(0), std::string()); }
inline Error error(int code, const std::string& text) { return Error(make_error_code(code), text); }

// Reads log their failures with the text and name the database in SQLite's; a missing database
// answers `missing_text` unlogged, when given.
inline storage::Failure read_failure(const ProfileStorage& owner, const char* missing_text = nullptr) {
  return {storage::storage_prefix(owner.get_file_name()), storage::ExceptionLog::text_and_place, missing_text,
          owner.get_db_path()};
}

}  // namespace vorantel::platform::film::detail

namespace vorantel::platform::film {

template <class Op>
auto ProfileStorage::read(const char* kind, Op&& op) {
  SQLite::Database db = get_storage(false);
  sql::ReadBounds bounds(db, db_path_, kind);
  return bounds.run([&] { return op(db); });
}

}  // namespace vorantel::platform::film
