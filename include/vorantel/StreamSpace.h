#pragma once

// Host-side description of one colour encoding in which frames enter or leave
// the effect: its kind, transfer function, optional LUT pair, id and name.
// A value type: copies deep-copy the two strings and share the borrowed LUT data.

#include "vorantel/StreamSpaceFlags.h"

#include <armadillo>

#include <cstdint>
#include <string>

namespace vorantel {

// Fixed-size 4 x 4 float matrix; elements are stored column by column.
using float4x4_matrix = arma::fmat::fixed<4, 4>;

struct StreamSpace {
  // Flags shared with the GPU kernels: one byte in the CUDA build, 32-bit 0/1 in the OpenCL build.
  using flag_type = stream_flag_t;

  // The kernel-side LUT record with the host-only table pointer appended.
  struct LutDescriptor {
    flag_type enabled = 0;
    std::uint32_t size = 0;      // entries per axis of the cube
    std::uint32_t channels = 0;  // floats per entry
    // size^3 * channels floats, red fastest. Borrowed: points at tables that live
    // for the whole process, or at a placeholder that is never read.
    const float* data = nullptr;

    friend bool operator==(const LutDescriptor&, const LutDescriptor&) = default;
  };

  struct Params {
    VRTL_GammaParameters gamma{};
    VRTL_LogParameters log{};
  };

  struct TransformFunc {
    flag_type is_identity = 0;
    float4x4_matrix cs_forward_matrix{arma::fill::zeros};
    float4x4_matrix cs_inverse_matrix{arma::fill::zeros};
    Params cs_params{};
  };

  struct TransformLut {
    flag_type is_identity = 0;
    LutDescriptor forward{};
    LutDescriptor inverse{};
  };

  VRTL_StreamSpace_Type type = VRTL_ColorSpace;
  flag_type expandable = 0;
  TransformFunc transform_func{};
  TransformLut transform_lut{};
  std::string id = "rec_709_g22";
  std::string name = "Rec.709";

  // The identity space the State's input record starts from: no transfer
  // function, no LUT stage, "rec_709_g22" / "Rec.709".
  static StreamSpace identity();

  // {enabled, size 4, channels 0} over a 4 x 4 x 4 RGBA identity cube (256 floats): the identity
  // space's descriptors, and what the stream transform's LUT cache uploads for a space without a
  // table of its own, so a sampled placeholder leaves colours where they are.
  static const LutDescriptor& placeholder_lut() noexcept;
};

// Field-by-field equality (matrices element by element, LUT data by pointer).
bool operator==(const StreamSpace::Params& a, const StreamSpace::Params& b) noexcept;
bool operator==(const StreamSpace::TransformFunc& a, const StreamSpace::TransformFunc& b) noexcept;
bool operator==(const StreamSpace::TransformLut& a, const StreamSpace::TransformLut& b) noexcept;
bool operator==(const StreamSpace& a, const StreamSpace& b) noexcept;

}  // namespace vorantel
