/*
 * Builds a separable Gaussian blur on the unary kernel. The same static weights callback serves
 * rows and columns. The per-channel radius and accuracy ride in the options' user_data as
 * GaussianBlurOptions. The callback reads them back to fill one row of weights for each channel.
 * Four constructors cover a float4 or a single radius, with or without textures. set_radius swaps
 * the radius while keeping the current accuracy.
 */
#include "vorantel/gpu/GaussianBlur.h"

namespace vorantel {

namespace {

// Used only by set_radius when the options hold no GaussianBlurOptions to take the accuracy from.
constexpr float default_accuracy = 0.001f;

GaussianBlurOptions make_blur_options(const float4& radius, float accuracy) {
  GaussianBlurOptions o;
  o.radius = {radius.x, radius.y, radius.z, radius.w};
  o.accuracy = accuracy;
  return o;
}

// Gain 1 leaves the weights' overall level to the weight callback. The edge mode goes straight
// into the address field.
UnaryKernel::Options make_options(const float4& radius, int edge_mode, float accuracy) {
  UnaryKernel::Options options;
  options.row_weights = &GaussianBlur::weights;
  options.column_weights = &GaussianBlur::weights;
  options.user_data = std::any(make_blur_options(radius, accuracy));
  options.gain = 1.0f;
  options.address = edge_mode;
  return options;
}

// A single radius blurs red, green and blue alike and gives alpha a radius of 0.
float4 rgb_radius(float r) { return float4{r, r, r, 0.0f}; }

}  // namespace

// The row is cleared first, so a caller never sees stale weights. Without user data the row stays
// empty and 1 is returned. Otherwise the stored options and channel decide both the row and the
// returned value. The any_cast throws std::bad_any_cast if user_data holds another type.
float GaussianBlur::weights(int channel, std::vector<float>& row, const std::optional<std::any>& user_data) {
  row.clear();
  if (!user_data.has_value()) return 1.0f;
  const auto& options = std::any_cast<const GaussianBlurOptions&>(*user_data);
  return gaussian_blur_row(options, channel, row);
}

GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, const float4& radius,
                           const ChannelTransform& transform, int edge_mode, float accuracy,
                           bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, source, destination, make_options(radius, edge_mode, accuracy), transform,
                  wait_until_completed, library_path) {}

GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, float radius,
                           const ChannelTransform& transform, int edge_mode, float accuracy,
                           bool wait_until_completed, const std::string& library_path)
    : GaussianBlur(command_queue, source, destination, rgb_radius(radius), transform, edge_mode, accuracy,
                   wait_until_completed, library_path) {}

// The texture-less forms pass null textures, which must be set before the kernel can run.
GaussianBlur::GaussianBlur(const void* command_queue, const float4& radius, const ChannelTransform& transform,
                           int edge_mode, float accuracy, bool wait_until_completed, const std::string& library_path)
    : GaussianBlur(command_queue, nullptr, nullptr, radius, transform, edge_mode, accuracy, wait_until_completed,
                   library_path) {}

GaussianBlur::GaussianBlur(const void* command_queue, float radius, const ChannelTransform& transform,
                           int edge_mode, float accuracy, bool wait_until_completed, const std::string& library_path)
    : GaussianBlur(command_queue, nullptr, nullptr, rgb_radius(radius), transform, edge_mode, accuracy,
                   wait_until_completed, library_path) {}

// The options are copied, edited and set back whole. set_options then receives the new radius
// together with every other field unchanged.
void GaussianBlur::set_radius(const float4& radius) {
  Options options = get_options();
  float accuracy = default_accuracy;
  if (options.user_data.has_value()) accuracy = std::any_cast<const GaussianBlurOptions&>(*options.user_data).accuracy;
  options.user_data = std::any(make_blur_options(radius, accuracy));
  set_options(options);
}

}  // namespace vorantel
