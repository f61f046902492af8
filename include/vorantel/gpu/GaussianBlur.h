#pragma once

// Separable Gaussian blur per channel: a UnaryKernel whose row and column weights are normalised
// Gaussian rows of sigma = radius / 2. Radii above 17 are halved (and the channel filtered at half
// the size) until they fit, so the cost stays roughly flat for wide blurs.

#include "vorantel/gpu/BlurWeights.h"
#include "vorantel/gpu/UnaryKernel.h"

namespace vorantel {

class GaussianBlur : public UnaryKernel {
 public:
  // The weight function for rows and columns: the user data must hold a GaussianBlurOptions
  // (std::bad_any_cast otherwise); an empty optional leaves the channel alone.
  static float weights(int channel, std::vector<float>& row, const std::optional<std::any>& user_data);

  GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, const float4& radius,
               const ChannelTransform& transform, int edge_mode, float accuracy,
               bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  // radius (r, r, r, 0): alpha is left alone.
  GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, float radius, const ChannelTransform& transform,
               int edge_mode, float accuracy, bool wait_until_completed = default_wait_until_completed,
               const std::string& library_path = "");
  GaussianBlur(const void* command_queue, const float4& radius, const ChannelTransform& transform, int edge_mode,
               float accuracy, bool wait_until_completed = default_wait_until_completed,
               const std::string& library_path = "");
  GaussianBlur(const void* command_queue, float radius, const ChannelTransform& transform, int edge_mode,
               float accuracy, bool wait_until_completed = default_wait_until_completed,
               const std::string& library_path = "");

  // New radius per channel; the accuracy stays (0.001 when the user data was cleared).
  void set_radius(const float4& radius);
};

}  // namespace vorantel
