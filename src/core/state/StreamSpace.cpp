/*
 * Builds the identity stream space and defines equality for stream spaces. The identity uses unit
 * matrices, default parameters and one placeholder LUT that points at a constant 4 x 4 x 4 cube.
 * The == operators go member by member: matrices are compared element by element, curve parameters
 * field by field, and LUT descriptors through their own ==.
 */
#include "vorantel/StreamSpace.h"

#include <algorithm>
#include <array>

namespace vorantel {

namespace {

// A 4 x 4 x 4 identity cube, red fastest: entry (r, g, b) holds (r, g, b) / 3 and alpha 1.
constexpr std::array<float, 256> make_identity_cube() {
  std::array<float, 256> cube{};
  // For i = 27: r = 27 % 4 = 3, g = 27 / 4 % 4 = 2, b = 27 / 16 = 1, stored as (1, 2/3, 1/3, 1).
  for (int i = 0; i < 64; ++i) {
    cube[i * 4 + 0] = static_cast<float>(i % 4) / 3.0f;
    cube[i * 4 + 1] = static_cast<float>(i / 4 % 4) / 3.0f;
    cube[i * 4 + 2] = static_cast<float>(i / 16) / 3.0f;
    cube[i * 4 + 3] = 1.0f;
  }
  return cube;
}

constexpr std::array<float, 256> identity_cube = make_identity_cube();

// Compares every stored element in order. A single differing entry makes the matrices unequal.
bool same_elements(const float4x4_matrix& a, const float4x4_matrix& b) noexcept {
  return std::equal(a.memptr(), a.memptr() + a.n_elem, b.memptr());
}

// Each field of the gamma curve must match exactly.
bool same_gamma(const VRTL_GammaParameters& a, const VRTL_GammaParameters& b) noexcept {
  return a.enabled == b.enabled && a.base == b.base && a.lin_side_break == b.lin_side_break &&
         a.lin_side_coeff == b.lin_side_coeff && a.lin_side_offset == b.lin_side_offset &&
         a.lin_side_slope == b.lin_side_slope && a.gamma_side_break == b.gamma_side_break;
}

// Each field of the log curve must match exactly, log2_base included.
bool same_log(const VRTL_LogParameters& a, const VRTL_LogParameters& b) noexcept {
  return a.enabled == b.enabled && a.base == b.base && a.log_side_slope == b.log_side_slope &&
         a.log_side_offset == b.log_side_offset && a.lin_side_slope == b.lin_side_slope &&
         a.lin_side_offset == b.lin_side_offset && a.lin_side_break == b.lin_side_break &&
         a.log_side_break == b.log_side_break && a.linear_slope == b.linear_slope &&
         a.linear_offset == b.linear_offset && a.log2_base == b.log2_base;
}

}  // namespace

StreamSpace StreamSpace::identity() {
  StreamSpace space{};
  space.type = VRTL_ColorSpace;
  space.expandable = false;
  space.transform_func.is_identity = true;
  space.transform_func.cs_forward_matrix.eye();
  space.transform_func.cs_inverse_matrix.eye();
  space.transform_func.cs_params = Params{};
  space.transform_lut.is_identity = true;
  space.transform_lut.forward = placeholder_lut();
  // Both directions point at the same placeholder descriptor.
  space.transform_lut.inverse = placeholder_lut();
  space.id = "rec_709_g22";
  space.name = "Rec.709";
  return space;
}

const StreamSpace::LutDescriptor& StreamSpace::placeholder_lut() noexcept {
  // Constant-initialised: valid from any static initialiser.
  static constinit const LutDescriptor placeholder{true, 4, 0, identity_cube.data()};
  return placeholder;
}

bool operator==(const StreamSpace::Params& a, const StreamSpace::Params& b) noexcept {
  return same_gamma(a.gamma, b.gamma) && same_log(a.log, b.log);
}

bool operator==(const StreamSpace::TransformFunc& a, const StreamSpace::TransformFunc& b) noexcept {
  return a.is_identity == b.is_identity && same_elements(a.cs_forward_matrix, b.cs_forward_matrix) &&
         same_elements(a.cs_inverse_matrix, b.cs_inverse_matrix) && a.cs_params == b.cs_params;
}

bool operator==(const StreamSpace::TransformLut& a, const StreamSpace::TransformLut& b) noexcept {
  // The LUTs are compared through LutDescriptor's own ==.
  return a.is_identity == b.is_identity && a.forward == b.forward && a.inverse == b.inverse;
}

// Every member must match, id and display name included, so a space built like identity() compares
// equal to it.
bool operator==(const StreamSpace& a, const StreamSpace& b) noexcept {
  return a.type == b.type && a.expandable == b.expandable && a.transform_func == b.transform_func &&
         a.transform_lut == b.transform_lut && a.id == b.id && a.name == b.name;
}

}  // namespace vorantel
