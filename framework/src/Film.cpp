#include "vorantel/framework/Film.h"

#include "vorantel/gpu/StreamLuts.h"

#include <algorithm>
#include <cstddef>

namespace vorantel::processor {

namespace {

// What the constructor of every kernel of a chain receives.
struct Context {
  const void* command_queue;
  const State& state;
  bool wait_until_completed;
  const std::string& library_path;
  std::shared_ptr<TextureHolder> blend_source;  // Post's unprocessed frame
  std::shared_ptr<TextureHolder> source;        // the chain's own source
};

using Test = bool (*)(const State&);

// When an item exists and how it is switched. Rows name the fields they set; the rest keep these
// defaults.
struct Rule {
  Test include;             // at construction: the item exists
  Test enabled = nullptr;   // at every update: on or off (null: never switched)
  bool emplace = false;     // handed to the Filter with the item
  Test added = nullptr;     // at construction: on or off when added (null: on)
  Test refresh = nullptr;   // at every update: the State copy is refreshed (null: always)
  Test update = nullptr;    // at every update: the item is refreshed and switched at all (null: always)
};

bool always(const State&) { return true; }
bool never(const State&) { return false; }

// One row of a chain: its rule and the operations on the chain's member that holds the kernel.
// make builds the kernel into the member; kernel reads the member (null when the item does not
// exist); refresh replaces its State copy when it exists and keeps one.
template <class Chain>
struct ChainItem {
  Rule rule;
  std::shared_ptr<Kernel> (*make)(Chain&, const Context&);
  std::shared_ptr<Kernel> (*kernel)(const Chain&);
  void (*refresh)(Chain&, const State&);
};

template <class>
struct MemberOf;
template <class C, class K>
struct MemberOf<std::shared_ptr<K> C::*> {
  using Chain = C;
  using Effect = K;
};

// The constructor every effect kernel shares: textures are set by the Filter at each run.
template <class K>
std::shared_ptr<K> make_effect(const Context& c) {
  return std::make_shared<K>(c.command_queue, c.state, nullptr, nullptr, c.wait_until_completed, c.library_path);
}

// Normalize holds no State and is made in the cleared direction.
std::shared_ptr<FilmNormalizeKernel> make_film_normalize(const Context& c) {
  return std::make_shared<FilmNormalizeKernel>(c.command_queue, nullptr, nullptr, false, c.wait_until_completed,
                                               c.library_path);
}

// The Cineon print log the print media may run in, at full impact.
std::shared_ptr<StreamTransform> make_cineon_transform(const Context& c) {
  return std::make_shared<StreamTransform>(c.command_queue, nullptr, nullptr, Base::cineon_print_log_space(),
                                           VRTL_Inverse, 1.0f, c.wait_until_completed, c.library_path);
}

std::shared_ptr<OutputBlendKernel> make_output_blend(const Context& c) {
  return std::make_shared<OutputBlendKernel>(c.command_queue, c.state, c.blend_source, nullptr, nullptr,
                                             c.wait_until_completed, c.library_path);
}

std::shared_ptr<FalseColorsKernel> make_false_colors(const Context& c) {
  return std::make_shared<FalseColorsKernel>(c.command_queue, c.source, nullptr, c.wait_until_completed,
                                             c.library_path);
}

// The input stream space's transform at full impact: Base maps the frame into the working encoding
// at its head and back at its end, false colours map it between the two directions.
template <int direction>
std::shared_ptr<StreamTransform> make_stream_transform(const Context& c) {
  return std::make_shared<StreamTransform>(c.command_queue, nullptr, nullptr, c.state.input.space, direction, 1.0f,
                                           c.wait_until_completed, c.library_path);
}

// The row of the kernel kept in member; make builds it (make_effect unless the kernel needs more).
template <auto member, auto make = &make_effect<typename MemberOf<decltype(member)>::Effect>>
constexpr ChainItem<typename MemberOf<decltype(member)>::Chain> item(const Rule& rule) {
  using Chain = typename MemberOf<decltype(member)>::Chain;
  return {rule,
          [](Chain& chain, const Context& context) -> std::shared_ptr<Kernel> {
            return chain.*member = make(context);
          },
          [](const Chain& chain) -> std::shared_ptr<Kernel> { return chain.*member; },
          [](Chain& chain, const State& state) {
            const auto& kernel = chain.*member;
            if constexpr (requires { kernel->set_state(state); }) {
              if (kernel) kernel->set_state(state);
            }
          }};
}

// The camera kernels run on camera streams only; while off they keep the State they were made with.
bool camera_on(const State& s) { return s.input.camera.enabled && s.input.space.type == VRTL_Camera; }
bool print_or_breath_on(const State& s) { return s.print_options.enabled || s.film_breath.enabled; }
bool streams_included(const State& s) { return s.input.include && s.input.camera.include; }
bool print_media_included(const State& s) {
  return s.print_options.include && s.print_options.print_media.include;
}

// The film-emulation chain, in run order.
constexpr ChainItem<Base> base_items[] = {
    // The stream transforms hold no State; with no effect on they leave the frame alone.
    item<&Base::input_transform, &make_stream_transform<VRTL_Inverse>>({
        .include = streams_included,
        .enabled = [](const State& s) { return s.input.space_active && Base::effects_active(s); },
        .emplace = true,
        .added = [](const State& s) { return s.input.space_active; },
    }),
    item<&Base::camera_exposure>({
        .include = [](const State& s) { return s.input.include && s.input.camera.include; },
        .enabled = camera_on,
        .emplace = true,
        .refresh = camera_on,
    }),
    item<&Base::camera_profile>({
        .include = [](const State& s) { return s.input.include && s.input.camera.include; },
        .enabled = camera_on,
        .emplace = true,
        .refresh = camera_on,
    }),
    item<&Base::ca_reduction>({
        .include = [](const State& s) { return s.input.include && s.input.ca_reduction.include; },
        .enabled = [](const State& s) { return s.input.ca_reduction.enabled; },
    }),
    item<&Base::white_balance>({
        .include = [](const State& s) { return s.input.include; },
        .enabled = [](const State& s) { return s.input.enabled; },
        .emplace = true,
    }),
    // Halation and bloom together run in their mixer, switched on while either is enabled; with
    // both disabled it keeps its State copy and its switch.
    item<&Base::halation_bloom_mixer>({
        .include = [](const State& s) { return s.halation_options.include && s.bloom_options.include; },
        .enabled = always,
        .update = [](const State& s) { return s.halation_options.enabled || s.bloom_options.enabled; },
    }),
    item<&Base::halation>({
        .include = [](const State& s) { return s.halation_options.include && !s.bloom_options.include; },
        .enabled = [](const State& s) { return s.halation_options.enabled; },
    }),
    item<&Base::bloom>({
        .include = [](const State& s) { return s.bloom_options.include && !s.halation_options.include; },
        .enabled = [](const State& s) { return s.bloom_options.enabled; },
    }),
    item<&Base::vignette>({
        .include = [](const State& s) { return s.vignette_options.include; },
        .enabled = [](const State& s) { return s.vignette_options.enabled; },
        .emplace = true,
    }),
    // Both grains exist with the section; its type chooses the one that runs.
    item<&Base::film_grain>({
        .include = [](const State& s) { return s.grain_options.include; },
        .enabled = [](const State& s) { return s.grain_options.enabled && s.grain_options.type == 0; },
        .added = [](const State& s) { return s.grain_options.type == 0; },
    }),
    item<&Base::scan_grain>({
        .include = [](const State& s) { return s.grain_options.include; },
        .enabled = [](const State& s) { return s.grain_options.enabled && s.grain_options.type == 1; },
        .added = [](const State& s) { return s.grain_options.type == 1; },
    }),
    // Film breath moves the print too; set_state renders the print LUT again.
    item<&Base::film_print>({
        .include = [](const State& s) { return s.print_options.include; },
        .enabled = print_or_breath_on,
        .emplace = true,
    }),
    // Before the film profile: profiles made for the other transfer curve.
    item<&Base::film_normalize, &make_film_normalize>({
        .include = [](const State& s) { return s.film.include; },
        .enabled = [](const State& s) { return s.film.enabled && s.film.profile.normalize; },
        .emplace = true,
    }),
    item<&Base::film_profile>({
        .include = [](const State& s) { return s.film.include; },
        .enabled = [](const State& s) { return s.film.enabled; },
        .emplace = true,
    }),
    item<&Base::print_profile>({
        .include = print_media_included,
        .enabled = [](const State& s) {
          return s.print_options.enabled && s.print_options.print_media.profile.is_exist;
        },
        .emplace = true,
    }),
    item<&Base::cineon_transform, &make_cineon_transform>({
        .include = print_media_included,
        .enabled = [](const State& s) { return s.print_options.enabled && s.print_options.cineon_print_space; },
        .emplace = true,
        .added = [](const State&) { return false; },
    }),
    item<&Base::film_expand>({
        .include = [](const State& s) { return s.expand.include; },
        .enabled = [](const State& s) { return s.expand.enabled; },
        .emplace = true,
    }),
    item<&Base::color_head>({
        .include = [](const State& s) { return s.print_options.color_head.include || s.film_breath.include; },
        .enabled = [](const State& s) { return s.print_options.color_head.enabled || s.film_breath.enabled; },
        .emplace = true,
    }),
    item<&Base::film_saturation>({
        .include = [](const State& s) { return s.print_options.include || s.film_breath.include; },
        .enabled = print_or_breath_on,
        .emplace = true,
    }),
    // Made with the input transform, run last.
    item<&Base::output_transform, &make_stream_transform<VRTL_Forward>>({
        .include = streams_included,
        .enabled = [](const State& s) { return s.output.space_active && Base::effects_active(s); },
        .emplace = true,
        .added = [](const State& s) { return s.output.space_active; },
    }),
};

bool false_colors_with_camera(const State& s) {
  return s.output.false_colors.include && s.input.camera.include && s.input.include;
}
bool false_colors_enabled(const State& s) { return s.output.false_colors.enabled; }

// The output chain, in run order. The output blend is never switched: opacity 0 is its off.
constexpr ChainItem<Post> post_items[] = {
    item<&Post::output_blend, &make_output_blend>({
        .include = [](const State& s) { return s.output.include; },
        .emplace = true,
    }),
    // Keeps the State it was built with: the render's own, with this frame's weave.
    item<&Post::gate_weave>({
        .include = [](const State& s) { return s.gate_weave.include; },
        .enabled = [](const State& s) { return s.gate_weave.enabled; },
        .refresh = never,
    }),
    item<&Post::false_colors_input_transform, &make_stream_transform<VRTL_Inverse>>({
        .include = false_colors_with_camera,
        .enabled = false_colors_enabled,
        .emplace = true,
    }),
    item<&Post::false_colors, &make_false_colors>({
        .include = [](const State& s) { return s.output.false_colors.include; },
        .enabled = false_colors_enabled,
    }),
    item<&Post::false_colors_output_transform, &make_stream_transform<VRTL_Forward>>({
        .include = false_colors_with_camera,
        .enabled = false_colors_enabled,
        .emplace = true,
    }),
};

template <class Chain, std::size_t n>
void build_items(Chain& chain, const ChainItem<Chain> (&items)[n], const Context& context) {
  for (const auto& row : items) {
    const Rule& rule = row.rule;
    if (!rule.include(context.state)) continue;
    chain.add(row.make(chain, context), rule.added == nullptr || rule.added(context.state), rule.emplace);
  }
}

template <class Chain, std::size_t n>
void update_items(Chain& chain, const ChainItem<Chain> (&items)[n], const State& state) {
  for (const auto& row : items) {
    const Rule& rule = row.rule;
    if (rule.update != nullptr && !rule.update(state)) continue;
    if (rule.refresh == nullptr || rule.refresh(state)) row.refresh(chain, state);
    if (rule.enabled) chain.set_enabled(row.kernel(chain), rule.enabled(state));
  }
}

}  // namespace

Base::Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  name = "Base Filter";
  build_items(*this, base_items, {command_queue, state, wait_until_completed, library_path, nullptr, source});
}

