#pragma once

// Decoding of the MessagePack records the profile databases keep in their "data" columns. The
// databases come from outside, so a blob is refused before decoding when it is larger or nested
// deeper, or holding more elements or longer strings, than any record can: the row is then damaged,
// as with any other invalid data. Decoding costs about 80 ns a byte and builds a value per element,
// so the element bound is checked by a walk that builds nothing before the value is built.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorantel::platform::storage {

// Far above any record (a few hundred bytes, two levels of nesting).
inline constexpr std::size_t record_data_max_bytes = 1 << 20;
inline constexpr std::size_t record_data_max_depth = 64;
// The largest records are a camera model with its format ids and a profile with its tags: a few dozen
// elements, a few hundred with the longest lists the catalogue holds. A record at the bound decodes
// in well under a millisecond.
inline constexpr std::size_t record_data_max_elements = 4096;
// The longest text of a record is its description, a few hundred bytes; ids, captions and local paths
// are shorter still.
inline constexpr std::size_t record_data_max_string_bytes = 16 << 10;

// The JSON value of a record's MessagePack data; throws the JSON library's parse error for
// invalid data and its out-of-range error for data beyond the limits.
nlohmann::json decode_record_data(const std::vector<std::uint8_t>& data);

}  // namespace vorantel::platform::storage
