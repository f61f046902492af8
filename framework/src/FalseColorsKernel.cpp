/*
 * Draws a false-colour view in up to three passes over the destination. The source goes into the
 * destination through the gradient overlay when it is placed, or through a plain copy otherwise. A
 * map kernel then recolours the destination in place from a palette buffer, and a scale overlay is
 * drawn on top when placed. set_destination picks both overlay images at a resolution index taken
 * from the new destination.
 */
#include "vorantel/framework/FalseColorsKernel.h"

#include <vector>

#include "vorantel/HostSettings.h"
#include "vorantel/StateOptions.h"
#include "vorantel/gpu/FalseColorLegends.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/kernels/types.h"

namespace vorantel {

namespace {

const std::vector<float>& palette_values() {
  // Built once on first call and shared by every instance; levels_ below takes three floats per
  // entry.
  static const std::vector<float> values = make_false_color_palette();
  return values;
}

constexpr std::uint32_t palette_buffer_flags = 1;

}  // namespace

void FalseColorsKernel::bind_map(CommandEncoder& encoder, const std::shared_ptr<MemoryHolder>& palette,
                                 std::int32_t levels) {
  bind(encoder, MapArg::color_map, palette);
  bind(encoder, MapArg::levels, levels);
}

FalseColorsKernel::FalseColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : OverlayKernel(command_queue, source, destination, nullptr, {1.0f, false, true, true}, VRTL_Bicubic,
                    wait_until_completed, library_path) {
  // Reads and writes the destination, so it recolours whatever the first pass left there.
  false_color_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_falseColor", destination, destination,
                                                 wait_until_completed, library_path);
  scale_overlay_ = std::make_shared<OverlayKernel>(command_queue, destination, destination, nullptr,
                                                   Options{1.0f, false, scale_flipped(ofx::host_render_mode()), true},
                                                   VRTL_Bicubic, wait_until_completed, library_path);
  const auto& values = palette_values();
  palette_ = MemoryHolder::Make(command_queue, values.data(), values.size() * sizeof(float), palette_buffer_flags);
  // Example: a palette of 768 floats gives 256 levels.
  levels_ = static_cast<std::int32_t>(values.size() / 3);
  // Captures this, so it binds the current palette_ and levels_ at each run and sizes the grid
  // from the kernel's current destination, or an empty size when there is none.
  false_color_kernel_->setup_handler = [this](CommandEncoder& encoder) {
    bind_map(encoder, palette_, levels_);
    const auto& d = false_color_kernel_->get_destination();
    return d ? CommandEncoder::Size{d->get_width(), d->get_height(), d->get_depth()} : CommandEncoder::Size{};
  };
}

// Helpers go first, then the palette buffer the false-colour handler binds.
FalseColorsKernel::~FalseColorsKernel() {
  scale_overlay_.reset();
  false_color_kernel_.reset();
  palette_.reset();
}

void FalseColorsKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  OverlayKernel::set_destination(destination);
  // A null destination only changes the base target; the overlay images and the scale helper keep
  // their previous textures.
  if (!destination) return;
  const void* queue = get_command_queue();
  const int index = overlay::resolution_index(destination);
  set_overlay(overlay::false_color_gradient_image::instance().get_image(queue, index));
  scale_overlay_->set_source(destination);
  scale_overlay_->set_destination(destination);
  scale_overlay_->set_overlay(overlay::false_color_scale_image::instance().get_image(queue, index));
}

void FalseColorsKernel::process() {
  const auto& destination = get_destination();
  if (get_placed()) {
    Kernel::process();
  } else {
    PassKernel(get_command_queue(), get_source(), destination, get_wait_completed(), get_library_path()).process();
  }
  // Runs after either first pass, recolouring the destination in place.
  false_color_kernel_->process(destination, destination);
  if (scale_overlay_->get_placed()) scale_overlay_->process();
}

}  // namespace vorantel
