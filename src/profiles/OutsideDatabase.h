#pragma once

// A profile database the plug-in reads comes from outside: whatever SQL its schema holds would run in
// the host (a view with an endless tail, a generated column of gigabytes, megabytes of schema parsed at
// every open). It is opened as SQLite's advice for untrusted database files says and accepted only when
// it holds what the storages write: the storage's plain tables and plain indexes on them, and SQLite's
// own tables in their own form (sqlite_sequence, and the statistics sqlite_stat1 and sqlite_stat4 that
// ANALYZE and PRAGMA optimize write), all of it on the file's first page. Every statement on it has a
// bounded number of steps, every read of it (all its statements together) bounded steps and bytes
// read (ReadBounds), and each waits a bounded time for a writer.
// Writable connections belong to the tools and tests that build databases; apart from the bounds of a
// read, which a writer's own check of its listing takes too, none of this applies there.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "profiles/MessagePack.h"
#include "profiles/RecordBounds.h"

namespace vorantel::platform::sql {

struct Schema;

// A database refused before any of its rows were read: "<path>: <reason>".
class DatabaseRefused : public std::runtime_error {
 public:
  DatabaseRefused(const std::string& path, const std::string& reason);
  // Why, without the path.
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// Virtual-machine steps one statement may take, and one read's statements all together (a listing, a
// lookup). The film listing's sort takes 28 steps a profile, the whole listing 59: 2.95 million at the
// row bound of 50,000 (the camera listing 1.9 million); a lookup takes a few dozen through its index.
inline constexpr int statement_step_limit = 10'000'000;

// How long a statement waits for a writer's lock before it fails. A writer locks readers out only
// while it writes its pages: a profile's commit, or a schema rebuild of a catalogue of 10,000 profiles
// (20 MB), well within it (README). A lock held longer belongs to a writer that is not committing, and
// the operation fails named rather than hold up a render.
inline constexpr int reader_wait_ms = 2000;

// The longest string or blob a connection takes: a little above the record bound, so that a record
// just past it still reaches the decoder's named refusal while a longer one never enters memory.
inline constexpr int value_length_limit = static_cast<int>(storage::record_data_max_bytes) + (64 << 10);

// The record data one listing reads, whatever the number of its rows: a real catalogue of 10,000
// profiles holds a few megabytes.
inline constexpr std::size_t listing_data_limit = 64 << 20;

// The characters of a text column a listing reads (an id), a bound the writers keep too. Each is
// measured with length() in the statement that reads it, and a longer one is never read out.
using storage::listed_text_max_chars;

// The rows one listing takes: real catalogues hold tens of thousands of profiles at most. Past it the
// listing stops, saying so in the log.
inline constexpr std::size_t listing_row_limit = 50'000;

// The bytes one read reads through all its statements (a listing, a lookup), whatever the page size:
// each page it takes from SQLite's cache counts whole, and what it reads from the file counts as read
// (a page missing from the cache, and the overflow pages of a large value, which SQLite reads straight
// from the file). A listing scans its table a few times: a clean listing of 50,000 profiles (a 24 MB
// file) reads 62 MB at 4 KiB pages and 59 MB at 64 KiB pages; a lookup reads a few pages through its
// index, or its table once without one.
inline constexpr std::uint64_t read_byte_limit = std::uint64_t{1} << 30;

// Counts the record data a listing reads; past listing_data_limit it throws DatabaseRefused.
class RecordBytes {
 public:
  explicit RecordBytes(const std::string& path) : path_(path) {}
  void add(std::size_t bytes);

 private:
  std::string path_;
  std::size_t total_ = 0;
};

// The bounds one read of a database keeps across all its statements, whatever plan its indexes or
// statistics give: bytes read and steps. While it lives the connection's progress handler checks both
// inside each statement too, every few steps, sorts included; a read past a bound is refused with
// DatabaseRefused, named by its kind ("<path>: its lookup reads more than ..."). Every read of a
// profile database takes one for its connection.
class ReadBounds {
 public:
  // `kind` names the read in a refusal: "listing", "lookup".
  ReadBounds(SQLite::Database& db, const std::string& path, const char* kind);
  // The connection's own bound of steps a statement again.
  ~ReadBounds();
  ReadBounds(const ReadBounds&) = delete;
  ReadBounds& operator=(const ReadBounds&) = delete;

