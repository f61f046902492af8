#include "vorantel/StreamSpace.h"

#include <algorithm>

namespace vorantel {

namespace {

// Stands in for a table in the identity space; never read.
const float identity_lut_placeholder[4] = {0.0f, 0.0f, 0.0f, 0.0f};

bool same_elements(const float4x4_matrix& a, const float4x4_matrix& b) noexcept {
  return std::equal(a.memptr(), a.memptr() + a.n_elem, b.memptr());
}

bool same_gamma(const VRTL_GammaParameters& a, const VRTL_GammaParameters& b) noexcept {
  return a.enabled == b.enabled && a.base == b.base && a.lin_side_break == b.lin_side_break &&
         a.lin_side_coeff == b.lin_side_coeff && a.lin_side_offset == b.lin_side_offset &&
         a.lin_side_slope == b.lin_side_slope && a.gamma_side_break == b.gamma_side_break;
}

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
  const LutDescriptor identity_lut{true, 4, 0, identity_lut_placeholder};
  space.transform_lut.forward = identity_lut;
  space.transform_lut.inverse = identity_lut;
  space.id = "rec_709_g22";
  space.name = "Rec.709";
  return space;
}

bool operator==(const StreamSpace::Params& a, const StreamSpace::Params& b) noexcept {
  return same_gamma(a.gamma, b.gamma) && same_log(a.log, b.log);
}

bool operator==(const StreamSpace::TransformFunc& a, const StreamSpace::TransformFunc& b) noexcept {
  return a.is_identity == b.is_identity && same_elements(a.cs_forward_matrix, b.cs_forward_matrix) &&
         same_elements(a.cs_inverse_matrix, b.cs_inverse_matrix) && a.cs_params == b.cs_params;
}

bool operator==(const StreamSpace::TransformLut& a, const StreamSpace::TransformLut& b) noexcept {
  return a.is_identity == b.is_identity && a.forward == b.forward && a.inverse == b.inverse;
}

bool operator==(const StreamSpace& a, const StreamSpace& b) noexcept {
  return a.type == b.type && a.expandable == b.expandable && a.transform_func == b.transform_func &&
         a.transform_lut == b.transform_lut && a.id == b.id && a.name == b.name;
}

}  // namespace vorantel
