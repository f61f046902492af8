#pragma once

// Generic separable, per-channel convolution. The source is split into one-channel planes, every
// active channel is convolved along rows ("kernel_convolve_horizontal") and then along columns
// ("kernel_convolve_vertical") with weight rows that host functions compute, and the planes are
// merged back into the destination. A weight function also chooses the scale at which its channel
// is filtered, so a wide blur runs a short row over a smaller plane.

#include "vorantel/gpu/ChannelsHolder.h"
#include "vorantel/gpu/Function.h"
#include "vorantel/gpu/PassKernel.h"

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorantel {

class UnaryKernel;

// State of a UnaryKernel: per channel its weight buffers, tap counts, scale and active flag.
class UnaryKernelImpl {
 public:
  struct Channel {
    std::shared_ptr<MemoryHolder> row_weights;
    int row_size = 0;
    std::shared_ptr<MemoryHolder> column_weights;
    int column_size = 0;
    float2 scale{1.0f, 1.0f};
    bool active = false;
  };

  UnaryKernelImpl(UnaryKernel& owner, const void* command_queue, bool wait_until_completed,
                  const std::string& library_path);

  UnaryKernel& owner;
  std::array<Channel, 4> channels{};
  ChannelTransform transform;
  std::string library_path;
  Function horizontal;
  Function vertical;
};

class UnaryKernel : public PassKernel {
 public:
  // Fills the (empty) vector with the channel's odd-length row, centre tap at count / 2, and
  // returns the channel's working scale along the axis; an empty row leaves the channel alone.
  using WeightsFunction = std::function<float(int channel, std::vector<float>& weights,
                                              const std::optional<std::any>& user_data)>;

  struct Options {
    WeightsFunction row_weights;
    WeightsFunction column_weights;
    std::optional<std::any> user_data;
    float gain = 1.0f;
    std::int32_t address = VRTL_ADDRESS_CLAMP;  // VRTL_EdgeMode of both passes
  };

  UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, const Options& options,
              const ChannelTransform& transform, bool wait_until_completed = default_wait_until_completed,
              const std::string& library_path = "");
  ~UnaryKernel() override;

  using Kernel::process;
  // Split, convolve, merge. Without a source nothing happens; a source without a destination
  // throws std::runtime_error.
  void process() override;
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  // Replace the options (or only their user data) and recompute the weights at once.
  virtual void set_options(const Options& options);
  virtual const Options& get_options() const;
  virtual Options& get_options();
  virtual void set_user_data(const std::optional<std::any>& user_data);

  // Takes effect at the next run; the weights stay.
  void set_transform(const ChannelTransform& transform);
  const ChannelTransform& get_transform() const;

  // Channel state after the last weight computation (buffers, tap counts, scales, active flags).
  const UnaryKernelImpl::Channel& get_channel_state(std::uint32_t index) const;

 private:
  void recompute_weights();

  Options options_;
  std::shared_ptr<UnaryKernelImpl> impl_;
};

}  // namespace vorantel
