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
#include <map>
#include <vector>

#include "profiles/RegularFilesVfs.h"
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

// SQLite's variable-length integer at `at`, within `end`, and the bytes it takes; nullopt when it runs
// past `end`.
std::optional<std::pair<std::uint64_t, std::size_t>> sized_varint(const std::uint8_t* at, const std::uint8_t* end) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    if (at + i >= end) return std::nullopt;
    if (i == 8) return std::pair{(value << 8) | at[i], i + 1};
    value = (value << 7) | (at[i] & 0x7F);
    if ((at[i] & 0x80) == 0) return std::pair{value, i + 1};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> varint(const std::uint8_t* at, const std::uint8_t* end) {
  const auto read = sized_varint(at, end);
  return read ? std::optional(read->first) : std::nullopt;
}

// What a table b-tree page holds, its header at `start`: a leaf whose cells all lie whole on it (none
// spilling to overflow pages), or why not.
enum class Leaf { whole, interior, not_a_table, too_many_cells, cell_outside, spilling };

Leaf leaf_of(const std::vector<std::uint8_t>& page, std::size_t start, std::size_t usable, std::vector<std::size_t>& cells) {
  const std::uint8_t type = page[start];
  if (type == interior_table_page) return Leaf::interior;
  if (type != leaf_table_page) return Leaf::not_a_table;
  const std::size_t count = big_endian16(&page[start + 3]);
  const std::size_t pointers = start + leaf_header_size;
  if (pointers + 2 * count > usable) return Leaf::too_many_cells;
  const std::uint8_t* const end = page.data() + usable;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = big_endian16(&page[pointers + 2 * i]);
    if (offset >= usable) return Leaf::cell_outside;
    const std::optional<std::uint64_t> payload = varint(page.data() + offset, end);
    // Larger payloads go on overflow pages (the local maximum of a table leaf).
    if (!payload || *payload > usable - 35) return Leaf::spilling;
    cells.push_back(offset);
  }
  return Leaf::whole;
}

// Why the schema on page 1 is refused, else empty. Every schema entry must lie whole on the page.
std::string first_page_fault(const std::vector<std::uint8_t>& page, std::size_t usable, std::vector<std::size_t>& cells) {
  switch (leaf_of(page, header_size, usable, cells)) {
    case Leaf::whole: return {};
    case Leaf::not_a_table: return "its first page is not a table page";
    case Leaf::too_many_cells: return "its first page lists more cells than it holds";
    case Leaf::cell_outside: return "a cell of its first page lies outside it";
    case Leaf::interior:
    case Leaf::spilling: break;
  }
  return "its schema does not fit on the first page";
}

// The type, name and root page of the schema entry in a cell of page 1 that lies whole on it
// (sqlite_schema's columns: type, name, tbl_name, rootpage, sql); nullopt when the record does not
// read as one, which is left to SQLite.
struct SchemaEntry {
  std::string type, name;
  std::uint64_t root_page = 0;
};

// A text value as SQLite hands it to C: a blob counts as text, a zero ends it; UTF-16 (the file's text
// encoding 2, little-endian, or 3) is read unit by unit, anything past ASCII as '?', which no name
// compared here holds.
std::string c_text(const std::uint8_t* bytes, std::size_t size, std::uint32_t encoding) {
  std::string text;
  const std::size_t unit = encoding == 2 || encoding == 3 ? 2 : 1;
  for (std::size_t i = 0; i + unit <= size; i += unit) {
    const unsigned value = unit == 1 ? bytes[i] : encoding == 2 ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1];
    if (value == 0) break;
    text += unit == 2 && value > 0x7F ? '?' : static_cast<char>(value);
  }
  return text;
}

std::optional<SchemaEntry> schema_entry(const std::uint8_t* cell, const std::uint8_t* page_end, std::uint32_t encoding) {
  const auto payload = sized_varint(cell, page_end);
  if (!payload) return std::nullopt;
  const auto rowid = sized_varint(cell + payload->second, page_end);
  if (!rowid) return std::nullopt;
  const std::uint8_t* const record = cell + payload->second + rowid->second;
  if (payload->first > static_cast<std::uint64_t>(page_end - record)) return std::nullopt;
  const std::uint8_t* const end = record + payload->first;
  const auto header = sized_varint(record, end);
  if (!header || header->first < header->second || header->first > payload->first) return std::nullopt;
  const std::uint8_t* types = record + header->second;
  const std::uint8_t* const types_end = record + header->first;
  const std::uint8_t* body = types_end;
  SchemaEntry entry;
  for (int column = 0; column < 4; ++column) {
    const auto serial = sized_varint(types, types_end);
    if (!serial) return std::nullopt;
    types += serial->second;
    const std::uint64_t type = serial->first;
    // SQLite's serial types: integers of 1, 2, 3, 4, 6 or 8 bytes (1 to 6), a real (7), the constants
    // 0 and 1 (8, 9), blobs and text of (n - 12) / 2 bytes.
    static constexpr std::uint64_t fixed_sizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    const std::uint64_t size = type >= 12 ? (type - 12) / 2 : fixed_sizes[type];
    if (size > static_cast<std::uint64_t>(end - body)) return std::nullopt;
    if (column < 2 && type >= 12) (column == 0 ? entry.type : entry.name) = c_text(body, size, encoding);
    if (column == 3 && type >= 1 && type <= 6) {
      for (std::uint64_t i = 0; i < size; ++i) entry.root_page = (entry.root_page << 8) | body[i];
    } else if (column == 3 && type == 9) {
      entry.root_page = 1;
    } else if (column == 3 && type >= 12) {
      // SQLite takes the root page from the value's text: digits only.
      const std::string digits = c_text(body, size, encoding);
      if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
      }
      entry.root_page = std::stoull(digits);
    }
    body += size;
  }
  return entry;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

