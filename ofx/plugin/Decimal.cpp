#include "Decimal.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vorantel::ofx {

double as_decimal(float value) {
  if (!std::isfinite(value)) return value;
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  double decimal = value;
  // Locale-free both ways: a host's numeric locale cannot change the result.
  if (written.ec == std::errc{}) std::from_chars(text, written.ptr, decimal);
  return decimal;
}

}  // namespace vorantel::ofx