  // Throws past the bound of bytes read or of steps.
  void check() const;
  // Runs the read: a statement the handler stopped is refused as the bound it passed.
  template <class Op>
  auto run(Op&& op) -> decltype(op()) {
    try {
      return op();
    } catch (const SQLite::Exception&) {
      check();
      throw;
    }
  }

  SQLite::Database& database() const { return db_; }
  const std::string& path() const { return path_; }

 private:
  static int progress(void* self);
  std::uint64_t bytes_read() const;

  SQLite::Database& db_;
  std::string path_;
  const char* kind_;
  std::uint64_t page_size_ = 0;
  long long first_cache_hits_ = 0;
  std::uint64_t first_file_bytes_ = 0;
  int steps_ = 0;  // taken by all its statements, counted by the progress handler
};

// The bounds one listing keeps across all its statements: those of a read, record data and rows.
class ListingData {
 public:
  ListingData(SQLite::Database& db, const std::string& path);

  // Counts record data read or about to be read.
  void add(std::size_t bytes) { data_.add(bytes); }
  // False once the listing holds listing_row_limit rows: the row is not taken (logged once with the
  // prefix, unless it is null).
  bool take_row(const char* log_prefix);
  // Throws once a row past listing_row_limit was offered: a check of the listing's bounds refuses what
  // the listing itself would leave out.
  void refuse_rows_passed() const;
  // Throws past the bound of bytes read or of steps.
  void check_bounds() const { bounds_.check(); }
  // Runs the listing's reads: a statement the handler stopped is refused as the bound it passed.
  template <class Op>
  auto run(Op&& op) -> decltype(op()) {
    return bounds_.run(std::forward<Op>(op));
  }

  // The data column of a row as a scan hands it on: its bytes, or why they were left unread.
  struct RowData {
    std::vector<std::uint8_t> bytes;
    std::string unread;  // set: the reason, and `bytes` is empty
  };
  // Reads the data column of the rows of `table` with the given rowids in one scan of the table, a
  // plan no index or statistics can change, and hands each to `each` in rowid order (rows that have
  // gone are skipped). Data that is not a blob, or longer than value_length_limit, is left unread.
  // No other statement of the connection may be unfinished: SQLite replaces the function that picks
  // the rows, on the connection's second scan, only then.
  void scan_data(const char* table, std::vector<std::int64_t> rowids,
                 const std::function<void(std::int64_t rowid, const RowData& data)>& each);
  // As scan_data, each row read alone by its rowid, in the order given: for a few rows an index found,
  // whose data a scan would read the whole table for.
  void seek_data(const char* table, const std::vector<std::int64_t>& rowids,
                 const std::function<void(std::int64_t rowid, const RowData& data)>& each);

 private:
  ReadBounds bounds_;
  RecordBytes data_;
  std::size_t rows_ = 0;
};

// Why a listing would pass one of its bounds on the database as it stands (a writer's check of the
// database its write leaves, before it commits): `steps` runs the listing's own steps under the bounds
// it is given, calling refuse_rows_passed once its rows are taken. None when it lists within them.
std::optional<std::string> listing_bound_passed(SQLite::Database& db, const std::string& path,
                                                const std::function<void(ListingData& listing)>& steps);

// Checks the file as it lies on disk, before SQLite reads it: a schema that does not fit on the first
// page (at most 64 KiB, parsed as it opens; README), statistics (sqlite_stat1, which SQLite reads
// as it opens the schema) beyond one page, or a write-ahead log beside the file (which could hold
// another first page) is refused with DatabaseRefused. What is not a regular file, or not
// a database at all, is left to SQLite, which refuses it with its own reason.
void check_database_file(const std::string& path);

// Puts the connection in SQLite's defensive mode with an untrusted schema, views and triggers off,
// lowered limits, the step bound and the wait for a writer. Call it before the connection's first statement.
void restrict_connection(SQLite::Database& db);

// Refuses, with DatabaseRefused, every schema object that is not one of the storage's tables (with
// neither generated nor hidden columns, not virtual), one of SQLite's own tables in SQLite's form, or a
// plain index on a storage table. Decided from SQLite's catalogue (kinds, root pages, columns,
// indexes), not from the SQL text. Tables and columns that are missing are left to the queries, which
// name them.
void check_schema(SQLite::Database& db, const std::string& path, const Schema& schema);

// SQLite's reason for a failure on an outside database, said plainly where its own text misleads: a
// statement stopped at the step bound, a writer's lock held past the wait, a hot journal a read-only
// connection may not roll back.
std::string failure_reason(const SQLite::Exception& error);

}  // namespace vorantel::platform::sql
