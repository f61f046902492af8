#pragma once

// Numbers the plug-in declares to hosts (defaults, ranges) mostly come from the State's 32-bit floats.
// Widened as they are, 0.4f would be declared as 0.4000000059604645, and a host that checks ranges would
// refuse the 0.4 a user reads off the parameter.

namespace vorantel::ofx {

// The double of the shortest decimal that reads back as `value` (0.4 for 0.4f); infinities and NaN as
// they are.
double as_decimal(float value);

}  // namespace vorantel::ofx