Base::~Base() = default;

void Base::update(const State& state) { update_items(*this, base_items, state); }

const StreamSpace& Base::cineon_print_log_space() {
  static const StreamSpace space = [] {
    StreamSpace s{};
    s.type = VRTL_ColorSpace;
    s.expandable = false;
    s.transform_func.is_identity = true;
    s.transform_func.cs_forward_matrix.eye();
    s.transform_func.cs_inverse_matrix.eye();
    s.transform_func.cs_params = StreamSpace::Params{};
    s.transform_lut.is_identity = false;
    s.transform_lut.forward = stream_luts::descriptor(stream_luts::Table::cineon_forward);
    s.transform_lut.inverse = stream_luts::descriptor(stream_luts::Table::cineon_inverse);
    s.id = "cineon_print_log";
    s.name = "Cineon Film Log";
    return s;
  }();
  return space;
}

bool Base::effects_active(const State& s) {
  return s.vignette_options.enabled || s.bloom_options.enabled || s.input.ca_reduction.enabled ||
         s.halation_options.enabled || s.print_options.enabled || s.film_breath.enabled ||
         s.grain_options.enabled || s.film.enabled || s.expand.enabled;
}

Post::Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& blend_source, const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  name = "Post Filter";
  build_items(*this, post_items, {command_queue, state, wait_until_completed, library_path, blend_source, source});
}

