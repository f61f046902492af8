#include "vorantel/gpu/OverlayKernel.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "vorantel/gpu/ResampleKernel.h"

namespace vorantel {

namespace {

// The placed pictures of immutable overlays, one per overlay and interpolation (the latest size):
// bounded by the overlays alive, and never handed to another context, as an overlay belongs to
// one. Never destroyed, so no texture is released after the device runtime at exit.
class SharedPlacements {
 public:
  static SharedPlacements& instance() {
    static auto* placements = new SharedPlacements;
    return *placements;
  }

  std::shared_ptr<TextureHolder> find(const std::shared_ptr<TextureHolder>& overlay, int interpolation,
                                      std::size_t width, std::size_t height) {
    std::lock_guard guard(lock_);
    const auto it = entries_.find({overlay.get(), interpolation});
    if (it == entries_.end() || it->second.overlay.lock() != overlay) return nullptr;
    const auto& placed = it->second.placed;
    if (placed->get_width() != width || placed->get_height() != height) return nullptr;
    return placed;
  }

  void keep(const std::shared_ptr<TextureHolder>& overlay, int interpolation,
            const std::shared_ptr<TextureHolder>& placed) {
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [](const auto& entry) { return entry.second.overlay.expired(); });
    entries_[{overlay.get(), interpolation}] = {overlay, placed};
  }

 private:
  struct Entry {
    std::weak_ptr<TextureHolder> overlay;
    std::shared_ptr<TextureHolder> placed;
  };
  std::mutex lock_;
  std::map<std::pair<const TextureHolder*, int>, Entry> entries_;
};

}  // namespace

OverlayKernel::OverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination,
                             const std::shared_ptr<TextureHolder>& overlay, Options options, int interpolation,
                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_overlay_image", source, destination, wait_until_completed, library_path),
      overlay_(overlay),
      interpolation_(interpolation),
      options_(options) {
  place();
}

OverlayKernel::~OverlayKernel() = default;

void OverlayKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) {
  overlay_ = overlay;
  placed_.reset();
  place();
}

void OverlayKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  Kernel::set_destination(destination);
  place();
}

OverlayKernel::Placement OverlayKernel::place(std::size_t destination_width, std::size_t destination_height,
                                              std::size_t overlay_width, std::size_t overlay_height) {
  // The scale min(dw / ow, dh / oh) in exact integer arithmetic (texture sizes keep the products far
  // below 2^64): the limiting side becomes exactly the frame's, which float quotients may miss by a
  // texel, and the other side floor(o x s).
  const std::size_t dw = destination_width, dh = destination_height, ow = overlay_width, oh = overlay_height;
  Placement p;
  if (ow != 0 && (oh == 0 || dw * oh <= dh * ow)) {
    p.width = dw;
    p.height = oh * dw / ow;
  } else if (oh != 0) {
    p.width = ow * dh / oh;
    p.height = dh;
  }
  // A sliver of a destination (or an empty overlay side) still gets a one-texel picture rather than
  // an empty texture.
  p.width = std::max<std::size_t>(p.width, 1);
  p.height = std::max<std::size_t>(p.height, 1);
  if (dw == p.width)
    p.offset = {0.0f, (static_cast<float>(dh) - static_cast<float>(p.height)) / 2.0f};
  else
    p.offset = {(static_cast<float>(dw) - static_cast<float>(p.width)) / 2.0f, 0.0f};
  return p;
}

void OverlayKernel::place() {
  const auto& destination = get_destination();
  if (!destination || !overlay_) return;
  const Placement p = place(destination->get_width(), destination->get_height(), overlay_->get_width(),
                            overlay_->get_height());
  // A chain hands its kernels a new destination on every run; the fitted picture depends only on the
  // sizes, so it is resampled again only when they change (set_overlay drops it).
  if (placed_ && placed_->get_width() == p.width && placed_->get_height() == p.height) {
    offset_ = p.offset;
    return;
  }
  if (options_.shared_placement) {
    if (auto shared = SharedPlacements::instance().find(overlay_, interpolation_, p.width, p.height)) {
      placed_ = std::move(shared);
      offset_ = p.offset;
      return;
    }
  }
  TextureDesc desc = overlay_->get_desc();
  desc.width = p.width;
  desc.height = p.height;
  auto placed = TextureHolder::Make(get_command_queue(), desc);
  // A shared picture may be drawn from other queues of the context: it is finished first, and when
  // it goes, it goes to the device, which waits for every queue's work on it (a reuse pool would
  // wait for this queue's only).
  const bool wait = get_wait_completed() || options_.shared_placement;
  ResampleKernel(get_command_queue(), overlay_, placed, interpolation_, wait, "").process();
  if (options_.shared_placement) {
    placed->detach_from_queue();
    SharedPlacements::instance().keep(overlay_, interpolation_, placed);
  }
  placed_ = std::move(placed);
  offset_ = p.offset;
}

void OverlayKernel::setup(CommandEncoder& encoder) {
  if (!get_source() || !get_destination() || !placed_)
    throw std::runtime_error(get_kernel_name() + ": the overlay needs a source, a destination and a placed picture");
  encoder.set(placed_, 2);
  encoder.set(options_.opacity, 3);
  encoder.set(options_.is_h_flipped, 4);
  encoder.set(options_.is_v_flipped, 5);
  encoder.set(offset_, 6);
}

namespace overlay {

int resolution_index(const std::shared_ptr<TextureHolder>& destination) {
  if (!destination) return 0;
  const std::size_t width = destination->get_width();
  return width > 4096 ? 2 : width > 1024 ? 1 : 0;
}

}  // namespace overlay

}  // namespace vorantel
