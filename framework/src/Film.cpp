#include "vorantel/framework/Film.h"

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
};

using Test = bool (*)(const State&);

// One item of a chain. include decides at construction whether the item exists; enabled switches
// it at every update (null: on whenever it exists); emplace is handed to the Filter with the item.
// make builds the kernel into its chain's member, update refreshes its State copy; both return
// the kernel, update null when the item does not exist.
template <class Chain>
struct ChainItem {
  Test include;
  Test enabled;
  bool emplace;
  std::shared_ptr<Kernel> (*make)(Chain&, const Context&);
  std::shared_ptr<Kernel> (*update)(Chain&, const State&);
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

std::shared_ptr<OutputBlendKernel> make_output_blend(const Context& c) {
  return std::make_shared<OutputBlendKernel>(c.command_queue, c.state, c.blend_source, nullptr, nullptr,
                                             c.wait_until_completed, c.library_path);
}

// The row of the kernel kept in member; make builds it (make_effect unless the kernel needs more).
template <auto member, auto make = &make_effect<typename MemberOf<decltype(member)>::Effect>>
constexpr ChainItem<typename MemberOf<decltype(member)>::Chain> item(Test include, Test enabled, bool emplace) {
  using Chain = typename MemberOf<decltype(member)>::Chain;
  return {include, enabled, emplace,
          [](Chain& chain, const Context& context) -> std::shared_ptr<Kernel> {
            return chain.*member = make(context);
          },
          [](Chain& chain, const State& state) -> std::shared_ptr<Kernel> {
            const auto& kernel = chain.*member;
            if (kernel) kernel->set_state(state);
            return kernel;
          }};
}

// The film-emulation chain, in run order.
constexpr ChainItem<Base> base_items[] = {
    item<&Base::ca_reduction>([](const State& s) { return s.input.include && s.input.ca_reduction.include; },
                              [](const State& s) { return s.input.ca_reduction.enabled; }, false),
    item<&Base::white_balance>([](const State& s) { return s.input.include; },
                               [](const State& s) { return s.input.enabled; }, true),
    // Halation together with bloom runs inside their common mixer instead.
    item<&Base::halation>([](const State& s) { return s.halation_options.include && !s.bloom_options.include; },
                          [](const State& s) { return s.halation_options.enabled; }, false),
};

// The output chain, in run order.
constexpr ChainItem<Post> post_items[] = {
    item<&Post::output_blend, &make_output_blend>([](const State& s) { return s.output.include; }, nullptr, true),
};

template <class Chain, std::size_t n>
void build_items(Chain& chain, const ChainItem<Chain> (&items)[n], const Context& context) {
  for (const auto& row : items) {
    if (row.include(context.state)) chain.add(row.make(chain, context), true, row.emplace);
  }
}

template <class Chain, std::size_t n>
void update_items(Chain& chain, const ChainItem<Chain> (&items)[n], const State& state) {
  for (const auto& row : items) {
    const auto kernel = row.update(chain, state);
    if (kernel && row.enabled) chain.set_enabled(kernel, row.enabled(state));
  }
}

}  // namespace

Base::Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  name = "Base Filter";
  build_items(*this, base_items, {command_queue, state, wait_until_completed, library_path, nullptr});
}

Base::~Base() = default;

void Base::update(const State& state) { update_items(*this, base_items, state); }

Post::Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& blend_source, const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  name = "Post Filter";
  build_items(*this, post_items, {command_queue, state, wait_until_completed, library_path, blend_source});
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

}  // namespace vorantel::processor