const Table* find_table(const Schema& schema, const std::string& name) {
  const auto found = std::find_if(schema.tables.begin(), schema.tables.end(),
                                  [&](const Table& table) { return lower(table.name) == lower(name); });
  return found == schema.tables.end() ? nullptr : &*found;
}

// The tables SQLite itself adds, in the one form it creates them: AUTOINCREMENT's counters and the
// statistics of ANALYZE and PRAGMA optimize (stat4 only where SQLite is built for it). sqlite_stat2 and
// sqlite_stat3 are left out: no SQLite of the last decade writes or reads them.
struct SqliteTable {
  const char* name;
  std::vector<std::string> columns;  // declared without a type, constraint or default
};

const SqliteTable* find_sqlite_table(const std::string& name) {
  static const SqliteTable tables[] = {
      {"sqlite_sequence", {"name", "seq"}},
      {"sqlite_stat1", {"tbl", "idx", "stat"}},
      {"sqlite_stat4", {"tbl", "idx", "neq", "nlt", "ndlt", "sample"}},
  };
  for (const SqliteTable& table : tables) {
    if (lower(name) == table.name) return &table;
  }
  return nullptr;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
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

// One of SQLite's own tables: exactly its columns, as SQLite declares them.
void check_sqlite_columns(SQLite::Database& db, const std::string& path, const SqliteTable& table) {
  SQLite::Statement columns(db,
                            "SELECT name, type = '' AND \"notnull\" = 0 AND dflt_value IS NULL AND pk = 0 "
                            "FROM pragma_table_xinfo(?1)");
  columns.bind(1, table.name);
  std::vector<std::string> names;
  bool plain = true;
  // One past SQLite's columns is enough to tell the form apart.
  while (names.size() <= table.columns.size() && columns.executeStep()) {
    names.push_back(columns.getColumn(0).getString());
    plain = plain && columns.getColumn(1).getInt() != 0;
  }
  if (!plain || names != table.columns) {
    throw DatabaseRefused(path, "table " + quote(table.name) + " is not SQLite's own (" + joined(table.columns) + ")");
  }
}

}  // namespace

DatabaseRefused::DatabaseRefused(const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": " + reason), reason_(reason) {}

namespace {

// The step bound's handler: its first call ends the statement.
int stop_statement(void*) { return 1; }

// How often, in steps, a read's handler looks at the bytes read: a step reads at most one value of
// value_length_limit bytes, or walks the overflow pages of a longer one, no further than the file's
// size (SQLite takes a record that runs past the file for a damaged one).
constexpr int read_check_interval = 100;

long long cache_hits(sqlite3* handle) {
  int current = 0;
  int highest = 0;
  sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_HIT, &current, &highest, 0);
  return current;
}

// Asks a scan for the rows of a listing: the rowids, sorted, as the function's user data.
constexpr const char* listed_row_function = "listed_row";
void listed_row(sqlite3_context* context, int, sqlite3_value** arguments) {
  const auto& rowids = *static_cast<const std::vector<std::int64_t>*>(sqlite3_user_data(context));
  sqlite3_result_int(context, std::binary_search(rowids.begin(), rowids.end(), sqlite3_value_int64(arguments[0])) ? 1 : 0);
}

// The rowid and the data column of the rows of a table (?1 the longest value read). typeof() and the
// length of a blob are read from the record's header: the value itself is read only when it is a blob
// within the bound.
std::string row_data_query(const char* table) {
  return std::string("SELECT rowid, typeof(data), CASE WHEN typeof(data) = 'blob' THEN length(data) END, "
                     "CASE WHEN typeof(data) = 'blob' AND length(data) <= ?1 THEN data END FROM ") +
         quote(table);
}

