#include "profiles/MessagePack.h"

#include <exception>
#include <string>

#include "profiles/JsonNesting.h"

namespace vorantel::platform::storage {

using nlohmann::json;

namespace {

// The first bound the data passes, as the refusal says it; empty when within. A walk that stops at
// invalid data leaves the decoder's error in `fault`.
std::string bound_passed(const std::vector<std::uint8_t>& data, std::exception_ptr& fault) {
  if (data.size() > record_data_max_bytes) {
    return "record data of " + std::to_string(data.size()) + " bytes exceeds the limit of " +
           std::to_string(record_data_max_bytes);
  }
  const Nesting walk = check_bounds(data, json::input_format_t::msgpack,
                                    {record_data_max_depth, record_data_max_elements, record_data_max_string_bytes});
  fault = walk.fault;
  if (walk.within) return {};
  return (walk.field.empty() ? std::string("record data") : "record data field \"" + walk.field + "\"") + " holds " + walk.exceeded;
}

}  // namespace

json decode_record_data(const std::vector<std::uint8_t>& data) {
  std::exception_ptr fault;
  const std::string passed = bound_passed(data, fault);
  if (fault) std::rethrow_exception(fault);  // the decoder's own error, as from_msgpack throws it
  if (!passed.empty()) throw RecordRefused(passed);
  return json::from_msgpack(data, true, true);
}

std::optional<std::string> record_data_refusal(const std::vector<std::uint8_t>& data) {
  std::exception_ptr fault;
  std::string passed = bound_passed(data, fault);
  if (fault) {
    try {
      std::rethrow_exception(fault);
    } catch (const std::exception& e) {
      return std::string("record data does not decode: ") + e.what();
    }
  }
  if (passed.empty()) return std::nullopt;
  return passed;
}

}  // namespace vorantel::platform::storage