Post::~Post() = default;

void Post::update(const State& state) { update_items(*this, post_items, state); }

void Post::set_blend_source(const std::shared_ptr<TextureHolder>& texture) {
  if (output_blend) output_blend->set_blend_source(texture);
}

Film::Film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  base = std::make_shared<Base>(command_queue, state, source, destination, wait_until_completed, library_path);
  post = std::make_shared<Post>(command_queue, state, source, source, destination, wait_until_completed, library_path);
  name = "Film Filter";
  add(base, true, true);
  add(post, true, true);
  base->update(state);
  post->update(state);
}

Film::~Film() {
  post.reset();
  base.reset();
}

void Film::set_source(const std::shared_ptr<TextureHolder>& source) {
  Filter::set_source(source);
  if (post) post->set_blend_source(source);
}

void Film::process(bool emplace) {
  const auto& source = get_source();
  const auto& destination = get_destination();
  const auto& items = get_items();
  const bool post_idle = post && std::none_of(post->get_items().begin(), post->get_items().end(),
                                              [](const auto& item) { return item->enabled; });
  const bool straight = !emplace && post_idle && base && items.size() == 2 && items[0]->filter == base &&
                        items[0]->enabled && source && destination && source != destination &&
                        source->get_desc() == destination->get_desc();
  if (!straight) {
    Filter::process(emplace);
    return;
  }
  base->process(source, destination, true);
}

}  // namespace vorantel::processor
