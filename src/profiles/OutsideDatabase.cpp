#include "profiles/OutsideDatabase.h"

#include <SQLiteCpp/Statement.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "profiles/Sql.h"
#include "vorantel/Log.h"
#include "vorantel/platform/FileDescriptor.h"

namespace vorantel::platform::sql {

namespace {

// The file layout SQLite documents: a 100-byte header, then page 1, the root of sqlite_schema.
constexpr std::size_t header_size = 100;
constexpr char magic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
constexpr std::uint8_t leaf_table_page = 0x0D;
constexpr std::uint8_t interior_table_page = 0x05;
constexpr std::size_t leaf_header_size = 8;

bool read_at(int fd, std::uint8_t* buffer, std::size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

std::size_t big_endian16(const std::uint8_t* bytes) { return (std::size_t{bytes[0]} << 8) | bytes[1]; }

// SQLite's variable-length integer at `at`, within `end`; nullopt when it runs past it.
std::optional<std::uint64_t> varint(const std::uint8_t* at, const std::uint8_t* end) {
  std::uint64_t value = 0;
  for (int i = 0; i < 9; ++i, ++at) {
    if (at >= end) return std::nullopt;
    if (i == 8) return (value << 8) | *at;
    value = (value << 7) | (*at & 0x7F);
    if ((*at & 0x80) == 0) return value;
  }
  return value;
}

// Why the schema on page 1 is refused, else empty. Every schema entry must lie whole on the page:
// a leaf with no cell spilling to overflow pages.
std::string first_page_fault(const std::vector<std::uint8_t>& page, std::size_t usable) {
  const std::uint8_t type = page[header_size];
  if (type == interior_table_page) return "its schema does not fit on the first page";
  if (type != leaf_table_page) return "its first page is not a table page";
  const std::size_t cells = big_endian16(&page[header_size + 3]);
  const std::size_t pointers = header_size + leaf_header_size;
  if (pointers + 2 * cells > usable) return "its first page lists more cells than it holds";
  const std::uint8_t* const end = page.data() + usable;
  for (std::size_t i = 0; i < cells; ++i) {
    const std::size_t offset = big_endian16(&page[pointers + 2 * i]);
    if (offset >= usable) return "a cell of its first page lies outside it";
    const std::optional<std::uint64_t> payload = varint(page.data() + offset, end);
    // Larger payloads go on overflow pages (the local maximum of a table leaf).
    if (!payload || *payload > usable - 35) return "its schema does not fit on the first page";
  }
  return {};
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool starts_with_words(const std::string& sql, const std::string& words) {
  // "CREATE   VIRTUAL TABLE" as written: runs of white space are one space.
  std::string normal;
  for (const char c : sql) {
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (space && (normal.empty() || normal.back() == ' ')) continue;
    normal += space ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (normal.size() >= words.size()) break;
  }
  return normal.starts_with(words);
}

const Table* find_table(const Schema& schema, const std::string& name) {
  const auto found = std::find_if(schema.tables.begin(), schema.tables.end(),
                                  [&](const Table& table) { return lower(table.name) == lower(name); });
  return found == schema.tables.end() ? nullptr : &*found;
}

// A plain table's columns: none generated or hidden.
void check_columns(SQLite::Database& db, const std::string& path, const std::string& name) {
  SQLite::Statement columns(db, "SELECT name, hidden FROM pragma_table_xinfo(?1)");
  columns.bind(1, name);
  while (columns.executeStep()) {
    // 1: hidden by a virtual table, 2 and 3: generated.
    if (columns.getColumn(1).getInt() != 0) {
      throw DatabaseRefused(path, "column " + quote(columns.getColumn(0).getString()) + " of table " + quote(name) +
                                      " is generated or hidden");
    }
  }
}

// Every index on the table: plain columns only, no WHERE clause. One pass over the table's index list,
// whatever their number.
void check_indexes(SQLite::Database& db, const std::string& path, const std::string& table) {
  SQLite::Statement indexes(db,
                            "SELECT list.name, list.partial, (SELECT count(*) FROM pragma_index_xinfo(list.name) WHERE cid = -2) "
                            "FROM pragma_index_list(?1) AS list");
  indexes.bind(1, table);
  while (indexes.executeStep()) {
    const std::string name = indexes.getColumn(0).getString();
    if (indexes.getColumn(1).getInt() != 0) throw DatabaseRefused(path, "index " + quote(name) + " is partial");
    if (indexes.getColumn(2).getInt() != 0) throw DatabaseRefused(path, "index " + quote(name) + " has an expression");
  }
}

}  // namespace

DatabaseRefused::DatabaseRefused(const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": " + reason) {}

namespace {

// The step bound's own handler, as restrict_connection installs it: its first call ends the statement.
int stop_statement(void*) { return 1; }

// How often, in steps, a listing's handler looks at the pages fetched.
constexpr int listing_check_interval = 1000;

}  // namespace

ListingData::ListingData(SQLite::Database& db, const std::string& path)
    : db_(db), path_(path), data_(path), first_pages_(pages()) {
  sqlite3_progress_handler(db_.getHandle(), listing_check_interval, &ListingData::progress, this);
}

ListingData::~ListingData() { sqlite3_progress_handler(db_.getHandle(), statement_step_limit, &stop_statement, nullptr); }

long long ListingData::pages() const {
  long long total = 0;
  for (const int counter : {SQLITE_DBSTATUS_CACHE_HIT, SQLITE_DBSTATUS_CACHE_MISS}) {
    int current = 0;
    int highest = 0;
    sqlite3_db_status(db_.getHandle(), counter, &current, &highest, 0);
    total += current;
  }
  return total;
}

int ListingData::progress(void* self) {
  const auto& listing = *static_cast<const ListingData*>(self);
  if (listing.pages() - listing.first_pages_ > listing_page_limit) return 1;
  // The step bound of each statement, which this handler stands in for while the listing runs.
  sqlite3* const handle = listing.db_.getHandle();
  for (sqlite3_stmt* statement = sqlite3_next_stmt(handle, nullptr); statement != nullptr;
       statement = sqlite3_next_stmt(handle, statement)) {
    if (sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 0) >= statement_step_limit) return 1;
  }
  return 0;
}

void RecordBytes::add(std::size_t bytes) {
  total_ += bytes;
  if (total_ > listing_data_limit) {
    throw DatabaseRefused(path_, "its listed records hold more than " + std::to_string(listing_data_limit) + " bytes");
  }
}

bool ListingData::take_row(const char* log_prefix) {
  if (rows_ < listing_row_limit) {
    ++rows_;
    return true;
  }
  if (rows_++ == listing_row_limit) {
    log::warning(true, "%s %s: the listing stops at %zu rows", log_prefix, path_.c_str(), listing_row_limit);
  }
  return false;
}

void ListingData::check_pages() {
  if (pages() - first_pages_ > listing_page_limit) {
    throw DatabaseRefused(path_, "its listing fetches more than " + std::to_string(listing_page_limit) + " pages");
  }
}

void check_database_file(const std::string& path) {
  // Non-blocking: a FIFO is left to the VFS, which refuses and names it.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::array<std::uint8_t, header_size> header{};
  if (!read_at(file.get(), header.data(), header.size(), 0) || std::memcmp(header.data(), magic, sizeof magic) != 0) return;
  std::size_t page_size = big_endian16(&header[16]);
  if (page_size == 1) page_size = 65536;
  const std::size_t reserved = header[20];
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0 || page_size - reserved < 480) return;
  std::vector<std::uint8_t> page(page_size);
  if (!read_at(file.get(), page.data(), page.size(), 0)) return;
  if (const std::string fault = first_page_fault(page, page_size - reserved); !fault.empty()) {
    throw DatabaseRefused(path, fault);
  }
  const std::string wal = path + "-wal";
  struct stat wal_info {};
  if (::stat(wal.c_str(), &wal_info) == 0 && S_ISREG(wal_info.st_mode) && wal_info.st_size > 0) {
    throw DatabaseRefused(path, "a write-ahead log lies beside it (" + wal + "), and the storages write none");
  }
}

void restrict_connection(SQLite::Database& db) {
  sqlite3* const handle = db.getHandle();
  for (const auto& [option, value] : {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}, std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                      std::pair{SQLITE_DBCONFIG_ENABLE_VIEW, 0}, std::pair{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0}}) {
    if (sqlite3_db_config(handle, option, value, nullptr) != SQLITE_OK) throw SQLite::Exception(handle);
  }
  // The storages' statements are short and flat; their schema entries a few hundred bytes.
  const std::pair<int, int> limits[] = {
      {SQLITE_LIMIT_LENGTH, value_length_limit},
      {SQLITE_LIMIT_SQL_LENGTH, 64 << 10},
      {SQLITE_LIMIT_COLUMN, 64},
      {SQLITE_LIMIT_EXPR_DEPTH, 64},
      {SQLITE_LIMIT_COMPOUND_SELECT, 4},
      {SQLITE_LIMIT_FUNCTION_ARG, 8},
      {SQLITE_LIMIT_ATTACHED, 0},
      {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 64},
      {SQLITE_LIMIT_VARIABLE_NUMBER, 32},
      {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
      {SQLITE_LIMIT_WORKER_THREADS, 0},
  };
  for (const auto& [limit, value] : limits) sqlite3_limit(handle, limit, value);
  // SQLite calls the handler when a statement's steps reach a multiple of the limit: the first call ends it.
  sqlite3_progress_handler(handle, statement_step_limit, [](void*) { return 1; }, nullptr);
  db.exec("PRAGMA cell_size_check = ON");
}

void check_schema(SQLite::Database& db, const std::string& path, const Schema& schema) {
  struct Entry {
    std::string type, name, table, sql;
  };
  std::vector<Entry> entries;
  {
    SQLite::Statement query(db, "SELECT type, name, tbl_name, sql FROM sqlite_master");
    while (query.executeStep()) {
      entries.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getString(),
                         query.getColumn(3).getString()});
    }
  }
  for (const Entry& entry : entries) {
    if (entry.type == "table" && lower(entry.name) == "sqlite_sequence") continue;  // AUTOINCREMENT's counters
    const bool known = entry.type == "table" ? find_table(schema, entry.name) != nullptr
                                             : entry.type == "index" && find_table(schema, entry.table) != nullptr;
    if (!known) throw DatabaseRefused(path, entry.type + " " + quote(entry.name) + " is not one of the storage's");
    if (entry.type == "table" && starts_with_words(entry.sql, "create virtual table")) {
      throw DatabaseRefused(path, "table " + quote(entry.name) + " is virtual");
    }
  }
  for (const Entry& entry : entries) {
    if (entry.type != "table" || find_table(schema, entry.name) == nullptr) continue;
    check_columns(db, path, entry.name);
    check_indexes(db, path, entry.name);
  }
}

std::string failure_reason(const SQLite::Exception& error) {
  if (error.getErrorCode() == SQLITE_INTERRUPT) {
    return "a statement reached the bound of " + std::to_string(statement_step_limit) + " steps";
  }
  if (error.getExtendedErrorCode() == SQLITE_READONLY_ROLLBACK) {
    return std::string(error.what()) + " (a hot journal lies beside it, which a read-only connection may not roll back)";
  }
  return error.what();
}

}  // namespace vorantel::platform::sql
