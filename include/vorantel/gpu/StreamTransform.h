#pragma once

// Converts a frame between a stream encoding and the working encoding in one direction
// (0 VRTL_Forward: working to stream; 1 VRTL_Inverse: stream to working), mixed with the clamped
// input by impact. Runs "kernel_stream_transform_ext" (kernels/stream_kernels.h) with the space's
// transfer-function records and matrices as arguments and its LUT from StreamTransformLutCache:
//   2 transform_lut                the cached table's texture
//   3, 4 gamma_params, log_params  the space's records as raw bytes
//   5, 6 matrices                  float4x4
//   7 direction                    4 raw bytes
//   8 transform_lut_enabled        the LUT is sampled only when transform_lut.is_identity is false
//                                  and the cache used the direction's own enabled table (never for
//                                  the identity space, VRTL_None or a missing table)
//   9 transform_function_enabled   not transform_func.is_identity
//   10 impact
// setup throws std::runtime_error, queueing nothing, when the cache has no table for the space.

#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/Kernel.h"

namespace vorantel {

class StreamTransform : public Kernel {
 public:
  StreamTransform(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, StreamSpace space, int direction, float impact,
                  bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~StreamTransform() override = default;

  void setup(CommandEncoder& encoder) override;

  const StreamSpace& get_space() const noexcept { return space_; }
  int get_direction() const noexcept { return direction_; }
  float get_impact() const noexcept { return impact_; }

 private:
  StreamSpace space_;
  int direction_;
  float impact_;
};

}  // namespace vorantel
