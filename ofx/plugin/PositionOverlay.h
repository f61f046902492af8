#pragma once

// The effect's overlay interact for the vignette centre: a pen press anywhere in the viewer starts a
// drag that moves the centre to the pen, in normalised coordinates of the project (-1 at the lower
// left corner, 1 at the upper right). It draws nothing. It stays passive where the host draws its
// own handle for the centre, and while the centre is hidden or disabled. It needs the vignette
// section's parameters: on an instance without them (feature::vignette clear) creating the overlay
// fails and the effect runs without one.

#include "ofxsImageEffect.h"
#include "ofxsInteract.h"

#include <mutex>
#include <optional>

namespace vorantel::ofx {

struct VignetteCenterInteractParam {
  static constexpr const char* position = "vignettePosition";
  static constexpr const char* interaction = "vignettePositionInteraction";
};

// Held by every overlay of the process while it fetches its parameters and through each pen and focus
// handler; recursive because pen down runs pen motion.
std::recursive_mutex& overlay_mutex();

// The centre for a pen position on a project of the given size, in normalised project coordinates;
// none when the size or the position is not finite, the size not positive, or the centre further than
// a few frames off (the host keeps what is written in the project, and the State holds floats).
std::optional<OfxPointD> centre_for_pen(OfxPointD pen, OfxPointD project_size);

template <class P>
class PositionInteract : public OFX::OverlayInteract {
 public:
  PositionInteract(OfxInteractHandle handle, OFX::ImageEffect* effect) : OFX::OverlayInteract(handle, effect) {
    if (effect == nullptr) OFX::throwSuiteStatusException(kOfxStatErrBadHandle);
    const std::lock_guard lock(overlay_mutex());
    // A missing parameter raises the lookup's error: the overlay is not created.
    position_ = effect->fetchDouble2DParam(P::position);
    interaction_ = effect->fetchBooleanParam(P::interaction);
    host_handle_ = position_->getPropertySet().propGetInt(kOfxParamPropHasHostOverlayHandle, false) != 0;
  }

  bool penDown(const OFX::PenArgs& args) override {
    if (!is_active()) return false;
    const std::lock_guard lock(overlay_mutex());
    pen_ = Pen::dragging;
    moved_ = false;
    _effect->beginEditBlock(P::interaction);
    if (interaction_ != nullptr) interaction_->setValue(true);
    _effect->endEditBlock();
    return penMotion(args);
  }

  bool penMotion(const OFX::PenArgs& args) override {
    if (!is_active()) return false;
    const std::lock_guard lock(overlay_mutex());
    _effect->beginEditBlock(P::position);
    // A project without a usable size or a pen at no usable position gives no centre: the centre stays.
    if (pen_ == Pen::dragging) {
      if (const auto centre = centre_for_pen(args.penPosition, _effect->getProjectSize())) {
        last_ = *centre;
        moved_ = true;
        position_->setValue(last_.x, last_.y);
      }
    }
    _effect->endEditBlock();
    return true;
  }

  bool penUp(const OFX::PenArgs&) override {
    pen_ = Pen::released;
    if (!is_active()) return false;
    const std::lock_guard lock(overlay_mutex());
    _effect->beginEditBlock(P::position);
    if (interaction_ != nullptr) interaction_->setValue(false);
    // Only a centre this drag moved is written again; without one the user's centre stays.
    if (moved_) position_->setValue(last_.x, last_.y);
    moved_ = false;
    _effect->endEditBlock();
    return true;
  }

  void loseFocus(const OFX::FocusArgs&) override {
    const std::lock_guard lock(overlay_mutex());
    if (pen_ == Pen::idle) return;
    pen_ = Pen::idle;
    moved_ = false;
    if (interaction_ != nullptr) interaction_->setValue(false);
    requestRedraw();
  }

 private:
  enum class Pen { idle, released, dragging };

  bool is_active() const {
    return position_ != nullptr && !host_handle_ && !position_->getIsSecret() && position_->getIsEnabled();
  }

  Pen pen_ = Pen::idle;
  OFX::Double2DParam* position_ = nullptr;
  OFX::BooleanParam* interaction_ = nullptr;
  OfxPointD last_{0, 0};  // the last centre a drag wrote
  bool moved_ = false;    // the current drag wrote last_
  bool host_handle_ = false;
};

template <class P>
class PositionOverlayDescriptor
    : public OFX::DefaultEffectOverlayDescriptor<PositionOverlayDescriptor<P>, PositionInteract<P>> {};

}  // namespace vorantel::ofx
