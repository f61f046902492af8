/*
 * Splits an image into per-channel float buffers on the GPU and writes them back. ChannelsDesc
 * gives each of the four channels its own size by scaling the image size. impl::ChannelsHolder
 * allocates a device buffer only for channels that are enabled and non-empty. ChannelsInput runs
 * image_to_one_channel once per allocated buffer; it creates its holder lazily and drops it when
 * the source size changes. ChannelsOutput runs one_channel_to_image for each buffer of a holder it
 * is given.
 */
#include "vorantel/gpu/ChannelsHolder.h"

#include <cmath>
#include <stdexcept>

#include "vorantel/gpu/Texture.h"

namespace vorantel {

namespace {

constexpr std::uint32_t channel_buffer_flags = 8;

// Channel indices run from 0 to 3; any other index throws std::out_of_range.
void check_index(std::uint32_t index) {
  if (index >= 4) throw std::out_of_range("invalid array<T, N> subscript");
}

std::size_t scaled_size(std::size_t size, float scale) {
  const float v = std::floor(static_cast<float>(size) * scale);
  if (!(v > 0.0f)) return 0;
  return static_cast<std::size_t>(v);
}

}  // namespace

std::size_t ChannelsDesc::channel_width(std::uint32_t index) const {
  check_index(index);
  return scaled_size(width, scale[index].x);
}

std::size_t ChannelsDesc::channel_height(std::uint32_t index) const {
  check_index(index);
  return scaled_size(height, scale[index].y);
}

std::shared_ptr<ChannelsHolder> ChannelsDesc::make(const void* command_queue, const ChannelFlags& flags) const {
  return std::make_shared<impl::ChannelsHolder>(command_queue, *this, flags);
}

// Swaps Forward and Inverse, turns any other direction into VRTL_None, and leaves the rest of the
// transform unchanged.
ChannelTransform ChannelTransform::reversed() const {
  ChannelTransform t = *this;
  if (direction == VRTL_Forward) {
    t.direction = VRTL_Inverse;
  } else if (direction == VRTL_Inverse) {
    t.direction = VRTL_Forward;
  } else {
    t.direction = VRTL_None;
  }
  return t;
}

namespace impl {

ChannelsHolder::ChannelsHolder(const void* command_queue, const ChannelsDesc& desc, const ChannelFlags& flags)
    : vorantel::Command(command_queue, default_wait_until_completed),
      item_(std::make_shared<ChannelItem>()),
      desc_(desc),
      channel_descs_(std::make_shared<std::array<ChannelsDesc, 4>>()) {
  item_->enabled = flags;
  item_->channels = std::make_shared<std::array<std::shared_ptr<MemoryHolder>, 4>>();
  for (std::uint32_t i = 0; i < 4; ++i) {
    auto& d = (*channel_descs_)[i];
    // Each channel's desc starts as a copy of the image desc and then takes its own scaled width
    // and height.
    d = desc_;
    d.width = desc_.channel_width(i);
    d.height = desc_.channel_height(i);
    const std::size_t bytes = d.width * d.height * sizeof(float);
    // A channel with an empty scaled size or a clear flag keeps a null buffer; the processing
    // loops skip null channels.
    if (bytes == 0 || !flags[i]) continue;
    (*item_->channels)[i] = MemoryHolder::Make(get_command_queue(), nullptr, bytes, channel_buffer_flags);
  }
}

// This is the scaled size, which is 0 for an empty channel even when its flag is set.
std::size_t ChannelsHolder::get_width(std::uint32_t index) const {
  check_index(index);
  return (*channel_descs_)[index].width;
}

std::size_t ChannelsHolder::get_height(std::uint32_t index) const {
  check_index(index);
  return (*channel_descs_)[index].height;
}

float2 ChannelsHolder::get_scale(std::uint32_t index) const {
  check_index(index);
  return desc_.scale[index];
}

ChannelsDesc ChannelsHolder::get_desc() const { return desc_; }

// May return null, for a channel that is disabled or empty.
const std::shared_ptr<MemoryHolder>& ChannelsHolder::get_channel(std::uint32_t index) const {
  check_index(index);
  return (*item_->channels)[index];
}

std::shared_ptr<MemoryHolder>& ChannelsHolder::get_channel(std::uint32_t index) {
  check_index(index);
  return (*item_->channels)[index];
}

}  // namespace impl

// ---------------------------------------------------------------------------------------------

ChannelsInput::ChannelsInput(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                             const ChannelTransform& transform, const ChannelScales& scales,
                             const ChannelFlags& flags, bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "image_to_one_channel", source, nullptr, wait_until_completed, library_path),
      impl_(std::make_shared<impl::ChannelsInputImpl>()) {
  impl_->desc.scale = scales;
  // Without a source the size is left as it is; process builds the holder from whatever the desc
  // then holds.
  if (source) {
    impl_->desc.width = source->get_width();
    impl_->desc.height = source->get_height();
  }
  impl_->flags = flags;
  impl_->transform = transform;
}

ChannelsInput::~ChannelsInput() = default;

// A null source drops the holder. A source of another size also drops it, so process reallocates
// at the new size; a source of the same size reuses the buffers.
void ChannelsInput::set_source(const std::shared_ptr<TextureHolder>& source) {
  Kernel::set_source(source);
  if (!source) {
    impl_->holder.reset();
    return;
  }
  impl_->desc.width = source->get_width();
  impl_->desc.height = source->get_height();
  if (impl_->holder) {
    const ChannelsDesc held = impl_->holder->get_desc();
    if (held.width != impl_->desc.width || held.height != impl_->desc.height) impl_->holder.reset();
  }
}

// Has no destination: results land in the holder's buffers.
void ChannelsInput::set_destination(const std::shared_ptr<TextureHolder>&) {}

void ChannelsInput::set_transform(const ChannelTransform& transform) { impl_->transform = transform; }

const ChannelTransform& ChannelsInput::get_transform() const { return impl_->transform; }

// Null until the first process, and null again after set_source drops the holder.
const std::shared_ptr<ChannelsHolder>& ChannelsInput::get_channels() const { return impl_->holder; }

void ChannelsInput::process() {
  // Allocated here from the current desc and flags, so flags take effect only when a holder is
  // built.
  if (!impl_->holder) impl_->holder = impl_->desc.make(get_command_queue(), impl_->flags);
  const auto& holder = impl_->holder;
  const auto& source = get_source();
  const ChannelTransform& t = impl_->transform;
  for (std::uint32_t i = 0; i < holder->size(); ++i) {
    const auto& channel = holder->get_channel(i);
    if (!channel) continue;
    // The check sits inside the loop, so a holder with no allocated channel never throws for a
    // missing source.
    if (!source) throw std::runtime_error("image_to_one_channel: no source texture is set");
    const int w = static_cast<int>(holder->get_width(i));
    const int h = static_cast<int>(holder->get_height(i));
    // One dispatch per channel over that channel's own scaled size.
    execute([&](CommandEncoder& encoder) {
      encoder.set(source, 0);
      encoder.set(channel, 1);
      encoder.set(w, 2);
      encoder.set(h, 3);
      encoder.set(static_cast<int>(i), 4);
      encoder.set(t.slope[i], 5);
      encoder.set(t.offset[i], 6);
      // input_enabled gates every per-channel flag; when it is off, each channel is passed as
      // disabled.
      if (t.input_enabled) {
        encoder.set(t.enabled[i], 7);
      } else {
        encoder.set(false, 7);
      }
      encoder.set(static_cast<int>(t.direction), 8);
      encoder.set(static_cast<int>(t.type), 9);
      return CommandEncoder::Size{static_cast<std::size_t>(w), static_cast<std::size_t>(h), 1};
    });
  }
}

// ---------------------------------------------------------------------------------------------

ChannelsOutput::ChannelsOutput(const void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                               const std::shared_ptr<ChannelsHolder>& channels, const ChannelTransform& transform,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "one_channel_to_image", nullptr, destination, wait_until_completed, library_path),
      impl_(std::make_shared<impl::ChannelsOutputImpl>()) {
  impl_->holder = channels;
  impl_->transform = transform;
}

ChannelsOutput::~ChannelsOutput() = default;

// Ignores any source: the input comes from the holder.
void ChannelsOutput::set_source(const std::shared_ptr<TextureHolder>&) {}

void ChannelsOutput::set_transform(const ChannelTransform& transform) { impl_->transform = transform; }

void ChannelsOutput::set_channels(const std::shared_ptr<ChannelsHolder>& channels) { impl_->holder = channels; }

const ChannelTransform& ChannelsOutput::get_transform() const { return impl_->transform; }

void ChannelsOutput::process() {
  const auto& holder = impl_->holder;
  // Without a holder there is nothing to write, and the destination is not checked.
  if (!holder) return;
  const auto& destination = get_destination();
  const ChannelTransform& t = impl_->transform;
  for (std::uint32_t i = 0; i < holder->size(); ++i) {
    const auto& channel = holder->get_channel(i);
    if (!channel) continue;
    // As in the input pass, a missing destination throws only when at least one channel buffer
    // exists.
    if (!destination) throw std::runtime_error("one_channel_to_image: no destination texture is set");
    execute([&](CommandEncoder& encoder) {
      encoder.set(destination, 0);
      encoder.set(destination, 1);
      encoder.set(channel, 2);
      encoder.set(static_cast<int>(holder->get_width(i)), 3);
      encoder.set(static_cast<int>(holder->get_height(i)), 4);
      encoder.set(static_cast<int>(i), 5);
      encoder.set(t.slope[i], 6);
      encoder.set(t.offset[i], 7);
      // output_enabled gates the per-channel flags in the same way that input_enabled does for the
      // input pass.
      if (t.output_enabled) {
        encoder.set(t.enabled[i], 8);
      } else {
        encoder.set(false, 8);
      }
      encoder.set(static_cast<int>(t.direction), 9);
      encoder.set(static_cast<int>(t.type), 10);
      // Unlike the input pass, the grid is the destination's size rather than the channel's size.
      return CommandEncoder::Size{destination->get_width(), destination->get_height(), destination->get_depth()};
    });
  }
}

}  // namespace vorantel
