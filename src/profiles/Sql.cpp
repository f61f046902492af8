/*
 * Turns the schema description into SQL, brings an existing database to that schema without losing
 * rows, and opens profile databases through the regular-files VFS. sync_schema runs inside one
 * transaction. It calls sync_table for each table, which either creates the table, adds columns in
 * place, or calls rebuild_table to copy rows into a freshly created table. Indexes are created
 * only after all tables. open_database clears this thread's refusal note before opening, so that
 * refusal_text can later report the file the VFS refused for this connection.
 */
#include "Sql.h"

#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "profiles/OutsideDatabase.h"
#include "profiles/RegularFilesVfs.h"

namespace vorantel::platform::sql {

namespace {

struct ColumnInfo {
  std::string name;
  std::string type;
  bool not_null = false;
  bool has_default = false;
  bool primary_key = false;
};

// Case-insensitive comparison of whole strings. The four-iterator std::equal fails on different
// lengths, so "integer" matches "INTEGER" but "INT" does not.
bool same_text(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}

// Only entries of type 'table' count, so a view or index with this name does not.
bool table_exists(SQLite::Database& db, const std::string& name) {
  SQLite::Statement query(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
  query.bind(1, name);
  return query.executeStep() && query.getColumn(0).getInt() > 0;
}

std::vector<ColumnInfo> table_info(SQLite::Database& db, const std::string& name) {
  std::vector<ColumnInfo> columns;
  SQLite::Statement query(db, "PRAGMA table_info(" + quote(name) + ")");
  while (query.executeStep()) {
    ColumnInfo info;
    info.name = query.getColumn(1).getString();
    info.type = query.getColumn(2).getString();
    info.not_null = query.getColumn(3).getInt() != 0;
    info.has_default = !query.getColumn(4).isNull();
    info.primary_key = query.getColumn(5).getInt() != 0;
    columns.push_back(std::move(info));
  }
  return columns;
}

// Every column is declared NOT NULL, so an existing nullable column counts as differing in
// sync_table. Example: an INTEGER primary key "id" gives "id" INTEGER PRIMARY KEY NOT NULL.
std::string column_sql(const Column& column) {
  std::string text = quote(column.name) + " " + column.type;
  if (column.primary_key) text += " PRIMARY KEY";
  if (column.autoincrement) text += " AUTOINCREMENT";
  if (column.default_value) text += " DEFAULT " + *column.default_value;
  text += " NOT NULL";
  return text;
}

// Any type other than TEXT or BLOB, such as INTEGER or REAL, gets 0.
std::string zero_literal(const Column& column) {
  if (same_text(column.type, "TEXT")) return "''";
  if (same_text(column.type, "BLOB")) return "x''";
  return "0";
}

// The value a row takes in the rebuilt table: its old one, else the column's default,
// else the zero value of the column's type.
std::string copy_expression(const Column& column, bool in_old_table) {
  // Example: an existing TEXT column "caption" with no default copies as COALESCE("caption", ''),
  // so old NULLs satisfy the new NOT NULL.
  const std::string fallback = column.default_value ? *column.default_value : zero_literal(column);
  if (!in_old_table) return fallback;
  return "COALESCE(" + quote(column.name) + ", " + fallback + ")";
}

void rebuild_table(SQLite::Database& db, const Table& table, const std::vector<ColumnInfo>& old_columns) {
  // Picks the first free table name: "t_backup", then "t_backup1", "t_backup2" and so on.
  std::string backup = table.name + "_backup";
  for (int n = 1; table_exists(db, backup); ++n) backup = table.name + "_backup" + std::to_string(n);
  db.exec(create_table_sql(table, backup));

  std::string names;
  std::string values;
  for (const Column& column : table.columns) {
    // Column names are matched exactly, with case, unlike types.
    const bool in_old = std::any_of(old_columns.begin(), old_columns.end(),
                                    [&](const ColumnInfo& info) { return info.name == column.name; });
    // A new integer key is assigned by SQLite row by row.
    if (!in_old && column.primary_key && same_text(column.type, "INTEGER")) continue;
    if (!names.empty()) {
      names += ", ";
      values += ", ";
    }
    names += quote(column.name);
    values += copy_expression(column, in_old);
  }
  // Old columns that the schema lacks are not selected, so their values are dropped. The steps are
  // copy, drop, then rename. A failure in any of them is undone by sync_schema's transaction.
  db.exec("INSERT INTO " + quote(backup) + " (" + names + ") SELECT " + values + " FROM " + quote(table.name));
  db.exec("DROP TABLE " + quote(table.name));
  db.exec("ALTER TABLE " + quote(backup) + " RENAME TO " + quote(table.name));
}

void sync_table(SQLite::Database& db, const Table& table) {
  if (!table_exists(db, table.name)) {
    db.exec(create_table_sql(table, table.name));
    return;
  }
  std::vector<ColumnInfo> existing = table_info(db, table.name);
  // Existing columns not yet paired with a schema column; whatever remains after the loop is
  // absent from the schema.
  std::vector<ColumnInfo> unmatched = existing;
  std::vector<const Column*> to_add;
  bool rebuild = false;
  for (const Column& column : table.columns) {
    const auto found = std::find_if(unmatched.begin(), unmatched.end(),
                                    [&](const ColumnInfo& info) { return info.name == column.name; });
    if (found == unmatched.end()) {
      // ALTER TABLE can add a NOT NULL column only with a default.
      if (column.primary_key || !column.default_value) {
        rebuild = true;
      } else {
        to_add.push_back(&column);
      }
      continue;
    }
    // A different type, a nullable column, a default on one side only, or a different key role
    // forces a rebuild. The default values themselves are not compared.
    if (!same_text(found->type, column.type) || !found->not_null || found->has_default != column.default_value.has_value() ||
        found->primary_key != column.primary_key) {
      rebuild = true;
    }
    unmatched.erase(found);
  }
  // An extra column can only be removed by a rebuild.
  if (!unmatched.empty()) rebuild = true;

  if (rebuild) {
    rebuild_table(db, table, existing);
    return;
  }
  // Runs only without a rebuild, because a rebuild already creates these columns.
  for (const Column* column : to_add) {
    db.exec("ALTER TABLE " + quote(table.name) + " ADD COLUMN " + column_sql(*column));
  }
}

}  // namespace

// Inner quotes are doubled, so my"tab becomes "my""tab".
std::string quote(const std::string& identifier) {
  std::string text = "\"";
  for (const char c : identifier) {
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
  return text;
}

std::string create_table_sql(const Table& table, const std::string& name) {
  std::string text = "CREATE TABLE " + quote(name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) text += ", ";
    text += column_sql(table.columns[i]);
  }
  text += ")";
  return text;
}

std::string create_index_sql(const Index& index) {
  // With IF NOT EXISTS, an existing index of that name is kept even if its columns differ.
  std::string text = index.unique ? "CREATE UNIQUE INDEX IF NOT EXISTS " : "CREATE INDEX IF NOT EXISTS ";
  text += quote(index.name) + " ON " + quote(index.table) + " (";
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    if (i > 0) text += ", ";
    text += quote(index.columns[i]);
  }
  text += ")";
  return text;
}

void sync_schema(SQLite::Database& db, const Schema& schema) {
  // If commit is not reached, the Transaction destructor rolls back, leaving the database
  // unchanged.
  SQLite::Transaction transaction(db);
  for (const Table& table : schema.tables) sync_table(db, table);
  // Indexes come after the tables because DROP TABLE in a rebuild also drops that table's indexes.
  for (const Index& index : schema.indexes) db.exec(create_index_sql(index));
  transaction.commit();
}

DatabaseMissing::DatabaseMissing(const std::string& path)
    : std::runtime_error(path.empty() ? std::string("no database file: there is no user container")
                                      : "database file " + path + " does not exist") {}

// Example: "/c" and "p.db" give "/c/p.db". An empty directory gives an empty path, which
// open_database treats as missing.
std::string database_path(const std::string& directory, const std::string& file_name) {
  return directory.empty() ? std::string() : directory + "/" + file_name;
}

SQLite::Database open_database(const std::string& path, bool read_only, const Schema& schema) {
  // SQLite would open an empty name as a temporary database.
  if (path.empty()) throw DatabaseMissing(path);
  struct stat info {};
  // Only read-only opens require the file to exist; writable ones use OPEN_CREATE.
  if (read_only && ::stat(path.c_str(), &info) != 0) throw DatabaseMissing(path);
  take_refused_file();  // what this thread's earlier connections had refused is not this one's
  if (read_only) check_database_file(path);
  // The VFS refuses a special file at the path, or beside it, once SQLite comes to open it.
  SQLite::Database db(path, read_only ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0,
                      regular_files_vfs());
  if (read_only) {
    // The outside checks run only on read-only connections, after SQLite has opened the file.
    restrict_connection(db);
    check_schema(db, path, schema);
  }
  return db;
}

std::optional<std::string> refusal_text(const std::exception& error) noexcept {
  // Only a SQLite exception can follow a refused open; for any other exception the note is left in
  // place.
  if (dynamic_cast<const SQLite::Exception*>(&error) == nullptr) return std::nullopt;
  try {
    const std::string path = take_refused_file();
    if (path.empty()) return std::nullopt;
    return "unable to open database file: " + path + " is not a regular file";
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// The flag pointer stays valid after unlocking because the map holds unique_ptrs and entries are
// never erased. call_once runs outside the lock, so a long action blocks only callers of the same
// path. Calls with run false only register the path, and a later call with run true still runs the
// action.
void OncePerPath::visit(const std::string& path, bool run, const std::function<void()>& action) {
  std::once_flag* flag = nullptr;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto& entry = flags_[path];
    if (!entry) entry = std::make_unique<std::once_flag>();
    flag = entry.get();
  }
  if (run) std::call_once(*flag, action);
}

void bind_blob(SQLite::Statement& statement, int index, const std::vector<std::uint8_t>& bytes) {
  // An empty vector's data() may be null. Binding a non-null pointer with size 0 gives a
  // zero-length blob instead of NULL.
  static const std::uint8_t empty = 0;
  statement.bind(index, bytes.empty() ? static_cast<const void*>(&empty) : bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<std::uint8_t> column_blob(const SQLite::Statement& statement, int index) {
  const SQLite::Column column = statement.getColumn(index);
  const auto* data = static_cast<const std::uint8_t*>(column.getBlob());
  const int size = column.getBytes();
  // A NULL value and a zero-length blob both come back as an empty vector.
  if (data == nullptr || size <= 0) return {};
  return std::vector<std::uint8_t>(data, data + size);
}

}  // namespace vorantel::platform::sql
