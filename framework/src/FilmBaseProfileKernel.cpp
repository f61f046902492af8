/*
 * Applies a film profile made of up to three LUT textures (under, normal, over) plus opacity, ISO
 * mixing and compression values. load_profile stores the options, fetches the profile from a cache
 * shared across the process, keyed by path, cache directory, stream space and type, and keeps its
 * textures. process and setup both fill empty LUT slots from a present one, and process copies the
 * source through when no slot has a texture. FilmProfileKernel reads the State's film section and
 * FilmPrintProfileKernel its print-media section, and each reloads through load_profile in
 * set_state.
 */
#include "vorantel/framework/FilmBaseProfileKernel.h"

#include "vorantel/gpu/CLutTransform.h"
#include "vorantel/gpu/PassKernel.h"

#include <cmath>

namespace vorantel {

namespace {

constexpr int profile_type = 2;

FilmProfileCache& film_profile_cache() {
  static FilmProfileCache cache;
  return cache;
}

// Slots whose LUT is missing stay null, and a null profile gives three nulls.
FilmBaseProfileKernel::Luts textures_of(const std::shared_ptr<FilmProfile>& profile) {
  FilmBaseProfileKernel::Luts luts{};
  if (!profile) return luts;
  for (int i = 0; i < 3; ++i) {
    const auto& lut = profile->get_lut(i);
    if (lut) luts[static_cast<std::size_t>(i)] = lut->get_texture();
  }
  return luts;
}

}  // namespace

FilmBaseProfileKernel::Derived FilmBaseProfileKernel::derive(const State::FilmProfile& options) {
  Derived d;
  d.opacity = options.opacity.kernel_value();
  d.iso_index = options.iso_index;
  // Gaussian weight of iso_index: 0 gives 1, 0.5 gives x = 1 and about 0.61, 1 gives x = 2 and
  // exp(-2), about 0.14.
  const float x = 2.0f * options.iso_index;
  d.mixing_opacity = std::exp(-0.5f * x * x);
  d.compression_enabled = options.compression_enabled;
  d.compression_impact = options.compression_impact.kernel_value();
  d.compensate_paper = options.compensate_paper;
  return d;
}

std::optional<FilmBaseProfileKernel::Luts> FilmBaseProfileKernel::resolve_luts(const Luts& luts) {
  // The normal slot is preferred as filler, else the first non-null slot. Example: {null, null, B}
  // becomes {B, B, B}, and {A, N, null} becomes {A, N, N}.
  std::shared_ptr<TextureHolder> fill = luts[1];
  for (const auto& lut : luts)
    if (!fill && lut) fill = lut;
  // All three slots empty: no binding is possible.
  if (!fill) return std::nullopt;
  Luts resolved = luts;
  for (auto& lut : resolved)
    if (!lut) lut = fill;
  return resolved;
}

void FilmBaseProfileKernel::bind_profile(CommandEncoder& encoder, const Derived& d, const Luts& luts) {
  bind(encoder, Arg::under, luts[0]);
  bind(encoder, Arg::normal, luts[1]);
  bind(encoder, Arg::over, luts[2]);
  bind(encoder, Arg::opacity, d.opacity);
  bind(encoder, Arg::iso_index, d.iso_index);
  bind(encoder, Arg::mixing_opacity, d.mixing_opacity);
  bind(encoder, Arg::compression_enabled, d.compression_enabled);
  bind(encoder, Arg::compression_impact, d.compression_impact);
  bind(encoder, Arg::compensate_paper, d.compensate_paper);
}

FilmBaseProfileKernel::FilmBaseProfileKernel(const void* command_queue, const State::FilmProfile& record,
                                             const StreamSpace& stream_space, int type,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_vorantel_film_profile", source, destination, wait_until_completed, library_path) {
  load_profile(record, stream_space, type);
}

FilmBaseProfileKernel::~FilmBaseProfileKernel() = default;

void FilmBaseProfileKernel::load_profile(const State::FilmProfile& record, const StreamSpace& stream_space,
                                         int type) {
  // Kept so setup can derive the kernel values later without the State.
  options_ = record;
  stream_space_ = stream_space;
  type_ = type;
  film_profile_ = film_profile_cache().get(get_command_queue(), options_.profile.get_path(),
                                          options_.profile.get_cache_dir(), stream_space_, type_);
  luts_ = textures_of(film_profile_);
}

void FilmBaseProfileKernel::process() {
  // Uses the same test as setup, so the kernel runs only when setup will bind three textures.
  if (resolve_luts(luts_)) {
    Kernel::process();
    return;
  }
  PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed(), "").process();
}

void FilmBaseProfileKernel::setup(CommandEncoder& encoder) {
  // derive runs at every setup, so the bound values always follow the last loaded options_.
  if (const auto luts = resolve_luts(luts_)) bind_profile(encoder, derive(options_), *luts);
}

FilmProfileKernel::FilmProfileKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.film, state.input.space, profile_type, source, destination,
                            wait_until_completed, library_path) {}

void FilmProfileKernel::set_state(const State& state) {
  load_profile(state.film, state.input.space, profile_type);
}

FilmPrintProfileKernel::FilmPrintProfileKernel(const void* command_queue, const State& state,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.print_options.print_media, state.input.space, profile_type, source,
                            destination, wait_until_completed, library_path) {
  // Once more: the cache answers from memory when the first load succeeded and tries the file
  // again when it failed.
  const State copy = state;
  load_profile(copy.print_options.print_media, copy.input.space, profile_type);
}

void FilmPrintProfileKernel::set_state(const State& state) {
  State copy = state;
  // Every state update loads print media with compression off, while the constructor's loads keep
  // the State's value.
  copy.print_options.print_media.compression_enabled = false;
  load_profile(copy.print_options.print_media, copy.input.space, profile_type);
}

}  // namespace vorantel
