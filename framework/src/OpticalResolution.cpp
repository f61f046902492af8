/*
 * Configures a separable unary GPU kernel that blurs each colour channel by its own radius. Every
 * constructor ends in the first one, which gives UnaryKernel one options record. In it,
 * deresolution_weights is both the row and the column weight callback, and the per-channel radii
 * travel as user data that the callback reads back for each channel.
 */
#include "vorantel/framework/OpticalResolution.h"

#include <stdexcept>

#include "vorantel/gpu/BlurWeights.h"

namespace vorantel {

namespace {

// Gain 1 and the same weight function in both directions give a symmetric separable blur. The
// radii are wrapped in std::any so the static callback can recover them.
UnaryKernel::Options deresolution_options(const DeresolutionOptions& radius, std::int32_t address_mode) {
  UnaryKernel::Options options;
  options.row_weights = &OpticalResolution::deresolution_weights;
  options.column_weights = &OpticalResolution::deresolution_weights;
  options.user_data = std::any(radius);
  options.gain = 1.0f;
  options.address = address_mode;
  return options;
}

}  // namespace

float OpticalResolution::deresolution_weights(int channel, std::vector<float>& row,
                                              const std::optional<std::any>& options) {
  row.clear();
  // With no user data the row stays empty, and the gain is still 1.
  if (!options.has_value()) return 1.0f;
  const auto& radius = std::any_cast<const DeresolutionOptions&>(*options).radius;
  const float radii[] = {radius.x, radius.y, radius.z, radius.w};
  // Channels 0 to 3 select x, y, z and w; any other channel throws before resample_weights runs.
  if (channel < 0 || channel > 3) throw std::out_of_range("invalid array<T, N> subscript");
  resample_weights(radii[channel], row);
  return 1.0f;
}

OpticalResolution::OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     const DeresolutionOptions& radius, const ChannelTransform& transform,
                                     std::int32_t address_mode, bool wait_until_completed,
                                     const std::string& library_path)
    : UnaryKernel(command_queue, source, destination, deresolution_options(radius, address_mode), transform,
                  wait_until_completed, library_path) {}

OpticalResolution::OpticalResolution(const void* command_queue, const DeresolutionOptions& radius,
                                     const ChannelTransform& transform, std::int32_t address_mode,
                                     bool wait_until_completed, const std::string& library_path)
    : OpticalResolution(command_queue, nullptr, nullptr, radius, transform, address_mode, wait_until_completed,
                        library_path) {}

// One radius blurs the first three channels equally and gives the fourth radius 0; for example, r
// = 2 becomes {2, 2, 2, 0}.
OpticalResolution::OpticalResolution(const void* command_queue, float r, const ChannelTransform& transform,
                                     std::int32_t address_mode, bool wait_until_completed,
                                     const std::string& library_path)
    : OpticalResolution(command_queue, DeresolutionOptions{{r, r, r, 0.0f}}, transform, address_mode,
                        wait_until_completed, library_path) {}

}  // namespace vorantel
