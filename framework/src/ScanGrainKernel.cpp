/*
 * Adds film grain to a frame on the GPU. It first pre-blurs the source into the destination, then
 * runs kernel_scan_grain in place on that destination. On each process call it derives shader
 * values from the stored State, the generator options and the canvas size captured at
 * construction, then binds them with a value drawn from one timer shared by all instances.
 * set_state refreshes the state and the generator options but keeps the canvas size.
 */
#include "vorantel/framework/ScanGrainKernel.h"

#include <algorithm>
#include <cmath>

#include "vorantel/framework/FilmGrainKernel.h"

namespace vorantel {

ScanGrainKernel::Derived ScanGrainKernel::derive(const State& state, const FilmGrainGenerator::Options& options,
                                                 const State::Grain::CanvasSize& canvas,
                                                 const TextureDesc& destination) {
  const auto& g = state.grain_options;
  const auto v = FilmGrainKernel::segment_value;
  const auto r = FilmGrainKernel::response;
  // Frame size relative to 1920 x 1080, and the larger ratio wins; for example, 3840 x 1080 gives
  // max(2, 1) = 2. A NaN width ratio falls back to the height ratio.
  const float across = static_cast<float>(destination.width) / 1920.0f;
  const float down = static_cast<float>(destination.height) / 1080.0f;
  const float q = std::isnan(across) ? down : std::max(across, down);
  Derived d;
  d.prefilter_radius =
      FilmGrainKernel::prefilter_radius(state, FilmGrainKernel::canvas_ratio(canvas, destination.width,
                                                                              destination.height));
  // Grain scale is doubled and grows with the frame, so a 3840 x 2160 frame gets twice the scale
  // of a 1920 x 1080 one.
  d.scale = 2.0f * v(g.scale) * q;
  // Only the amount is halved after the response curve; the tonal weights go through the same
  // curve unhalved.
  d.amount = 0.5f * r(v(g.amount));
  d.shadows = r(v(g.shadows));
  d.midtones = r(v(g.midtones));
  d.highlights = r(v(g.highlights));
  d.cluster_size = options.cluster_size;
  d.colored = options.colored;
  d.color = options.color;
  d.rotation = options.rotation;
  return d;
}

void ScanGrainKernel::bind_scan_grain(CommandEncoder& encoder, const Derived& d, float timer) {
  bind(encoder, Arg::scale, d.scale);
  bind(encoder, Arg::amount, d.amount);
  bind(encoder, Arg::shadows, d.shadows);
  bind(encoder, Arg::midtones, d.midtones);
  bind(encoder, Arg::highlights, d.highlights);
  bind(encoder, Arg::cluster_size, d.cluster_size);
  bind(encoder, Arg::colored, d.colored);
  bind(encoder, Arg::color, d.color);
  bind(encoder, Arg::rotation, d.rotation);
  bind(encoder, Arg::timer, timer);
}

GrainTimer& ScanGrainKernel::timer() {
  // Function-local static built on the first call, so every ScanGrainKernel draws from one timer.
  static GrainTimer timer;
  return timer;
}

ScanGrainKernel::ScanGrainKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_scan_grain", source, destination, wait_until_completed, library_path),
      state_(state),
      canvas_size_(state.grain_options.canvas_size),
      generator_options_(FilmGrainKernel::generator_options(state)) {}

ScanGrainKernel::~ScanGrainKernel() = default;

void ScanGrainKernel::set_state(const State& state) {
  state_ = state;
  generator_options_ = FilmGrainKernel::generator_options(state);
}

void ScanGrainKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return;
  const Derived d = derive(state_, generator_options_, canvas_size_, destination->get_desc());
  FilmGrainKernel::prefilter(*this, state_, d.prefilter_radius, source, destination);
  // The grain reads the pre-blurred destination and writes it in place.
  execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
    // The same texture is bound at slots 0 and 1, so the shader reads the prefiltered image and
    // writes over it. The grid covers its width, height and depth.
    encoder.set(destination, 0);
    encoder.set(destination, 1);
    bind_scan_grain(encoder, d, timer().draw());
    return {destination->get_width(), destination->get_height(), destination->get_depth()};
  });
}

}  // namespace vorantel
