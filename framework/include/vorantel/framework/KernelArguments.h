#pragma once

// Named argument positions of the effects' GPU kernels.
//
// Every launch binds its source at 0 and its destination at 1 (Kernel.h); a kernel's own
// arguments start at first_argument. An effect's host class names them, per kernel, in an
// enumeration in the kernel's parameter order:
//
//   enum class LayerArg { resampled = first_argument, halation, ... };
//
// and binds them in a static bind_<pass>(encoder, derived, textures...) from what its static
// derive() computes. The setup handlers do nothing else, and the tests bind through the same
// functions: a test of derive() and a test of the kernel against its CPU reference together
// cover what actually runs.

#include "vorantel/gpu/CommandEncoder.h"

namespace vorantel {

inline constexpr int first_argument = 2;

// Sets value at the named position.
template <class Position, class Value>
void bind(CommandEncoder& encoder, Position position, const Value& value) {
  encoder.set(value, static_cast<int>(position));
}

}  // namespace vorantel
