/*
 * Supplies the library's std::error_code category, which turns numeric codes into text, and
 * make_error_code overloads for ints and ErrorCode. Error pairs a code with an optional message
 * that overrides the category text. Two printf-style helpers format text into a fixed buffer, and
 * one of them adds a library prefix.
 */
#include "vorantel/Error.h"

#include <cstdarg>
#include <cstdio>

namespace vorantel {

const char* ErrorCategory::name() const noexcept { return "Vorantel"; }

std::string ErrorCategory::message(int value) const {
  // Only 0 and 300 have their own text; any other value, including other ErrorCode values, reads
  // as "Unknown error".
  switch (value) {
    case 0:
      return "OK";
    case 300:
      return "Not supported format";
    default:
      return "Unknown error";
  }
}

// Only the numeric values are compared, so a code from another category with the same number
// counts as equivalent.
bool ErrorCategory::equivalent(const std::error_code& code, int condition) const noexcept {
  return code.value() == condition;
}

const ErrorCategory& error_category() noexcept {
  static const ErrorCategory instance;
  return instance;
}

std::error_code make_error_code(int value) noexcept { return {value, error_category()}; }

std::error_code make_error_code(ErrorCode code) noexcept { return make_error_code(static_cast<int>(code)); }

Error::Error(const std::error_code& code, const std::string& message) : code_(code), message_(message) {}

// An empty stored message falls back to the category's text for the code.
std::string Error::message() const { return message_.empty() ? code_.message() : message_; }

namespace {

constexpr std::size_t message_buffer_size = 1024;

std::string vformat(const char* format, va_list args) {
  // The zeroed buffer means output longer than 1023 characters is cut off, never unterminated.
  char buffer[message_buffer_size] = {};
  std::vsnprintf(buffer, message_buffer_size, format, args);
  return std::string(buffer);
}

}  // namespace

std::string format_error_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return "Vorantel error: " + text;
}

std::string format_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

}  // namespace vorantel
