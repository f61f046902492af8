#pragma once

// What one stored profile record may hold. The readers leave out (or fail) a row past any of these
// bounds, and the storages' writers refuse such a record, named, before storing it: a write they
// accept is one the next listing reads (the writers also refuse a write that would take a listing past
// its own bounds, OutsideDatabase.h). One set for both sides, so that neither can move alone.

#include <cstddef>

namespace vorantel::platform::storage {

// The record's MessagePack data. Far above any record (a few hundred bytes, two levels of nesting).
inline constexpr std::size_t record_data_max_bytes = 1 << 20;
inline constexpr std::size_t record_data_max_depth = 64;
// The largest records are a camera model with its format ids and a profile with its tags: a few dozen
// elements, a few hundred with the longest lists the catalogue holds.
inline constexpr std::size_t record_data_max_elements = 4096;
// The longest text of a record is its description, a few hundred bytes; ids, captions and local paths
// are shorter still.
inline constexpr std::size_t record_data_max_string_bytes = 16 << 10;

// The characters of a text column a listing reads (a film or print profile's id): real ids are a few
// dozen. Measured by SQLite's length() on both sides, as the listing's statement measures it.
inline constexpr int listed_text_max_chars = 1024;

}  // namespace vorantel::platform::storage
