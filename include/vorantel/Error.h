#pragma once

#include <string>
#include <system_error>

namespace vorantel {

// Every code the system produces; the category itself only knows texts for 0 and 300,
// so callers show the message stored in the Error.
enum class ErrorCode : int {
  ok = 0,
  unsupported_format = 300,        // image or texture format the loader cannot handle
  operation_failed = 400,          // caught exception, directory creation, GPU read
  launch_failed = 500,             // a sibling tool could not be started
  not_found = 502,                 // profile, LUT file, tool executable
  buffer_unavailable = 503,        // GPU memory object or target buffer missing, host buffer too small
  read_only_or_bad_metadata = 504, // write refused by a read-only database, unparsable LUT metadata
  file_not_accessible = 505,       // missing file or missing permission
};

class ErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
  // Compares the numeric value only, whatever the code's category.
  bool equivalent(const std::error_code& code, int condition) const noexcept override;
  using std::error_category::equivalent;
};

// The process-wide category instance.
const ErrorCategory& error_category() noexcept;

std::error_code make_error_code(int value) noexcept;
std::error_code make_error_code(ErrorCode code) noexcept;

class Error {
 public:
  Error(const std::error_code& code, const std::string& message);
  Error(const Error&) = default;
  Error(Error&&) noexcept = default;
  Error& operator=(const Error&) = default;
  Error& operator=(Error&&) noexcept = default;
  ~Error() = default;

  // The stored text, or the category's text for the code when none was stored.
  std::string message() const;
  // True when the Error reports a failure.
  explicit operator bool() const noexcept { return code_.value() != 0; }
  int value() const noexcept { return code_.value(); }
  const std::error_code& code() const noexcept { return code_; }

 private:
  std::error_code code_;
  std::string message_;
};

// printf-style formatting into a 1024-byte buffer; longer text is cut at 1023 characters.
std::string format_error_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vorantel

template <>
struct std::is_error_code_enum<vorantel::ErrorCode> : std::true_type {};
