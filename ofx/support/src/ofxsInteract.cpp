/*
 * Bridges host interact actions to C++ Interact objects. The host calls interactMainEntry with an
 * action name. On describe, dispatch binds the InteractDescriptor to the handle's property set. On
 * create instance, it finds the owning ImageEffect, has the descriptor build an Interact and
 * stores its pointer in the handle's instance-data property. Each later action reads that pointer
 * back, copies the host's input properties into a DrawArgs, PenArgs, KeyArgs or FocusArgs and
 * calls the matching virtual handler, whose bool becomes the reply status; destroy clears the
 * pointer and deletes the object.
 */
#include "ofxsInteract.h"

#include <new>

#include "ofxsImageEffect.h"

namespace OFX {

using Private::gInteractSuite;

namespace {
// Fetches the property set the host keeps for an interact handle, throwing when the interact suite
// was not obtained and passing the host's status to throwSuiteStatusException.
OfxPropertySetHandle interactProps(OfxInteractHandle handle) {
  if (gInteractSuite == nullptr) {
    throwHostMissingSuiteException(kOfxInteractSuite);
  }
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(gInteractSuite->interactGetPropertySet(handle, &props));
  return props;
}
}  // namespace

// Both values are fixed: the alpha flag is always 1 and the bit depth always 8.
void InteractDescriptor::setHasAlpha() { props_.propSetInt(kOfxInteractPropHasAlpha, 1, false); }
void InteractDescriptor::setBitDepth() { props_.propSetInt(kOfxInteractPropBitDepth, 8, false); }

// props_ is filled from the host during construction, so building an Interact throws when the
// interact suite is missing.
Interact::Interact(OfxInteractHandle handle) : handle_(handle), props_(interactProps(handle)) {}

// Default handlers report the event as unhandled, and dispatch turns false into
// kOfxStatReplyDefault so the host keeps its own behaviour. The focus handlers return nothing
// because dispatch answers kOfxStatOK for them whatever they do.
bool Interact::draw(const DrawArgs&) { return false; }
bool Interact::penMotion(const PenArgs&) { return false; }
bool Interact::penDown(const PenArgs&) { return false; }
bool Interact::penUp(const PenArgs&) { return false; }
bool Interact::keyDown(const KeyArgs&) { return false; }
bool Interact::keyUp(const KeyArgs&) { return false; }
bool Interact::keyRepeat(const KeyArgs&) { return false; }
void Interact::gainFocus(const FocusArgs&) {}
void Interact::loseFocus(const FocusArgs&) {}

// Unlike interactProps, this does nothing instead of throwing when the suite is missing, and the
// host's returned status is ignored.
void Interact::requestRedraw() const {
  if (gInteractSuite != nullptr) {
    gInteractSuite->interactRedraw(handle_);
  }
}

void Interact::swapBuffers() const {
  if (gInteractSuite != nullptr) {
    gInteractSuite->interactSwapBuffers(handle_);
  }
}

// With a null effect, the owning effect is found through the effect-instance pointer in this
// interact's properties, the same lookup dispatch does on create instance.
OverlayInteract::OverlayInteract(OfxInteractHandle handle, ImageEffect* effect) : Interact(handle) {
  _effect = effect;
  if (_effect == nullptr) {
    auto effectHandle = static_cast<OfxImageEffectHandle>(props_.propGetPointer(kOfxPropEffectInstance));
    _effect = Private::retrieveImageEffectPointer(effectHandle);
  }
}

namespace Private {

namespace {
// Fills the fields every action's arguments share: the time and the render scale, whose dimension
// 0 is x and dimension 1 is y.
void readCommon(const PropertySet& in, InteractArgs& args) {
  args.time = in.propGetDouble(kOfxPropTime, false);
  args.renderScale.x = in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false);
  args.renderScale.y = in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false);
}

// Reads the pointer stored on create instance; it is null before that action and after destroy
// instance clears it.
Interact* retrieveInteract(OfxInteractHandle handle) {
  PropertySet props(interactProps(handle));
  return static_cast<Interact*>(props.propGetPointer(kOfxPropInstanceData, false));
}

// A handler returning true yields kOfxStatOK, false yields kOfxStatReplyDefault.
OfxStatus reply(bool handled) { return handled ? kOfxStatOK : kOfxStatReplyDefault; }

// Describe and create instance are handled first because no Interact exists yet for them; every
// other action needs the stored instance.
OfxStatus dispatch(const std::string& action, OfxInteractHandle handle, OfxPropertySetHandle inArgs,
                   InteractDescriptor& desc) {
  if (action == kOfxActionDescribe) {
    // The descriptor is pointed at this handle's property set before describe() runs, so its
    // setters write to the host's properties.
    desc.setPropertySet(interactProps(handle));
    desc.describe();
    return kOfxStatOK;
  }
  if (action == kOfxActionCreateInstance) {
    PropertySet props(interactProps(handle));
    auto effectHandle = static_cast<OfxImageEffectHandle>(props.propGetPointer(kOfxPropEffectInstance));
    ImageEffect* effect = retrieveImageEffectPointer(effectHandle);
    // Without the owning effect no instance is created and nothing is stored.
    if (effect == nullptr) {
      return kOfxStatErrBadHandle;
    }
    Interact* interact = desc.createInstance(handle, effect);
    if (interact == nullptr) {
      return kOfxStatFailed;
    }
    props.propSetPointer(kOfxPropInstanceData, interact);
    return kOfxStatOK;
  }
  // An action arriving before create instance or after destroy finds no pointer and gets
  // kOfxStatErrBadHandle.
  Interact* interact = retrieveInteract(handle);
  if (interact == nullptr) {
    return kOfxStatErrBadHandle;
  }
  PropertySet in(inArgs);
  if (action == kOfxActionDestroyInstance) {
    // The stored pointer is cleared before the delete, so a later action on this handle sees null
    // instead of a freed object.
    PropertySet(interactProps(handle)).propSetPointer(kOfxPropInstanceData, nullptr, false);
    delete interact;
    return kOfxStatOK;
  }
  if (action == kOfxInteractActionDraw) {
    DrawArgs args;
    readCommon(in, args);
    args.pixelScale.x = in.propGetDouble(kOfxInteractPropPixelScale, 0, false);
    args.pixelScale.y = in.propGetDouble(kOfxInteractPropPixelScale, 1, false);
    return reply(interact->draw(args));
  }
  if (action == kOfxInteractActionPenMotion || action == kOfxInteractActionPenDown ||
      action == kOfxInteractActionPenUp) {
    PenArgs args;
    readCommon(in, args);
    args.pixelScale.x = in.propGetDouble(kOfxInteractPropPixelScale, 0, false);
    args.pixelScale.y = in.propGetDouble(kOfxInteractPropPixelScale, 1, false);
    // Pen position is read as doubles and viewport position as ints, both with dimension 0 for x
    // and 1 for y.
    args.penPosition.x = in.propGetDouble(kOfxInteractPropPenPosition, 0, false);
    args.penPosition.y = in.propGetDouble(kOfxInteractPropPenPosition, 1, false);
    args.penViewportPosition.x = in.propGetInt(kOfxInteractPropPenViewportPosition, 0, false);
    args.penViewportPosition.y = in.propGetInt(kOfxInteractPropPenViewportPosition, 1, false);
    args.penPressure = in.propGetDouble(kOfxInteractPropPenPressure, false);
    if (action == kOfxInteractActionPenMotion) return reply(interact->penMotion(args));
    if (action == kOfxInteractActionPenDown) return reply(interact->penDown(args));
    // Only pen up remains at this point.
    return reply(interact->penUp(args));
  }
  if (action == kOfxInteractActionKeyDown || action == kOfxInteractActionKeyUp ||
      action == kOfxInteractActionKeyRepeat) {
    KeyArgs args;
    readCommon(in, args);
    args.keySymbol = in.propGetInt(kOfxPropKeySym, false);
    args.keyString = in.propGetString(kOfxPropKeyString, false);
    if (action == kOfxInteractActionKeyDown) return reply(interact->keyDown(args));
    if (action == kOfxInteractActionKeyUp) return reply(interact->keyUp(args));
    return reply(interact->keyRepeat(args));
  }
  if (action == kOfxInteractActionGainFocus || action == kOfxInteractActionLoseFocus) {
    FocusArgs args;
    readCommon(in, args);
    if (action == kOfxInteractActionGainFocus) {
      interact->gainFocus(args);
    } else {
      interact->loseFocus(args);
    }
    // Focus changes are acknowledged with kOfxStatOK whatever the handler did.
    return kOfxStatOK;
  }
  // Unrecognised actions leave the host to its default behaviour.
  return kOfxStatReplyDefault;
}
}  // namespace

// Host entry point. A null action gives kOfxStatErrBadHandle, outArgs is not used, and the
// handle's const is cast away to reach the C handle type. Any exception from dispatch, describe or
// a handler is converted by statusOfCurrentException, so none crosses back into the host.
OfxStatus interactMainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle /*outArgs*/, InteractDescriptor& desc) {
  try {
    if (action == nullptr) {
      return kOfxStatErrBadHandle;
    }
    return dispatch(action, static_cast<OfxInteractHandle>(const_cast<void*>(handle)), inArgs, desc);
  } catch (...) {
    return statusOfCurrentException();
  }
}

}  // namespace Private
}  // namespace OFX
