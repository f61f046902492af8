/*
 * Each overlay descriptor type DESC gets its own host entry point,
 * InteractMainEntry<DESC>::overlayInteractMainEntry, which keeps one function-static DESC and
 * passes every interact action with it to Private::interactMainEntry.
 * DefaultEffectOverlayDescriptor ties a descriptor to that entry and builds INSTANCE objects
 * through createInstance from the interact handle and the effect. The argument structs share time
 * and render scale through InteractArgs and carry each event's own data to the Interact handlers.
 */
#pragma once
// Interacts: overlay descriptors, the interact base class and the interact action dispatcher.

#include <string>

#include "ofxsCore.h"

namespace OFX {

class ImageEffect;
class Interact;

struct InteractArgs {
  double time = 0;
  OfxPointD renderScale{1, 1};
};

struct DrawArgs : InteractArgs {
  OfxPointD pixelScale{1, 1};
  OfxRGBColourD backGroundColour{0, 0, 0};
};

struct PenArgs : InteractArgs {
  OfxPointD pixelScale{1, 1};
  OfxPointD penPosition{0, 0};  // canonical coordinates
  OfxPointI penViewportPosition{0, 0};
  double penPressure = 0;
};

struct KeyArgs : InteractArgs {
  int keySymbol = 0;
  std::string keyString;
};

struct FocusArgs : InteractArgs {
  OfxPointD pixelScale{1, 1};
};

class InteractDescriptor {
public:
  InteractDescriptor() = default;
  virtual ~InteractDescriptor() = default;
  InteractDescriptor(const InteractDescriptor&) = delete;
  InteractDescriptor& operator=(const InteractDescriptor&) = delete;

  // DefaultEffectOverlayDescriptor allocates the result with new and keeps no pointer to it.
  virtual Interact* createInstance(OfxInteractHandle handle, ImageEffect* effect) = 0;
  virtual OfxPluginEntryPoint* getMainEntry() = 0;
  virtual void describe() {}

  // Set by the dispatcher before describe.
  void setPropertySet(OfxPropertySetHandle props) { props_.propSetHandle(props); }
  PropertySet& getPropertySet() { return props_; }
  void setHasAlpha();
  void setBitDepth();

private:
  PropertySet props_;
};

class EffectOverlayDescriptor : public InteractDescriptor {};

class Interact {
public:
  explicit Interact(OfxInteractHandle handle);
  virtual ~Interact() = default;
  Interact(const Interact&) = delete;
  Interact& operator=(const Interact&) = delete;

  // Handlers return true when they handled the event.
  virtual bool draw(const DrawArgs& args);
  virtual bool penMotion(const PenArgs& args);
  virtual bool penDown(const PenArgs& args);
  virtual bool penUp(const PenArgs& args);
  virtual bool keyDown(const KeyArgs& args);
  virtual bool keyUp(const KeyArgs& args);
  virtual bool keyRepeat(const KeyArgs& args);
  virtual void gainFocus(const FocusArgs& args);
  virtual void loseFocus(const FocusArgs& args);

  PropertySet& getProperties() { return props_; }
  OfxInteractHandle getHandle() const { return handle_; }
  void requestRedraw() const;
  void swapBuffers() const;

protected:
  OfxInteractHandle handle_;
  PropertySet props_;
  // The Interact constructor takes no effect, so this stays null unless a subclass sets it.
  ImageEffect* _effect = nullptr;
};

class OverlayInteract : public Interact {
public:
  OverlayInteract(OfxInteractHandle handle, ImageEffect* effect = nullptr);
};

namespace Private {
OfxStatus interactMainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle outArgs, InteractDescriptor& desc);
}

// The entry point of one descriptor type: keeps one function-static descriptor and dispatches to it.
template <class DESC>
class InteractMainEntry {
public:
  static OfxStatus overlayInteractMainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                            OfxPropertySetHandle outArgs) {
    try {
      // Built on the first call and shared by every later action for DESC. If its constructor
      // throws, the catch returns kOfxStatErrUnknown, and under the rules for function statics the
      // next call tries construction again.
      static DESC desc;  // a constructor that throws must not reach the host either
      return Private::interactMainEntry(action, handle, inArgs, outArgs, desc);
    } catch (...) {
      return kOfxStatErrUnknown;
    }
  }
};

template <class DESC, class INSTANCE>
class DefaultEffectOverlayDescriptor : public EffectOverlayDescriptor {
public:
  // Each call gives a new object, so INSTANCE must be constructible from a handle and an effect
  // pointer.
  Interact* createInstance(OfxInteractHandle handle, ImageEffect* effect) override {
    return new INSTANCE(handle, effect);
  }
  // The entry is chosen by DESC, not by this template, so each concrete descriptor type has its
  // own function and its own static descriptor.
  OfxPluginEntryPoint* getMainEntry() override { return InteractMainEntry<DESC>::overlayInteractMainEntry; }
};

}  // namespace OFX
