#pragma once

// Per-channel float planes of a texture, for filters that work on each colour channel on its own
// and possibly at a reduced size.
//
//   ChannelsDesc      the base image size and one (x, y) scale per channel
//   ChannelsHolder    four device buffers (one float per texel, row after row) with their sizes
//   ChannelsInput     splits a texture into the planes of a holder ("image_to_one_channel")
//   ChannelsOutput    writes planes back into a texture, one component at a time
//                     ("one_channel_to_image"), enlarging reduced planes bicubically
//   ChannelTransform  the log-linear or pow-linear transfer applied on the way in and out
//
// A filter splits its source, runs its passes on the planes and merges them into its destination
// with a ChannelsOutput that shares the input's holder and carries the opposite direction.

#include "vorantel/gpu/HostTypes.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/kernels/types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vorantel {

class ChannelsHolder;

// Which channels (red, green, blue, alpha) get a plane.
using ChannelFlags = std::array<bool, 4>;
// One (x, y) scale per channel; a plane measures floor(width * x) by floor(height * y).
using ChannelScales = std::array<float2, 4>;

inline constexpr ChannelScales unit_channel_scales{{{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}};

struct ChannelsDesc {
  std::size_t width = 0;
  std::size_t height = 0;
  ChannelScales scale = unit_channel_scales;

  // Size of channel index (rounded down; a negative or NaN product gives 0).
  std::size_t channel_width(std::uint32_t index) const;
  std::size_t channel_height(std::uint32_t index) const;

  // A new holder on the queue: a buffer for every flagged channel of non-zero size.
  std::shared_ptr<ChannelsHolder> make(const void* command_queue, const ChannelFlags& flags) const;
};

struct ChannelTransform {
  std::int32_t type = VRTL_log_linear;  // VRTL_TransformType
  std::array<float, 4> slope{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 4> offset{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<std::uint32_t, 4> enabled{0, 0, 0, 0};  // non-zero: the channel is transferred
  std::int32_t direction = VRTL_None;                // VRTL_TransformDirection
  bool input_enabled = true;                         // the split applies the transfer
  bool output_enabled = true;                        // the merge applies the transfer

  // The same transfer the other way: forward and inverse swap, anything else becomes none.
  ChannelTransform reversed() const;
};

class ChannelsHolder : public std::enable_shared_from_this<ChannelsHolder> {
 public:
  // Indices 4 and above throw std::out_of_range "invalid array<T, N> subscript".
  virtual std::size_t get_width(std::uint32_t index) const = 0;
  virtual std::size_t get_height(std::uint32_t index) const = 0;
  virtual float2 get_scale(std::uint32_t index) const = 0;
  virtual ChannelsDesc get_desc() const = 0;
  // Null when the channel has no buffer.
  virtual const std::shared_ptr<MemoryHolder>& get_channel(std::uint32_t index) const = 0;
  virtual std::shared_ptr<MemoryHolder>& get_channel(std::uint32_t index) = 0;
  virtual std::size_t size() const = 0;
  virtual ~ChannelsHolder() = default;
};

namespace impl {

struct ChannelItem {
  ChannelFlags enabled{};
  std::shared_ptr<std::array<std::shared_ptr<MemoryHolder>, 4>> channels;
};

class ChannelsHolder final : public vorantel::ChannelsHolder, public vorantel::Command {
 public:
  ChannelsHolder(const void* command_queue, const ChannelsDesc& desc, const ChannelFlags& flags);

  std::size_t get_width(std::uint32_t index) const override;
  std::size_t get_height(std::uint32_t index) const override;
  float2 get_scale(std::uint32_t index) const override;
  ChannelsDesc get_desc() const override;
  const std::shared_ptr<MemoryHolder>& get_channel(std::uint32_t index) const override;
  std::shared_ptr<MemoryHolder>& get_channel(std::uint32_t index) override;
  std::size_t size() const override { return 4; }

 private:
  std::shared_ptr<ChannelItem> item_;
  ChannelsDesc desc_;
  std::shared_ptr<std::array<ChannelsDesc, 4>> channel_descs_;
};

struct ChannelsInputImpl {
  ChannelsDesc desc;
  ChannelFlags flags{};
  std::shared_ptr<vorantel::ChannelsHolder> holder;
  ChannelTransform transform;
};

struct ChannelsOutputImpl {
  std::shared_ptr<vorantel::ChannelsHolder> holder;
  ChannelTransform transform;
};

}  // namespace impl

class ChannelsInput : public Kernel {
 public:
  ChannelsInput(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const ChannelTransform& transform, const ChannelScales& scales, const ChannelFlags& flags,
                bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~ChannelsInput() override;

  using Kernel::process;
  // Makes the holder when there is none, then splits every channel that has a buffer. Throws
  // std::runtime_error when buffers exist but no source is set.
  void process() override;
  // Keeps the holder only while the size stays the same; a null texture drops it.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  // The split has no destination: the argument is ignored.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  virtual void set_transform(const ChannelTransform& transform);
  virtual const ChannelTransform& get_transform() const;

  // Shared with the filter's passes and its ChannelsOutput; null before the first process.
  const std::shared_ptr<vorantel::ChannelsHolder>& get_channels() const;

 private:
  std::shared_ptr<impl::ChannelsInputImpl> impl_;
};

class ChannelsOutput : public Kernel {
 public:
  ChannelsOutput(const void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                 const std::shared_ptr<vorantel::ChannelsHolder>& channels, const ChannelTransform& transform,
                 bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~ChannelsOutput() override;

  using Kernel::process;
  // Replaces, per channel with a buffer, that component of the destination in place. Without a
  // holder nothing happens; buffers without a destination throw std::runtime_error.
  void process() override;
  // Every merge reads the destination itself: the argument is ignored.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;

  virtual void set_transform(const ChannelTransform& transform);
  virtual void set_channels(const std::shared_ptr<vorantel::ChannelsHolder>& channels);
  virtual const ChannelTransform& get_transform() const;

 private:
  std::shared_ptr<impl::ChannelsOutputImpl> impl_;
};

}  // namespace vorantel