ListingData::RowData row_data(const SQLite::Statement& query) {
  const std::string type = query.getColumn(1).getString();
  if (type != "blob") return {{}, "its data is " + type + ", not a record"};
  if (query.getColumn(3).isNull()) {
    return {{}, "its data holds " + std::to_string(query.getColumn(2).getInt64()) +
                    " bytes, more than a listing reads of one row (" + std::to_string(value_length_limit) + ")"};
  }
  return {column_blob(query, 3), {}};
}

}  // namespace

ReadBounds::ReadBounds(SQLite::Database& db, const std::string& path, const char* kind)
    : db_(db),
      path_(path),
      kind_(kind),
      page_size_(static_cast<std::uint64_t>(db.execAndGet("PRAGMA page_size").getInt64())),
      first_cache_hits_(cache_hits(db.getHandle())),
      first_file_bytes_(bytes_read_on_this_thread()) {
  sqlite3_progress_handler(db_.getHandle(), read_check_interval, &ReadBounds::progress, this);
}

ReadBounds::~ReadBounds() { sqlite3_progress_handler(db_.getHandle(), statement_step_limit, &stop_statement, nullptr); }

std::uint64_t ReadBounds::bytes_read() const {
  const long long hits = cache_hits(db_.getHandle()) - first_cache_hits_;
  return static_cast<std::uint64_t>(std::max(hits, 0LL)) * page_size_ + (bytes_read_on_this_thread() - first_file_bytes_);
}

int ReadBounds::progress(void* self) {
  auto& bounds = *static_cast<ReadBounds*>(self);
  // SQLite calls the handler once a statement has run another read_check_interval steps. It adds a
  // statement's steps to SQLITE_STMTSTATUS_VM_STEP only once sqlite3_step returns, so only the calls
  // count the steps of one that never returns, such as a sort.
  bounds.steps_ += read_check_interval;
  return bounds.steps_ >= statement_step_limit || bounds.bytes_read() > read_byte_limit ? 1 : 0;
}

void ReadBounds::check() const {
  if (bytes_read() > read_byte_limit) {
    throw DatabaseRefused(path_, std::string("its ") + kind_ + " reads more than " + std::to_string(read_byte_limit) +
                                     " bytes of the database");
  }
  if (steps_ >= statement_step_limit) {
    throw DatabaseRefused(path_, std::string("its ") + kind_ + " takes more than " + std::to_string(statement_step_limit) +
                                     " steps");
  }
}

ListingData::ListingData(SQLite::Database& db, const std::string& path) : bounds_(db, path, "listing"), data_(path) {}

