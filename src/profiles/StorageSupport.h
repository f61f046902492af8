#pragma once

// What the profile storages share around their records and operations: reading optional JSON
// fields, and running one storage operation with its failures logged and turned into values.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <limits>
#include <expected>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "profiles/OutsideDatabase.h"
#include "profiles/Sql.h"
#include "vorantel/Error.h"
#include "vorantel/Log.h"

namespace vorantel::platform::storage {

// Reads a JSON value into a member, throwing the JSON library's exception on a mistyped value.
// An integer member takes any number its type can hold (a fraction is dropped); a number outside
// its range, or not finite, is a type error rather than a wrapped or undefined conversion.
template <class T>
void read_value(const nlohmann::json& value, const char* key, T& member) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    using limits = std::numeric_limits<T>;
    bool fits = true;
    if (value.is_number_unsigned()) {
      fits = std::cmp_less_equal(value.get<std::uint64_t>(), limits::max());
    } else if (value.is_number_integer()) {
      fits = std::in_range<T>(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
      // Both bounds are powers of two, exact as doubles; the fraction is dropped towards zero.
      const double number = value.get<double>();
      fits = number > static_cast<double>(limits::min()) - 1.0 && number < static_cast<double>(limits::max()) + 1.0;
    }
    if (!fits) {
      throw nlohmann::json::type_error::create(302, std::string("number out of range for '") + key + "'", &value);
    }
  }
  value.get_to(member);
}

// Reads the key, which must be present (the JSON library's out-of-range error names it otherwise).
template <class T>
void read_required(const nlohmann::json& j, const char* key, T& member) {
  read_value(j.at(key), key, member);
}

// Reads the key into the member when the object has it.
template <class T>
void read_optional(const nlohmann::json& j, const char* key, T& member) {
  if (j.is_object() && j.contains(key)) read_value(j.at(key), key, member);
}

// How an operation's std::exception is logged: with its text and the caller's place, as
// "unknown", or not at all. Other exceptions are always logged as "unknown".
enum class ExceptionLog { text_and_place, as_unknown, none };

struct Failure {
  std::string prefix;  // e.g. " **** ProfileStorage[film_profiles_1_3.db]"; the log line goes on " Error: ..."
  ExceptionLog exception_log = ExceptionLog::text_and_place;
  const char* missing_text = nullptr;  // set: a missing database answers 502 with this text, unlogged
  std::string database;  // set: SQLite's failures are told as "<database>: <reason>"
};

// The prefix of a film or print storage's log lines.
inline std::string storage_prefix(const std::string& file_name) { return " **** ProfileStorage[" + file_name + "]"; }

namespace detail {

template <class R>
R failed(int code, const std::string& text) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_same_v<R, Error>) {
    return Error(make_error_code(code), text);
  } else if constexpr (requires { typename R::error_type; }) {
    return std::unexpected(Error(make_error_code(code), text));
  } else {
    return R{};
  }
}

}  // namespace detail

// Runs `op` and returns its result. A failure answers Error 400 with the exception's text
// ("unknown" for anything else) as an Error or as the error of an expected (any other result type
// gets its empty value), after logging it as `failure` says.
template <class Op>
auto guarded(const Failure& failure, Op&& op, std::source_location where = std::source_location::current())
    -> decltype(op()) {
  using R = decltype(op());
  try {
    return op();
  } catch (const std::exception& e) {
    if (failure.missing_text != nullptr && dynamic_cast<const sql::DatabaseMissing*>(&e) != nullptr) {
      return detail::failed<R>(502, failure.missing_text);
    }
    // A file the VFS refused is named, even where other failures are logged as "unknown".
    const std::optional<std::string> refused = sql::refusal_text(e);
    const auto* const sqlite_error = dynamic_cast<const SQLite::Exception*>(&e);
    std::string named = refused ? *refused : std::string(e.what());
    if (!refused && sqlite_error != nullptr && !failure.database.empty()) {
      named = failure.database + ": " + sql::failure_reason(*sqlite_error);
    }
    const char* const text = named.c_str();
    if (failure.exception_log == ExceptionLog::text_and_place) {
      log::error(true, "%s Error: %s %s:%i", failure.prefix.c_str(), text, where.file_name(),
                 static_cast<int>(where.line()));
    } else if (failure.exception_log == ExceptionLog::as_unknown) {
      log::error(true, "%s Error: %s", failure.prefix.c_str(), refused ? text : "unknown");
    }
    return detail::failed<R>(400, text);
  } catch (...) {
    log::error(true, "%s Error: %s", failure.prefix.c_str(), "unknown");
    return detail::failed<R>(400, "unknown");
  }
}

// The rows of one listing that are left out, in the log: the first few with their reasons, then one line
// with how many more (a database of damaged rows would otherwise add a line for each at every listing).
inline constexpr int row_errors_logged = 5;

class RowErrors {
 public:
  explicit RowErrors(std::string prefix) : prefix_(std::move(prefix)) {}
  ~RowErrors() {
    if (count_ <= row_errors_logged) return;
    try {
      log::error(true, "%s Error: %d more rows left out of the listing", prefix_.c_str(), count_ - row_errors_logged);
    } catch (...) {
    }
  }
  RowErrors(const RowErrors&) = delete;
  RowErrors& operator=(const RowErrors&) = delete;

  void add(const char* row, const char* reason) {
    if (++count_ <= row_errors_logged) log::error(true, "%s Error: %s: %s", prefix_.c_str(), row, reason);
  }

 private:
  std::string prefix_;
  int count_ = 0;
};

// Brings the writable database at the path to the schema that `schema()` gives, logging a failure
// as "<prefix> sync schema error: ...".
template <class MakeSchema>
void sync_schema_logged(const char* prefix, const std::string& db_path, MakeSchema&& schema) {
  try {
    const sql::Schema& target = schema();
    SQLite::Database db = sql::open_database(db_path, false, target);
    sql::sync_schema(db, target);
  } catch (const std::exception& e) {
    log::error(true, "%s sync schema error: %s", prefix, sql::failure_text(e).c_str());
  } catch (...) {
    log::error(true, "%s sync schema error: %s", prefix, "unknown");
  }
}

inline constexpr const char* read_only_text = "Profile db is read only";

// A write: refused with 504 by a read-only storage, else run as guarded() does under the storage's lock.
template <class Mutex, class Op>
Error guarded_write(bool read_only, Mutex& mutex, const Failure& failure, Op&& op,
                    std::source_location where = std::source_location::current()) {
  if (read_only) return Error(make_error_code(504), read_only_text);
  std::unique_lock<Mutex> guard(mutex);
  return guarded(failure, std::forward<Op>(op), where);
}

}  // namespace vorantel::platform::storage
