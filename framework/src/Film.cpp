#include "vorantel/framework/Film.h"

namespace vorantel::processor {

Base::Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  name = "Base Filter";
  const bool input = state.input.include;
  if (input && state.input.ca_reduction.include) {
    ca_reduction =
        std::make_shared<CAReductionKernel>(command_queue, state, nullptr, nullptr, wait_until_completed, library_path);
    add(ca_reduction, true, false);
  }
  if (input) {
    white_balance =
        std::make_shared<WBKernel>(command_queue, state, nullptr, nullptr, wait_until_completed, library_path);
    add(white_balance, true, true);
  }
  // Halation together with bloom runs inside their common mixer instead.
  if (state.halation_options.include && !state.bloom_options.include) {
    halation =
        std::make_shared<HalationKernel>(command_queue, state, nullptr, nullptr, wait_until_completed, library_path);
    add(halation, true, false);
  }
}

Base::~Base() {
  halation.reset();
  white_balance.reset();
  ca_reduction.reset();
}

void Base::update(const State& state) {
  if (ca_reduction) {
    ca_reduction->set_state(state);
    set_enabled(ca_reduction, state.input.ca_reduction.enabled);
  }
  if (white_balance) {
    white_balance->set_state(state);
    set_enabled(white_balance, state.input.enabled);
  }
  if (halation) {
    halation->set_state(state);
    set_enabled(halation, state.halation_options.enabled);
  }
}

Post::Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& blend_source, const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
  name = "Post Filter";
  if (state.output.include) {
    output_blend = std::make_shared<OutputBlendKernel>(command_queue, state, blend_source, nullptr, nullptr,
                                                       wait_until_completed, library_path);
    add(output_blend, true, true);
  }
}

Post::~Post() { output_blend.reset(); }

void Post::update(const State& state) {
  if (output_blend) output_blend->set_state(state);
}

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
