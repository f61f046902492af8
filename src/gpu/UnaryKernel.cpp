/*
 * Runs a separable filter on each RGBA channel. Weight callbacks in the options fill row and
 * column weight lists, which are scaled by the gain and uploaded as GPU buffers. process splits
 * each active channel of the source into a plane, convolves it horizontally into a scratch plane
 * and vertically back, then merges it into the destination. Weights are recomputed whenever the
 * options or user data change, and again during each process call.
 */
#include "vorantel/gpu/UnaryKernel.h"

#include <stdexcept>

#include "vorantel/gpu/Texture.h"

namespace vorantel {

namespace {

constexpr std::uint32_t weight_buffer_flags = 1;

void launch_convolution(const Function& function, const std::shared_ptr<MemoryHolder>& from,
                        const std::shared_ptr<MemoryHolder>& to, int width, int height,
                        const std::shared_ptr<MemoryHolder>& weights, int size, int address, int channel) {
  function.execute([&](CommandEncoder& encoder) {
    encoder.set(from, 0);
    encoder.set(to, 1);
    encoder.set(width, 2);
    encoder.set(height, 3);
    encoder.set(weights, 4);
    encoder.set(size, 5);
    encoder.set(address, 6);
    encoder.set(channel, 7);
    // One work item per pixel of the plane, in a single layer.
    return CommandEncoder::Size{static_cast<std::size_t>(width), static_cast<std::size_t>(height), 1};
  });
}

}  // namespace

UnaryKernelImpl::UnaryKernelImpl(UnaryKernel& owner_kernel, const void* command_queue, bool wait_until_completed,
                                 const std::string& path)
    : owner(owner_kernel),
      library_path(path),
      horizontal(command_queue, "kernel_convolve_horizontal", wait_until_completed, path),
      vertical(command_queue, "kernel_convolve_vertical", wait_until_completed, path) {}

UnaryKernel::UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, const Options& options,
                         const ChannelTransform& transform, bool wait_until_completed,
                         const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      options_(options),
      impl_(std::make_shared<UnaryKernelImpl>(*this, command_queue, wait_until_completed, library_path)) {
  impl_->transform = transform;
  recompute_weights();
}

UnaryKernel::~UnaryKernel() = default;

void UnaryKernel::set_source(const std::shared_ptr<TextureHolder>& source) { Kernel::set_source(source); }

void UnaryKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  Kernel::set_destination(destination);
}

void UnaryKernel::set_options(const Options& options) {
  options_ = options;
  recompute_weights();
}

const UnaryKernel::Options& UnaryKernel::get_options() const { return options_; }

UnaryKernel::Options& UnaryKernel::get_options() { return options_; }

void UnaryKernel::set_user_data(const std::optional<std::any>& user_data) {
  options_.user_data = user_data;
  recompute_weights();
}

void UnaryKernel::set_transform(const ChannelTransform& transform) { impl_->transform = transform; }

const ChannelTransform& UnaryKernel::get_transform() const { return impl_->transform; }

const UnaryKernelImpl::Channel& UnaryKernel::get_channel_state(std::uint32_t index) const {
  // There are four channels, indexed 0 to 3; a larger index throws instead of reading past the
  // array.
  if (index >= 4) throw std::out_of_range("invalid array<T, N> subscript");
  return impl_->channels[index];
}

