#pragma once

// The stream list the plug-in offers, built from the host settings of the load step at the moment
// of construction (vorantel/HostSettings.h):
//   always                  "rec_709_g22" Rec.709, "rec_2020_g22" Rec.2020, "apple_gamma" Apple Gamma 2.0
//   extra_streams_enabled   "aces_cct_ap1", "dvr_wg_rec709", "dvr_wg_intermediate" (LUT pairs) and
//                           "cineon_log" (forward Cineon table only)
//   host_is_resolve         "camera" Choose Camera (type VRTL_Camera)
// Every entry has identity matrices. The transfer function of all but Apple Gamma follows
// stream_set: 1 gives gamma G (x^(10/9) forward, negatives unchanged), anything else the identity;
// Apple Gamma always has gamma G. The LUT descriptors are those of vorantel/gpu/StreamLuts.h.

#include "vorantel/gpu/StreamInput.h"

namespace vorantel::processor::ofx {

class StreamInputOfx : public StreamInput {
 public:
  StreamInputOfx();

  // Gamma G: enabled, base 10/9 as a float, slope and coefficient 1, every break and offset 0.
  static VRTL_GammaParameters gamma_g() noexcept;
};

}  // namespace vorantel::processor::ofx
