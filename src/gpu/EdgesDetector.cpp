/*
 * Finds edges on the GPU in four steps. It blurs the source, runs kernel_derivative_edges into an
 * intermediate texture, and blurs that result in place with the smoothing radius. Finally it
 * resamples the result bilinearly into the destination, which may differ in size from the source.
 */
#include "vorantel/gpu/EdgesDetector.h"

#include <stdexcept>

#include "vorantel/gpu/FastBlur.h"
#include "vorantel/gpu/ResampleKernel.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/gpu/kernels/types.h"

namespace vorantel {

EdgesDetector::EdgesDetector(const void* command_queue, const Options& options,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "kernel_derivative_edges", source, destination, wait_until_completed, library_path),
      options_(options) {}

EdgesDetector::~EdgesDetector() = default;

void EdgesDetector::set_source(const std::shared_ptr<TextureHolder>& source) { Kernel::set_source(source); }

void EdgesDetector::process() {
  const auto& source = get_source();
  const auto& destination = get_destination();
  if (!source || !destination)
    throw std::runtime_error(get_kernel_name() + ": edge detection needs a source and a destination texture");
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  // The edge texture copies the source's desc but uses intermediate_pixel_format.
  TextureDesc edge_desc = source->get_desc();
  edge_desc.pixel_format = intermediate_pixel_format;
  const auto edges = TextureHolder::Make(get_command_queue(), edge_desc);

  // The first blur radius falls as detail rises: detail 1 gives 1, detail 0 gives 16, and 0.5
  // gives 8.5.
  FastBlur blur(get_command_queue(), nullptr, nullptr, (1.0f - options_.detail) * 15.0f + 1.0f, wait, library);
  {
    // A float texture of the source's size; kept 2D even for a one-texel-high source.
    TextureDesc blurred_desc{source->get_width(), source->get_height(), 1, 4, TextureDesc::rgba32float,
                             TextureDesc::texture_2d, TextureDesc::read_write, ""};
    const auto blurred = TextureHolder::Make(get_command_queue(), blurred_desc);
    blur.process(source, blurred);
    // The derivative pass reads the blurred copy and writes edges over its full 2D size.
    execute([&](CommandEncoder& encoder) {
      encoder.set(blurred, 0);
      encoder.set(edges, 1);
      encoder.set(options_.radius, 2);
      encoder.set(options_.edge_strength, 3);
      return CommandEncoder::Size{edges->get_width(), edges->get_height(), 1};
    });
  }
  // The same FastBlur is reused with the smoothing radius, blurring edges in place.
  blur.set_radius(options_.smoothing);
  blur.process(edges, edges);
  // Bilinear resampling fits the intermediate result to the destination's size.
  ResampleKernel(get_command_queue(), edges, destination, VRTL_Bilinear, wait, library).process();
}

}  // namespace vorantel
