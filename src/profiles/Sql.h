#pragma once

// SQLite access shared by the profile storages: the schema description with its
// preserving synchronisation, the once-per-path registry and the way files are opened.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorantel::platform::sql {

struct Column {
  std::string name;
  std::string type;  // "INTEGER", "TEXT", "BLOB", "REAL"
  bool primary_key = false;
  bool autoincrement = false;
  std::optional<std::string> default_value;  // SQL literal
};

struct Table {
  std::string name;
  std::vector<Column> columns;
};

struct Index {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  bool unique = false;
};

struct Schema {
  std::vector<Index> indexes;
  std::vector<Table> tables;
};

// Double-quoted SQL identifier.
std::string quote(const std::string& identifier);

std::string create_table_sql(const Table& table, const std::string& name);
std::string create_index_sql(const Index& index);

// Brings the database to the schema and keeps every row: missing tables and indexes are
// created, missing columns with a default are added in place, and a table whose columns
// differ in any other way is rebuilt with the values of its common columns (a new NOT NULL
// column without default gets the zero value of its type). Runs in one transaction; throws
// on failure, leaving the database as it was.
void sync_schema(SQLite::Database& db, const Schema& schema);

// A read-only storage never creates a database file: opening a missing one throws this.
class DatabaseMissing : public std::runtime_error {
 public:
  explicit DatabaseMissing(const std::string& path);
};

// The database file in a container directory; empty when there is no container.
std::string database_path(const std::string& directory, const std::string& file_name);

// An empty path (no container) is always missing.
// Read-only: SQLITE_OPEN_READONLY on an existing file, which comes from outside: restricted and checked
// against the schema as OutsideDatabase.h says (DatabaseRefused names what is refused). Writable:
// read-write, created when absent.
// Something other than a regular file at the path (a FIFO, a device, a directory) is refused with
// SQLite's "unable to open database file" exception, never opened; so is one beside it that SQLite
// opens later (its journal, WAL or shared memory), through the VFS of RegularFilesVfs.h.
SQLite::Database open_database(const std::string& path, bool read_only, const Schema& schema);

// For a SQLite exception on the connection this thread opened last, after the VFS refused one of
// its files: "unable to open database file: <path> is not a regular file". SQLite's own text names
// no file, or only a consequence ("attempt to write a readonly database" when a read-only connection
// could not look at a journal, which it must then take for one to roll back). Else nullopt. Call it
// once per failure: it takes the refusal.
std::optional<std::string> refusal_text(const std::exception& error) noexcept;

// The text to log of a failure: refusal_text, else the exception's own.
inline std::string failure_text(const std::exception& error) { return refusal_text(error).value_or(error.what()); }

// Process-wide registry of once-flags by database path.
class OncePerPath {
 public:
  // Registers the path; runs the action when asked to and not yet done for that path.
  void visit(const std::string& path, bool run, const std::function<void()>& action);

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<std::once_flag>> flags_;
};

// Blobs: an empty vector is bound as a zero-length blob, never as NULL.
void bind_blob(SQLite::Statement& statement, int index, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> column_blob(const SQLite::Statement& statement, int index);

// Unsigned 64-bit values are stored as the signed integer with the same bits.
inline std::int64_t to_sql(std::uint64_t value) { return static_cast<std::int64_t>(value); }
inline std::uint64_t from_sql(std::int64_t value) { return static_cast<std::uint64_t>(value); }

}  // namespace vorantel::platform::sql
