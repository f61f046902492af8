#pragma once

// Decoding of the MessagePack records the profile databases keep in their "data" columns. The
// databases come from outside, so a blob is refused before decoding when it is larger or nested
// deeper than any record can be: the row is then damaged, as with any other invalid data.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorantel::platform::storage {

// Far above any record (a few hundred bytes, two levels of nesting).
inline constexpr std::size_t record_data_max_bytes = 1 << 20;
inline constexpr std::size_t record_data_max_depth = 64;

// The JSON value of a record's MessagePack data; throws the JSON library's parse error for
// invalid data and its out-of-range error for data beyond the limits.
nlohmann::json decode_record_data(const std::vector<std::uint8_t>& data);

}  // namespace vorantel::platform::storage