void ListingData::scan_data(const char* table, std::vector<std::int64_t> rowids,
                            const std::function<void(std::int64_t, const RowData&)>& each) {
  std::sort(rowids.begin(), rowids.end());
  SQLite::Database& db = bounds_.database();
  sqlite3* const handle = db.getHandle();
  // Direct only: no schema object can call it.
  if (sqlite3_create_function_v2(handle, listed_row_function, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, &rowids, &listed_row, nullptr,
                                 nullptr, nullptr) != SQLITE_OK) {
    throw SQLite::Exception(handle);
  }
  struct Unregister {
    sqlite3* handle;
    ~Unregister() {
      sqlite3_create_function_v2(handle, listed_row_function, 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  } unregister{handle};
  SQLite::Statement query(db, row_data_query(table) + " NOT INDEXED WHERE " + listed_row_function + "(rowid)");
  query.bind(1, value_length_limit);
  while (query.executeStep()) each(query.getColumn(0).getInt64(), row_data(query));
}

void ListingData::seek_data(const char* table, const std::vector<std::int64_t>& rowids,
                            const std::function<void(std::int64_t, const RowData&)>& each) {
  SQLite::Statement query(bounds_.database(), row_data_query(table) + " WHERE rowid = ?2");
  query.bind(1, value_length_limit);
  for (const std::int64_t rowid : rowids) {
    query.reset();
    query.bind(2, rowid);
    if (query.executeStep()) each(rowid, row_data(query));
  }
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
  if (rows_++ == listing_row_limit && log_prefix != nullptr) {
    log::warning(true, "%s %s: the listing stops at %zu rows", log_prefix, bounds_.path().c_str(), listing_row_limit);
  }
  return false;
}

void ListingData::refuse_rows_passed() const {
  if (rows_ > listing_row_limit) {
    throw DatabaseRefused(bounds_.path(), "its listing holds more than " + std::to_string(listing_row_limit) + " rows");
  }
}

std::optional<std::string> listing_bound_passed(SQLite::Database& db, const std::string& path,
                                                const std::function<void(ListingData&)>& steps) {
  try {
    ListingData listing(db, path);
    listing.run([&] { steps(listing); });
    return std::nullopt;
  } catch (const DatabaseRefused& refused) {
    return refused.reason();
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
  const std::size_t usable = page_size - reserved;
  const std::uint32_t encoding = (std::uint32_t{header[56]} << 24) | (std::uint32_t{header[57]} << 16) |
                                 (std::uint32_t{header[58]} << 8) | header[59];
  std::vector<std::size_t> cells;
  if (const std::string fault = first_page_fault(page, usable, cells); !fault.empty()) throw DatabaseRefused(path, fault);
  // SQLite reads sqlite_stat1 whole as it opens the schema, before anything here can look at it. It
  // holds a short row for each index: a page takes them all, and none spills to overflow pages.
  for (const std::size_t cell : cells) {
    const std::optional<SchemaEntry> entry = schema_entry(page.data() + cell, page.data() + usable, encoding);
    // SQLite matches the kind and the name without regard to case.
    if (!entry || lower(entry->type) != "table" || lower(entry->name) != "sqlite_stat1" || entry->root_page < 2) continue;
    std::vector<std::uint8_t> statistics(page_size);
    std::vector<std::size_t> rows;
    if (entry->root_page > static_cast<std::uint64_t>(info.st_size) / page_size ||
        !read_at(file.get(), statistics.data(), statistics.size(), static_cast<off_t>((entry->root_page - 1) * page_size))) {
      continue;  // past the end of the file: SQLite names it
    }
    if (leaf_of(statistics, 0, usable, rows) != Leaf::whole) {
      throw DatabaseRefused(path, "its statistics (sqlite_stat1) do not fit on one page");
    }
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
  sqlite3_progress_handler(handle, statement_step_limit, &stop_statement, nullptr);
  // A writer's commit locks readers out while it writes; SQLite's busy handler waits it out.
  if (sqlite3_busy_timeout(handle, reader_wait_ms) != SQLITE_OK) throw SQLite::Exception(handle);
  db.exec("PRAGMA cell_size_check = ON");
}

void check_schema(SQLite::Database& db, const std::string& path, const Schema& schema) {
  // What SQLite's catalogue holds and how SQLite takes each table, never the SQL text: a comment or
  // odd spacing in it changes nothing here.
  struct Entry {
    std::string type, name, table;
    std::int64_t root_page = 0;
  };
  std::vector<Entry> entries;
  {
    SQLite::Statement query(db, "SELECT type, name, tbl_name, rootpage FROM main.sqlite_schema");
    while (query.executeStep()) {
      entries.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getString(),
                         query.getColumn(3).getInt64()});
    }
  }
  // Named first, by kind and root page alone: a view or a virtual table (no root page) is refused
  // before SQLite is asked anything about it, which would run its module.
  for (const Entry& entry : entries) {
    const bool table = entry.type == "table";
    const bool known = table ? find_table(schema, entry.name) != nullptr || find_sqlite_table(entry.name) != nullptr
                             : entry.type == "index" && find_table(schema, entry.table) != nullptr;
    if (!known) throw DatabaseRefused(path, entry.type + " " + quote(entry.name) + " is not one of the storage's");
    if (entry.root_page <= 0) {
      throw DatabaseRefused(path, entry.type + " " + quote(entry.name) + (table ? " is virtual" : " has no root page"));
    }
  }
  std::map<std::string, std::string> kinds;  // SQLite's kind of each table: table, view, virtual, shadow
  {
    SQLite::Statement query(db, "SELECT name, type FROM pragma_table_list WHERE schema = 'main'");
    while (query.executeStep()) kinds[lower(query.getColumn(0).getString())] = query.getColumn(1).getString();
  }
  for (const Entry& entry : entries) {
    if (entry.type != "table") continue;
    const auto kind = kinds.find(lower(entry.name));
    if (kind == kinds.end() || kind->second != "table") {
      const std::string what = kind == kinds.end() ? std::string("unknown to SQLite") : kind->second;
      throw DatabaseRefused(path, "table " + quote(entry.name) + " is " + (what == "shadow" ? "a shadow table" : what));
    }
    check_columns(db, path, entry.name);
    if (const SqliteTable* own = find_sqlite_table(entry.name)) {
      check_sqlite_columns(db, path, *own);
    } else {
      check_indexes(db, path, entry.name);
    }
  }
}

std::string failure_reason(const SQLite::Exception& error) {
  if (error.getErrorCode() == SQLITE_INTERRUPT) {
    return "a statement reached the bound of " + std::to_string(statement_step_limit) + " steps";
  }
  if (error.getErrorCode() == SQLITE_BUSY) {
    return std::string(error.what()) + " (a writer held it past the " + std::to_string(reader_wait_ms) +
           " ms a reader waits)";
  }
  if (error.getExtendedErrorCode() == SQLITE_READONLY_ROLLBACK) {
    return std::string(error.what()) + " (a hot journal lies beside it, which a read-only connection may not roll back)";
  }
  return error.what();
}

}  // namespace vorantel::platform::sql
