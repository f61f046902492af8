#pragma once

// "kernel_overlay_image" (vorantel/gpu/kernels/overlay_kernels.h): draws a picture over the
// frame. The picture is fitted into the destination by one uniform scale (at least one texel each
// way), resampled to that size with a VRTL_InterpolationMode, and centred along the axis that has
// room to spare; the kernel then lays it on the source by its alpha, optionally mirrored, and
// blends the result over the source in normal mode with the opacity.
//
// Placement runs at construction, set_overlay and set_destination, once both textures exist; it
// makes a new `placed` texture each time (unless Options::shared_placement finds one), and its
// texture and resampling failures propagate.
// A launch without a placed picture or a source throws std::runtime_error before anything is
// queued (a legend that failed to decode thus fails the render clearly).

#include "vorantel/gpu/HostTypes.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/gpu/Texture.h"

namespace vorantel {

class OverlayKernel : public Kernel {
 public:
  struct Options {
    float opacity = 1.0f;
    bool is_h_flipped = false;
    bool is_v_flipped = false;
    // The overlay never changes (a cached legend): its placed picture is shared process-wide with
    // every kernel drawing the same overlay at the same size, so a chain built per render does not
    // resample it again. The shared picture is finished before it is handed out, and is detached
    // from its queue (never pooled), as kernels on other queues may still read it when it goes.
    bool shared_placement = false;
  };

  // Where a picture of overlay_width x overlay_height lands in a destination.
  struct Placement {
    std::size_t width = 0;
    std::size_t height = 0;
    float2 offset;  // in destination texels; the kernel truncates it toward zero
  };

  OverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& overlay,
                Options options, int interpolation, bool wait_until_completed = default_wait_until_completed,
                const std::string& library_path = "");
  ~OverlayKernel() override;

  // Replaces the picture and places it anew (the previous placement is dropped first).
  void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
  // Binds the placed picture, opacity, both flips and the offset (arguments 2 to 6).
  void setup(CommandEncoder& encoder) override;

  // The fit: scale s = min(dw / ow, dh / oh), size floor(o * s) but at least 1, computed exactly (the
  // limiting side equals the frame's); centred vertically when the width is filled, else
  // horizontally.
  static Placement place(std::size_t destination_width, std::size_t destination_height, std::size_t overlay_width,
                         std::size_t overlay_height);

  const std::shared_ptr<TextureHolder>& get_overlay() const { return overlay_; }
  const std::shared_ptr<TextureHolder>& get_placed() const { return placed_; }
  const Options& get_options() const { return options_; }
  float2 get_offset() const { return offset_; }

 private:
  void place();

  std::shared_ptr<TextureHolder> overlay_;
  std::shared_ptr<TextureHolder> placed_;
  int interpolation_;
  Options options_;
  float2 offset_;
};

namespace overlay {

// Size class of a frame by its width: 2 above 4096, 1 above 1024, else 0 (also for no texture).
int resolution_index(const std::shared_ptr<TextureHolder>& destination);

}  // namespace overlay

}  // namespace vorantel