void UnaryKernel::recompute_weights() {
  // Without user data nothing is recomputed, and every channel keeps its previous weights, sizes
  // and scales.
  if (!options_.user_data.has_value()) return;
  std::vector<float> weights;
  for (int c = 0; c < 4; ++c) {
    auto& channel = impl_->channels[static_cast<std::size_t>(c)];
    // Without a row callback the channel's row state, active included, stays as it was; only the
    // row callback sets active.
    if (options_.row_weights) {
      weights.clear();
      const float scale = options_.row_weights(c, weights, options_.user_data);
      channel.row_size = static_cast<int>(weights.size());
      // An empty row list switches the channel off. process then skips it, so its column weights
      // go unused too.
      if (weights.empty()) {
        channel.row_weights.reset();
        channel.scale.x = 1.0f;
        channel.active = false;
      } else {
        // The gain multiplies every tap: weights 0.25, 0.5, 0.25 with gain 2 become 0.5, 1, 0.5.
        // The callback's return value is kept as the scale unchanged.
        for (auto& w : weights) w *= options_.gain;
        channel.row_weights = MemoryHolder::Make(get_command_queue(), weights.data(), weights.size() * sizeof(float),
                                                 weight_buffer_flags);
        channel.scale.x = scale;
        channel.active = true;
      }
    }
    // Cleared here as well, so the column callback always starts from an empty list, even when no
    // row callback ran.
    weights.clear();
    if (options_.column_weights) {
      const float scale = options_.column_weights(c, weights, options_.user_data);
      channel.column_size = static_cast<int>(weights.size());
      // An empty column list leaves only the horizontal pass for this channel, with scale.y reset
      // to 1.
      if (weights.empty()) {
        channel.column_weights.reset();
        channel.scale.y = 1.0f;
      } else {
        for (auto& w : weights) w *= options_.gain;
        channel.column_weights = MemoryHolder::Make(get_command_queue(), weights.data(),
                                                    weights.size() * sizeof(float), weight_buffer_flags);
        channel.scale.y = scale;
      }
    }
  }
}

void UnaryKernel::process() {
  const auto& source = get_source();
  if (!source) return;
  const auto& destination = get_destination();
  if (!destination) throw std::runtime_error(get_kernel_name() + ": separable filter has no destination texture");

  // Scales and flags are copied before recompute_weights. This call's split therefore uses the
  // state from before the refresh, while the convolution reads the refreshed weights.
  ChannelScales scales = unit_channel_scales;
  ChannelFlags active{};
  for (std::size_t c = 0; c < 4; ++c) {
    scales[c] = impl_->channels[c].scale;
    active[c] = impl_->channels[c].active;
  }
  recompute_weights();

  // One channel at a time: split, blur, merge. The channels are independent (the split and the
  // merge touch only their own component), so the order leaves the result as it was, and only one
  // plane and its scratch exist at a time instead of one pair per channel.
  const bool wait = get_wait_completed();
  for (std::uint32_t c = 0; c < 4; ++c) {
    if (!active[c]) continue;
    ChannelFlags only{};
    only[c] = true;
    ChannelsInput split(get_command_queue(), source, impl_->transform, scales, only, wait, impl_->library_path);
    split.process();
    const auto planes = split.get_channels();
    const auto& state = impl_->channels[c];
    const auto& plane = planes->get_channel(c);
    // A missing plane skips the blur, but the merge below still runs for the channel.
    if (plane) {
      // The scratch plane uses the same descriptor as the planes, with only channel c.
      const auto scratch = planes->get_desc().make(get_command_queue(), only);
      const auto& temp = scratch->get_channel(c);
      const int w = static_cast<int>(planes->get_width(c));
      const int h = static_cast<int>(planes->get_height(c));
      // The horizontal pass reads the plane and writes the scratch plane. The vertical pass reads
      // the scratch plane and writes back into the plane, which the merge then takes.
      if (temp && state.row_weights)
        launch_convolution(impl_->horizontal, plane, temp, w, h, state.row_weights, state.row_size, options_.address,
                           static_cast<int>(c));
      if (temp && state.column_weights)
        launch_convolution(impl_->vertical, temp, plane, w, h, state.column_weights, state.column_size,
                           options_.address, static_cast<int>(c));
    }
    ChannelsOutput merge(get_command_queue(), destination, planes, impl_->transform.reversed(), wait,
                         impl_->library_path);
    merge.process();
  }
}

}  // namespace vorantel
