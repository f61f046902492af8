#pragma once

// Decoding of the MessagePack records the profile databases keep in their "data" columns. The
// databases come from outside, so a blob is refused before decoding when it is larger or nested
// deeper, or holding more elements or longer strings, than any record can (RecordBounds.h, which the
// writers keep too): the row is then damaged, as with any other invalid data. Decoding builds a value
// per element, at a cost in every byte the README gives, so the element bound is checked by a walk that
// builds nothing before the value is built.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "profiles/RecordBounds.h"

namespace vorantel::platform::storage {

// Data beyond the bounds, refused before decoding: a JSON exception (whatever catches the decoder's
// catches it too), whose text says only which bound the data passes, and where.
class RecordRefused : public nlohmann::json::exception {
 public:
  explicit RecordRefused(const std::string& what) : nlohmann::json::exception(408, what.c_str()) {}
};

// The JSON value of a record's MessagePack data; throws the JSON library's parse error for
// invalid data and RecordRefused for data beyond the bounds.
nlohmann::json decode_record_data(const std::vector<std::uint8_t>& data);

// Why decode_record_data would refuse the data (the bound it passes, or the decoder's fault), without
// building anything; nullopt when it decodes. The writers ask it before storing a record.
std::optional<std::string> record_data_refusal(const std::vector<std::uint8_t>& data);

}  // namespace vorantel::platform::storage
