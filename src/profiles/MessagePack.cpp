#include "profiles/MessagePack.h"

#include <exception>
#include <string>

#include "profiles/JsonNesting.h"

namespace vorantel::platform::storage {

using nlohmann::json;

json decode_record_data(const std::vector<std::uint8_t>& data) {
  if (data.size() > record_data_max_bytes) {
    throw json::out_of_range::create(408, "record data of " + std::to_string(data.size()) +
                                              " bytes exceeds the limit of " + std::to_string(record_data_max_bytes),
                                     nullptr);
  }
  const Nesting walk = check_bounds(data, json::input_format_t::msgpack,
                                    {record_data_max_depth, record_data_max_elements, record_data_max_string_bytes});
  if (walk.fault) std::rethrow_exception(walk.fault);  // the decoder's own error, as from_msgpack throws it
  if (!walk.within) throw json::out_of_range::create(408, "record data holds " + walk.exceeded, nullptr);
  return json::from_msgpack(data, true, true);
}

}  // namespace vorantel::platform::storage
