// An instance's overlay interact.

#include "Internal.h"

namespace vorantel::ofxhost {

using namespace detail;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

// After a success, later calls return OK without calling the plug-in. A failure leaves
// overlayCreated false, so the next call starts again from describe.
OfxStatus Instance::overlayCreate() {
  if (impl_->overlayCreated) return kOfxStatOK;
  // The entry point comes from the effect's properties; without one the instance has no overlay
  // and the call is unsupported.
  auto entry = reinterpret_cast<OfxPluginEntryPoint*>(
      PropertyView(&impl_->node->props).getPointer(kOfxImageEffectPluginPropOverlayInteractV1));
  if (entry == nullptr) return kOfxStatErrUnsupported;
  impl_->overlayEntry = entry;
  impl_->overlayDescriptor = std::make_unique<InteractNode>();
  impl_->overlayDescriptor->props.addInt(kOfxInteractPropHasAlpha, {0});
  impl_->overlayDescriptor->props.addInt(kOfxInteractPropBitDepth, {8});
  // The descriptor gets only alpha and bit depth before describe; a status that accepted rejects
  // stops here, with a descriptor kept but no overlay made.
  OfxStatus st = callEntryPoint(entry, impl_->overlayDescriptor->handle(), kOfxActionDescribe, nullptr, nullptr);
  if (!accepted(st)) return st;
  impl_->overlay = std::make_unique<InteractNode>();
  PropertySet& p = impl_->overlay->props;
  // The instance gets fixed view properties: a 1920 by 1080 viewport, unit pixel scale, a black
  // background, a white suggested colour and no draw context.
  p.addPointer(kOfxPropEffectInstance, impl_->node->handle());
  p.addPointer(kOfxPropInstanceData, nullptr);
  p.addDouble(kOfxInteractPropPixelScale, {1, 1});
  p.addDouble(kOfxInteractPropBackgroundColour, {0, 0, 0});
  p.addDouble(kOfxInteractPropSuggestedColour, {1, 1, 1});
  p.addInt(kOfxInteractPropViewportSize, {1920, 1080});
  p.addInt(kOfxInteractPropHasAlpha, {0});
  p.addInt(kOfxInteractPropBitDepth, {8});
  // Dimension -1 makes the slave list start empty and grow as names are appended.
  p.addString(kOfxInteractPropSlaveToParam, {}, -1);
  p.addPointer(kOfxInteractPropDrawContext, nullptr);
  st = callEntryPoint(entry, impl_->overlay->handle(), kOfxActionCreateInstance, nullptr, nullptr);
  // On rejection the overlay node is dropped, and overlayCall, which checks overlayCreated, never
  // reaches it.
  impl_->overlayCreated = accepted(st);
  if (!impl_->overlayCreated) impl_->overlay.reset();
  return st;
}

namespace {
// Each call builds a fresh in-argument set. The pen position goes in as doubles and again
// truncated to ints, so x = 10.7 gives a viewport x of 10; pressure is 1 and no key is set.
OfxStatus overlayCall(InstanceImpl* inst, const std::string& action, double x, double y, double time) {
  if (!inst->overlayCreated) return kOfxStatErrBadHandle;
  PropertySet in;
  in.addPointer(kOfxPropEffectInstance, inst->node->handle());
  in.addDouble(kOfxPropTime, {time});
  in.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  in.addDouble(kOfxInteractPropPixelScale, {1, 1});
  in.addDouble(kOfxInteractPropBackgroundColour, {0, 0, 0});
  in.addInt(kOfxInteractPropViewportSize, {1920, 1080});
  in.addDouble(kOfxInteractPropPenPosition, {x, y});
  in.addInt(kOfxInteractPropPenViewportPosition, {static_cast<int>(x), static_cast<int>(y)});
  in.addDouble(kOfxInteractPropPenPressure, {1});
  in.addInt(kOfxPropKeySym, {0});
  in.addString(kOfxPropKeyString, {""});
  in.addPointer(kOfxInteractPropDrawContext, nullptr);
  return callEntryPoint(inst->overlayEntry, inst->overlay->handle(), action.c_str(), in.handle(), nullptr);
}
}  // namespace

OfxStatus Instance::overlayPen(const std::string& action, double x, double y, double time) {
  return overlayCall(impl_, action, x, y, time);
}
// Actions without a pen position send the pen at 0,0.
OfxStatus Instance::overlayAction(const std::string& action, double time) {
  return overlayCall(impl_, action, 0, 0, time);
}
// Read under the host lock; it is 0 until an overlay has been created.
int Instance::overlayRedraws() const {
  Lock lock(hostMutex());
  return impl_->overlay ? impl_->overlay->redraws : 0;
}

}  // namespace vorantel::ofxhost
