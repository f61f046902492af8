#pragma once

// The optical pre-blur of the grain effects: a separable per-channel convolution whose rows are the
// quadratic-spline weights of resample_weights, one radius per channel.

#include "vorantel/gpu/HostTypes.h"
#include "vorantel/gpu/UnaryKernel.h"

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorantel {

struct DeresolutionOptions {
  float4 radius;  // red, green, blue, alpha
};

class OpticalResolution : public UnaryKernel {
 public:
  // The weight row of channel (0..3) from DeresolutionOptions in options; returns 1 (full
  // resolution). No options leave the row empty; std::bad_any_cast for other options,
  // std::out_of_range for a channel above 3.
  static float deresolution_weights(int channel, std::vector<float>& row, const std::optional<std::any>& options);

  OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, const DeresolutionOptions& radius,
                    const ChannelTransform& transform, std::int32_t address_mode,
                    bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  OpticalResolution(const void* command_queue, const DeresolutionOptions& radius, const ChannelTransform& transform,
                    std::int32_t address_mode, bool wait_until_completed = default_wait_until_completed,
                    const std::string& library_path = "");
  // Radius r for red, green and blue; alpha 0.
  OpticalResolution(const void* command_queue, float r, const ChannelTransform& transform, std::int32_t address_mode,
                    bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
};

}  // namespace vorantel
