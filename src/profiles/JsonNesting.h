#pragma once

// The nesting check that runs before the JSON library builds a value from outside data: its
// decoder recurses once per level and builds whatever it reads, so a deep input is refused
// after a walk that builds nothing.

#include <cstddef>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

namespace vorantel::platform::storage {

struct Nesting {
  bool within = true;       // no container nested beyond the limit before the end or the fault
  std::exception_ptr fault;  // the decoder's own error, as it would throw it; null when none
};

namespace nesting_detail {

using nlohmann::json;

// Stops at the first container nested beyond the limit or at the first fault.
class DepthCheck {
 public:
  explicit DepthCheck(std::size_t max_depth) : max_depth_(max_depth) {}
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
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    fault = std::make_exception_ptr(error);
    return false;
  }

  std::exception_ptr fault;

 private:
  std::size_t max_depth_;
  std::size_t depth_ = 0;

  bool enter() { return ++depth_ <= max_depth_; }
  bool leave() {
    --depth_;
    return true;
  }
};

}  // namespace nesting_detail

// Walks the whole input in the given format (strictly: nothing may follow the value) without
// building anything.
template <class Input>
Nesting check_nesting(const Input& input, nlohmann::json::input_format_t format, std::size_t max_depth) {
  nesting_detail::DepthCheck check(max_depth);
  const bool whole = nlohmann::json::sax_parse(input, &check, format, true);
  return Nesting{whole || check.fault != nullptr, check.fault};
}

}  // namespace vorantel::platform::storage
