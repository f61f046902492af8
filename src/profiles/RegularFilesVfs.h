#pragma once

// The SQLite VFS of every profile database connection: SQLite's own "unix" VFS, except that a file
// it is about to open that exists and is not a regular file is refused with SQLITE_CANTOPEN instead
// of opened. That covers every file of a database: the database itself, its "-journal" (which a
// hot-journal check opens for reading at the first query, of read-only connections too), "-wal",
// "-shm" (checked when the "-wal" is opened: the WAL code opens it without the VFS) and
// super-journals. SQLite would wait on a FIFO for a writer for ever, and read or write a device as
// if it were the file.
// It also counts the bytes its files read, on the thread that reads them: SQLite reads large values
// on overflow pages straight from the file, past its page cache and the cache's counters.

#include <cstdint>
#include <string>

namespace vorantel::platform::sql {

// The name to open profile databases with. The VFS is registered on first use, under a name of this
// module's own, and unregistered when the module is unloaded. Throws when SQLite has no "unix" VFS.
const char* regular_files_vfs();

// The path of the last file the VFS refused on this thread since the last call, else empty; the call
// forgets it. SQLite opens a connection's files on the thread that makes the call needing them, so the
// thread that sees a connection fail learns here which of its files was refused (SQLite's own error
// says only that a file could not be opened, or a consequence of it).
std::string take_refused_file();

// The bytes files of the VFS have read on this thread since it began, for a caller to take the
// difference across its work (SQLite reads a connection's files on the thread of the call).
std::uint64_t bytes_read_on_this_thread();

}  // namespace vorantel::platform::sql
