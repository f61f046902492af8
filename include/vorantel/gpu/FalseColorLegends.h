#pragma once

// The false-colour legend: a grey ramp (false_color_gradient_image, painted in the false colours
// by the pass that follows it) and its scale of ticks and numbers (false_color_scale_image), both
// drawn over the frame's left edge by an OverlayKernel. Each class has one process-wide instance
// and three entries, one per size class ("falsecolor_gradient_1k/4k/8k", "falsecolor_scale_1k/
// 4k/8k"), which share one embedded picture (FalseColorLegendPictures.h): the overlay kernel
// scales it to the frame. Each decoded entry holds a 3840 x 2160 rgba32float texture (132.7 MB)
// per device context.

#include "vorantel/gpu/OverlayImageCache.h"

namespace vorantel::overlay {

class false_color_gradient_image final : public image_cache {
 public:
  static false_color_gradient_image& instance();

  using image_cache::get_image;
  const std::vector<image_entry>& get_images() const override { return images_; }
  std::shared_ptr<TextureHolder> get_image(const void* command_queue, int size_class,
                                           const StreamSpace& space) override;

 private:
  false_color_gradient_image();
  ~false_color_gradient_image() = default;

  std::vector<image_entry> images_;
};

class false_color_scale_image final : public image_cache {
 public:
  static false_color_scale_image& instance();

  using image_cache::get_image;
  const std::vector<image_entry>& get_images() const override { return images_; }
  std::shared_ptr<TextureHolder> get_image(const void* command_queue, int size_class,
                                           const StreamSpace& space) override;

 private:
  false_color_scale_image();
  ~false_color_scale_image() = default;

  std::vector<image_entry> images_;
};

}  // namespace vorantel::overlay
