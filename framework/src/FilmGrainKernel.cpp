/*
 * Adds film grain to a frame in three GPU steps. process generates grain from the source into a
 * fresh texture sized from a canvas-to-destination ratio, then pre-blurs the source into the
 * destination with either OpticalResolution or FastBlur. Finally, a resampler kernel reads the
 * destination and the grain and writes the destination in place. Generator options are derived in
 * the constructor and again in set_state, while the texture sizes and tone weights are recomputed
 * on every process.
 */
#include "vorantel/framework/FilmGrainKernel.h"

#include <algorithm>
#include <cmath>

#include "vorantel/framework/OpticalResolution.h"
#include "vorantel/gpu/FastBlur.h"

namespace vorantel {

namespace {

constexpr std::uint32_t scratch_texture_flags = 8;
// Caps each side of the grain texture at 8192 pixels.
constexpr float max_grain_side = 8192.0f;

}  // namespace

// Maps the value to its fraction of the min..max span and then adds min: a value of 0.75 with min
// 0.5 and max 1 gives 0.5 + 0.5 = 1.0.
float FilmGrainKernel::segment_value(const State::Segment& s) { return (s.value - s.min) / (s.max - s.min) + s.min; }

// This quadratic maps 0 to 0.2 and 1 to 0.68 + 0.12 + 0.2 = 1.0.
float FilmGrainKernel::response(float x) { return 0.68f * x + 0.12f * x * x + 0.2f; }

FilmGrainGenerator::Options FilmGrainKernel::generator_options(const State& state) {
  const auto& g = state.grain_options;
  FilmGrainGenerator::Options o;
  // Clustering and colouring are switched on here regardless of the options; an uncoloured grain
  // is instead expressed by a colour amount of 1.0.
  o.is_clustered = 1;
  o.colored = 1;
  o.cluster_size = g.cluster_size;
  o.scale = std::clamp(segment_value(g.scale), 0.5f, 1.4f);
  o.color = g.is_colored ? segment_value(g.color) : 1.0f;
  o.rotation = g.rotation;
  return o;
}

// Takes the larger of the width and height ratios. For example, a canvas of 4000x3000 over a
// 2000x1000 target gives max(2, 3) = 3, and a NaN width ratio falls back to the height ratio.
float FilmGrainKernel::canvas_ratio(const State::Grain::CanvasSize& canvas, std::size_t width, std::size_t height) {
  const float across = canvas.width / static_cast<float>(width);
  const float down = canvas.height / static_cast<float>(height);
  if (std::isnan(across)) return down;
  return std::max(across, down);
}

float FilmGrainKernel::prefilter_radius(const State& state, float ratio) {
  const auto& g = state.grain_options;
  float c = segment_value(g.scale) * g.resolution_factor.kernel_value() / ratio;
  // The negated test also catches NaN, so a zero, negative or undefined size factor yields a
  // radius of 0.
  if (!(c > 0.0f)) c = 0.0f;
  // For example, an amount segment of 1 gives a response of 1.0, and with c = 0.5 the radius is
  // 0.935.
  return response(segment_value(g.amount)) * c * 1.87f;
}

void FilmGrainKernel::prefilter(const Kernel& owner, const State& state, float radius,
                                const std::shared_ptr<TextureHolder>& source,
                                const std::shared_ptr<TextureHolder>& destination) {
  const void* queue = owner.get_command_queue();
  const bool wait = owner.get_wait_completed();
  const std::string& library = owner.get_library_path();
  // resolution_type 0 selects OpticalResolution with a neutral channel transform and clamped
  // addressing; any other value selects FastBlur.
  if (state.grain_options.resolution_type == 0) {
    ChannelTransform neutral;
    neutral.direction = VRTL_None;
    OpticalResolution(queue, radius, neutral, VRTL_ADDRESS_CLAMP, wait, library).process(source, destination);
  } else {
    FastBlur(queue, nullptr, nullptr, radius, wait, library).process(source, destination);
  }
}

FilmGrainKernel::Derived FilmGrainKernel::derive(const State& state, const State::Grain::CanvasSize& canvas,
                                                 const TextureDesc& destination) {
  const auto& g = state.grain_options;
  Derived d;
  d.ratio = canvas_ratio(canvas, destination.width, destination.height);
  d.grain = destination;
  // The grain size is the destination size times the ratio, truncated: a 3000-pixel side at ratio
  // 3 gives 9000, which is capped at 8192.
  d.grain.width = static_cast<std::size_t>(std::min(max_grain_side, static_cast<float>(destination.width) * d.ratio));
  d.grain.height =
      static_cast<std::size_t>(std::min(max_grain_side, static_cast<float>(destination.height) * d.ratio));
  // The grain descriptor starts as a copy of the destination's and then overrides only its size,
  // format and flags.
  d.grain.pixel_format = intermediate_pixel_format;
  d.grain.mem_flags = scratch_texture_flags;
  d.prefilter_radius = prefilter_radius(state, d.ratio);
  d.scale = segment_value(g.scale);
  d.amount = response(segment_value(g.amount));
  d.shadows = response(segment_value(g.shadows));
  d.midtones = response(segment_value(g.midtones));
  d.highlights = response(segment_value(g.highlights));
  return d;
}

void FilmGrainKernel::bind_resampler(CommandEncoder& encoder, const Derived& d,
                                     const std::shared_ptr<TextureHolder>& grain) {
  bind(encoder, ResamplerArg::grain, grain);
  bind(encoder, ResamplerArg::scale, d.scale);
  bind(encoder, ResamplerArg::amount, d.amount);
  bind(encoder, ResamplerArg::shadows, d.shadows);
  bind(encoder, ResamplerArg::midtones, d.midtones);
  bind(encoder, ResamplerArg::highlights, d.highlights);
}

FilmGrainKernel::FilmGrainKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_film_grain_resampler", source, destination, wait_until_completed, library_path),
      state_(state),
      canvas_size_(state.grain_options.canvas_size),
      generator_options_(generator_options(state)) {}

FilmGrainKernel::~FilmGrainKernel() = default;

// Only the state and the generator options are refreshed; canvas_size_ keeps the value taken at
// construction.
void FilmGrainKernel::set_state(const State& state) {
  state_ = state;
  generator_options_ = generator_options(state);
}

float FilmGrainKernel::get_canvas_ratio() const {
  const auto& d = get_destination();
  return canvas_ratio(canvas_size_, d->get_width(), d->get_height());
}

// This uses the same derive call as process, so make_grain_texture yields the descriptor that
// process would allocate.
TextureDesc FilmGrainKernel::get_grain_desc() const {
  return derive(state_, canvas_size_, get_destination()->get_desc()).grain;
}

std::shared_ptr<TextureHolder> FilmGrainKernel::make_grain_texture() const {
  return TextureHolder::Make(get_command_queue(), get_grain_desc());
}

void FilmGrainKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  // Without both a source and a destination the call does nothing.
  if (!source || !destination) return;
  const Derived d = derive(state_, canvas_size_, destination->get_desc());
  // The grain follows the unblurred frame's luma: it is generated before the pre-blur, which in the
  // chain overwrites the source (Base runs every item in place on one texture).
  const auto grain = TextureHolder::Make(get_command_queue(), d.grain);
  FilmGrainGenerator(get_command_queue(), generator_options_, source, grain, get_wait_completed(),
                     get_library_path())
      .process();
  // This overwrites the destination with the blurred source; the grain texture already holds its
  // own result.
  prefilter(*this, state_, d.prefilter_radius, source, destination);
  // The resampler reads the pre-blurred destination and writes it in place.
  execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
    // The destination is bound as both input and output, and the dispatch covers its full width,
    // height and depth.
    encoder.set(destination, 0);
    encoder.set(destination, 1);
    bind_resampler(encoder, d, grain);
    return {destination->get_width(), destination->get_height(), destination->get_depth()};
  });
}

}  // namespace vorantel
