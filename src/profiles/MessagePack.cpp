#include "profiles/MessagePack.h"

#include <string>

namespace vorantel::platform::storage {

namespace {

using nlohmann::json;

// Checks the whole blob without building anything; stops at the first container nested beyond
// the limit, so the library's recursive decoder never goes deeper than that.
class DepthCheck {
 public:
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return enter(); }
  bool key(json::string_t&) { return true; }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_array() { return leave(); }
  // The decoder's own error, as from_msgpack would throw it.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  std::size_t depth_ = 0;

  bool enter() { return ++depth_ <= record_data_max_depth; }
  bool leave() {
    --depth_;
    return true;
  }
};

}  // namespace

json decode_record_data(const std::vector<std::uint8_t>& data) {
  if (data.size() > record_data_max_bytes) {
    throw json::out_of_range::create(408, "record data of " + std::to_string(data.size()) +
                                              " bytes exceeds the limit of " + std::to_string(record_data_max_bytes),
                                     nullptr);
  }
  // The check only stops early when a container is nested too deep.
  DepthCheck check;
  if (!json::sax_parse(data, &check, json::input_format_t::msgpack, true)) {
    throw json::out_of_range::create(
        408, "record data nested deeper than " + std::to_string(record_data_max_depth) + " levels", nullptr);
  }
  return json::from_msgpack(data, true, true);
}

}  // namespace vorantel::platform::storage
