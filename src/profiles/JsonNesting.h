#pragma once

// The walk that runs before the JSON library builds a value from outside data: its decoder recurses
// once per level and builds whatever it reads, so an input nested too deep, holding too many elements
// or too long a string is refused after a walk that builds nothing.

#include <cstddef>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorantel::platform::storage {

// What a walk allows; the defaults allow anything but depth.
struct WalkBounds {
  std::size_t max_depth = 64;
  std::size_t max_elements = std::numeric_limits<std::size_t>::max();  // values of every kind, containers too
  std::size_t max_string_bytes = std::numeric_limits<std::size_t>::max();
};

struct Nesting {
  bool within = true;       // no bound passed before the end or the fault
  std::string exceeded;     // which bound was passed, e.g. "more than 4096 elements"; empty when within
  std::string field;        // the key of the object member whose value passed the string bound, else empty
  std::exception_ptr fault;  // the decoder's own error, as it would throw it; null when none
};

namespace nesting_detail {

using nlohmann::json;

// Stops at the first bound passed or at the first fault.
class BoundsCheck {
 public:
  explicit BoundsCheck(const WalkBounds& bounds) : bounds_(bounds) {}
  bool null() { return count(); }
  bool boolean(bool) { return count(); }
  bool number_integer(json::number_integer_t) { return count(); }
  bool number_unsigned(json::number_unsigned_t) { return count(); }
  bool number_float(json::number_float_t, const json::string_t&) { return count(); }
  bool string(json::string_t& text) { return count() && fits(text, true); }
  bool binary(json::binary_t& bytes) { return count() && fits(bytes, true); }
  bool start_object(std::size_t) { return count() && enter(); }
  bool key(json::string_t& text) { return fits(text, false) && name(text); }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) { return count() && enter(); }
  bool end_array() { return leave(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    fault = std::make_exception_ptr(error);
    return false;
  }

  std::exception_ptr fault;
  std::string exceeded;
  std::string field;

 private:
  WalkBounds bounds_;
  std::size_t elements_ = 0;
  // For each open container, the key its values come under: an object's latest key, an array's that of
  // the member it is; its size is the depth.
  std::vector<std::string> fields_;

  bool count() { return ++elements_ <= bounds_.max_elements || refuse("more than " + std::to_string(bounds_.max_elements) + " elements"); }
  template <class Bytes>
  bool fits(const Bytes& bytes, bool value) {
    if (bytes.size() <= bounds_.max_string_bytes) return true;
    if (value && !fields_.empty()) field = fields_.back();
    return refuse("a string of " + std::to_string(bytes.size()) + " bytes, more than " + std::to_string(bounds_.max_string_bytes));
  }
  bool enter() {
    if (fields_.size() == bounds_.max_depth) return refuse("containers nested deeper than " + std::to_string(bounds_.max_depth) + " levels");
    fields_.push_back(fields_.empty() ? std::string() : fields_.back());
    return true;
  }
  bool name(const json::string_t& key) {
    fields_.back() = key;
    return true;
  }
  bool leave() {
    fields_.pop_back();
    return true;
  }
  bool refuse(std::string what) {
    exceeded = std::move(what);
    return false;
  }
};

}  // namespace nesting_detail

// Walks the whole input in the given format (strictly: nothing may follow the value) without
// building anything.
template <class Input>
Nesting check_bounds(const Input& input, nlohmann::json::input_format_t format, const WalkBounds& bounds) {
  nesting_detail::BoundsCheck check(bounds);
  const bool whole = nlohmann::json::sax_parse(input, &check, format, true);
  return Nesting{whole || check.fault != nullptr, check.exceeded, check.field, check.fault};
}

// The walk with the nesting bound alone.
template <class Input>
Nesting check_nesting(const Input& input, nlohmann::json::input_format_t format, std::size_t max_depth) {
  return check_bounds(input, format, WalkBounds{max_depth});
}

}  // namespace vorantel::platform::storage
