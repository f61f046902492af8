/*
 * Wraps the image effect suite for effect and clip descriptors, clip instances, fetched images and
 * effect instances, and implements the plug-in registry and action dispatcher the host calls. The
 * host first enumerates plug-ins through the exported functions, which build the registry once
 * from the factories; each action then reaches mainEntryStr, which finds the factory by identifier
 * and hands the action to dispatch. dispatch turns the action string and its property arguments
 * into calls on the factory or on the ImageEffect subclass. An ImageEffect stores its own address
 * in its handle's instance-data property when constructed, later actions find it through
 * retrieveImageEffectPointer, and the destroy action deletes it. Exceptions raised during an
 * action come back to the host as status codes.
 */
#include "ofxsImageEffect.h"

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace OFX {

using Private::gEffectSuite;

namespace {
// Throws HostInadequate instead of handing out a null suite.
const OfxImageEffectSuiteV1& effects() {
  if (gEffectSuite == nullptr) {
    throwHostMissingSuiteException(kOfxImageEffectSuite);
  }
  return *gEffectSuite;
}

// Reply codes pass as success here; only error codes throw.
void checked(OfxStatus status) { throwSuiteStatusException(status); }

// Throws if the host refuses the handle, so callers never get a null property set from a failed
// call.
OfxPropertySetHandle effectProps(OfxImageEffectHandle handle) {
  OfxPropertySetHandle props = nullptr;
  checked(effects().getPropertySet(handle, &props));
  return props;
}
}  // namespace

// ---------------------------------------------------------------- ClipDescriptor

ClipDescriptor::ClipDescriptor(const std::string& name, OfxPropertySetHandle props) : name_(name), props_(props) {}

// The three labels are separate properties on the clip's property set.
void ClipDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                               const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel, false);
  props_.propSetString(kOfxPropLongLabel, longLabel, false);
}
// Appends at the next free index: with RGBA and Alpha already listed the dimension is 2, so the
// new entry lands at index 2; a Custom value throws before anything is written.
void ClipDescriptor::addSupportedComponent(PixelComponentEnum components) {
  const int n = props_.propGetDimension(kOfxImageEffectPropSupportedComponents);
  props_.propSetString(kOfxImageEffectPropSupportedComponents, mapPixelComponentEnumToString(components), n);
}
void ClipDescriptor::setTemporalClipAccess(bool v) {
  props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, v ? 1 : 0);
}
void ClipDescriptor::setSupportsTiles(bool v) { props_.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0); }
void ClipDescriptor::setIsMask(bool v) { props_.propSetInt(kOfxImageClipPropIsMask, v ? 1 : 0); }
void ClipDescriptor::setOptional(bool v) { props_.propSetInt(kOfxImageClipPropOptional, v ? 1 : 0); }
// Only Both and Single have their own strings; every other value, including Lower, Upper and None,
// writes Doubled.
void ClipDescriptor::setFieldExtraction(FieldEnum field) {
  const char* s = field == eFieldBoth     ? kOfxImageFieldBoth
                  : field == eFieldSingle ? kOfxImageFieldSingle
                                          : kOfxImageFieldDoubled;
  props_.propSetString(kOfxImageClipPropFieldExtraction, s);
}

// ---------------------------------------------------------------- ImageEffectDescriptor

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : handle_(handle) {
  // Binds the effect's property set and parameter set; either refusal by the host throws out of
  // the constructor.
  props_.propSetHandle(effectProps(handle));
  OfxParamSetHandle paramSet = nullptr;
  checked(effects().getParamSet(handle, &paramSet));
  setParamSetHandle(paramSet);
}

ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel, false);
  props_.propSetString(kOfxPropLongLabel, longLabel, false);
}
// The four numbers fill indices 0 to 3 of the one version property, followed by the label.
void ImageEffectDescriptor::setVersion(int major, int minor, int micro, int build, const std::string& versionLabel) {
  props_.propSetInt(kOfxPropVersion, major, 0, false);
  props_.propSetInt(kOfxPropVersion, minor, 1, false);
  props_.propSetInt(kOfxPropVersion, micro, 2, false);
  props_.propSetInt(kOfxPropVersion, build, 3, false);
  props_.propSetString(kOfxPropVersionLabel, versionLabel, false);
}
void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping) {
  props_.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}
void ImageEffectDescriptor::setPluginDescription(const std::string& description) {
  props_.propSetString(kOfxPropPluginDescription, description, false);
}
// Appends at the next free index, as for clip components; eContextNone throws before anything is
// written.
void ImageEffectDescriptor::addSupportedContext(ContextEnum context) {
  const int n = props_.propGetDimension(kOfxImageEffectPropSupportedContexts);
  props_.propSetString(kOfxImageEffectPropSupportedContexts, mapContextEnumToString(context), n);
}
// Appends at the next free index; eBitDepthCustom throws before anything is written.
void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth) {
  const int n = props_.propGetDimension(kOfxImageEffectPropSupportedPixelDepths);
  props_.propSetString(kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToString(depth), n);
}
void ImageEffectDescriptor::setSingleInstance(bool v) {
  props_.propSetInt(kOfxImageEffectPluginPropSingleInstance, v ? 1 : 0);
}
void ImageEffectDescriptor::setHostFrameThreading(bool v) {
  props_.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool v) {
  props_.propSetInt(kOfxImageEffectPropSupportsMultiResolution, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsTiles(bool v) {
  props_.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0);
}
void ImageEffectDescriptor::setTemporalClipAccess(bool v) {
  props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, v ? 1 : 0);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool v) {
  props_.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool v) {
  props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool v) {
  props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, v ? 1 : 0);
}
// Any value other than Unsafe or InstanceSafe writes fully safe.
void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum safety) {
  const char* s = safety == eRenderUnsafe         ? kOfxImageEffectRenderUnsafe
                  : safety == eRenderInstanceSafe ? kOfxImageEffectRenderInstanceSafe
                                                  : kOfxImageEffectRenderFullySafe;
  props_.propSetString(kOfxImageEffectPluginRenderThreadSafety, s);
}
// GPU support is written as the strings "true" and "false", the same form the host description
// reads back with an exact comparison.
void ImageEffectDescriptor::setSupportsOpenCLRender(bool v) {
  props_.propSetString(kOfxImageEffectPropOpenCLRenderSupported, v ? "true" : "false", false);
}
void ImageEffectDescriptor::setSupportsCudaRender(bool v) {
  props_.propSetString(kOfxImageEffectPropCudaRenderSupported, v ? "true" : "false", false);
}
void ImageEffectDescriptor::setSupportsCudaStream(bool v) {
  props_.propSetString(kOfxImageEffectPropCudaStreamSupported, v ? "true" : "false", false);
}
void ImageEffectDescriptor::setSupportsMetalRender(bool v) {
  props_.propSetString(kOfxImageEffectPropMetalRenderSupported, v ? "true" : "false", false);
}
// The descriptor is kept in overlay_, and only a non-null one is published, as its main entry
// function stored in the overlay property.
void ImageEffectDescriptor::setOverlayInteractDescriptor(EffectOverlayDescriptor* desc) {
  overlay_.reset(desc);
  if (desc != nullptr) {
    props_.propSetPointer(kOfxImageEffectPluginPropOverlayInteractV1, reinterpret_cast<void*>(desc->getMainEntry()),
                          false);
  }
}

// Idempotent per name: a second call returns the cached descriptor without calling clipDefine
// again; clips_ owns the descriptors, so the pointer lives as long as this descriptor.
ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
  auto it = clips_.find(name);
  if (it != clips_.end()) {
    return it->second.get();
  }
  OfxPropertySetHandle props = nullptr;
  checked(effects().clipDefine(handle_, name.c_str(), &props));
  auto clip = std::make_unique<ClipDescriptor>(name, props);
  ClipDescriptor* result = clip.get();
  clips_.emplace(name, std::move(clip));
  return result;
}

// ---------------------------------------------------------------- Image

Image::Image(OfxPropertySetHandle props) : props_(props) {
  // Data, bounds, row bytes, depth and components are read as required; the region of definition
  // and the remaining properties are optional extras.
  try {
    data_ = props_.propGetPointer(kOfxImagePropData);
    // Writes x1, y1, x2, y2 through an index from x1, relying on the four fields lying
    // contiguously in that order.
    for (int i = 0; i < 4; ++i) {
      (&bounds_.x1)[i] = props_.propGetInt(kOfxImagePropBounds, i);
      (&rod_.x1)[i] = props_.propGetInt(kOfxImagePropRegionOfDefinition, i, false);
    }
    rowBytes_ = props_.propGetInt(kOfxImagePropRowBytes);
    depth_ = mapStrToBitDepthEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
    components_ = mapStrToPixelComponentEnum(props_.propGetString(kOfxImageEffectPropComponents));
    renderScale_.x = props_.propGetDouble(kOfxImageEffectPropRenderScale, 0, false);
    renderScale_.y = props_.propGetDouble(kOfxImageEffectPropRenderScale, 1, false);
    par_ = props_.propGetDouble(kOfxImagePropPixelAspectRatio, false);
    field_ = mapStrToFieldEnum(props_.propGetString(kOfxImagePropField, false));
    uid_ = props_.propGetString(kOfxImagePropUniqueIdentifier, false);
  } catch (...) {
    // The image goes back to the host even when it is unreadable.
    if (gEffectSuite != nullptr) {
      gEffectSuite->clipReleaseImage(props);
    }
    throw;
  }
}

// The Image owns the host's image: deleting it is what returns the image to the host.
Image::~Image() {
  if (gEffectSuite != nullptr && props_.propSetHandle() != nullptr) {
    gEffectSuite->clipReleaseImage(props_.propSetHandle());
  }
}

// Bounds are half-open, so x2 and y2 themselves return null, as does a missing data pointer; e.g.
// RGBA float with bounds starting at (10, 20) and 4096 row bytes puts (12, 21) at 1*4096 + 2*16 =
// 4128 bytes from the base.
void* Image::getPixelAddress(int x, int y) const {
  if (data_ == nullptr || x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2) {
    return nullptr;
  }
  // Custom components count as one channel and any depth other than byte, short or half as four
  // bytes.
  const int components = components_ == ePixelComponentRGBA ? 4 : components_ == ePixelComponentRGB ? 3 : 1;
  const int bytes = depth_ == eBitDepthUByte ? 1 : (depth_ == eBitDepthUShort || depth_ == eBitDepthHalf) ? 2 : 4;
  auto* base = static_cast<char*>(data_);
  // The offsets are computed in ptrdiff_t so a large image does not overflow int and a negative
  // row stride keeps its sign.
  return base + static_cast<std::ptrdiff_t>(y - bounds_.y1) * rowBytes_ +
         static_cast<std::ptrdiff_t>(x - bounds_.x1) * components * bytes;
}

// ---------------------------------------------------------------- Clip

Clip::Clip(ImageEffect* effect, const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : effect_(effect), name_(name), handle_(handle), props_(props) {}

BitDepthEnum Clip::getPixelDepth() const {
  return mapStrToBitDepthEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
}
PixelComponentEnum Clip::getPixelComponents() const {
  return mapStrToPixelComponentEnum(props_.propGetString(kOfxImageEffectPropComponents));
}
BitDepthEnum Clip::getUnmappedPixelDepth() const {
  return mapStrToBitDepthEnum(props_.propGetString(kOfxImageClipPropUnmappedPixelDepth));
}
PixelComponentEnum Clip::getUnmappedPixelComponents() const {
  return mapStrToPixelComponentEnum(props_.propGetString(kOfxImageClipPropUnmappedComponents));
}
bool Clip::isConnected() const { return props_.propGetInt(kOfxImageClipPropConnected) != 0; }
double Clip::getPixelAspectRatio() const { return props_.propGetDouble(kOfxImagePropPixelAspectRatio, false); }
double Clip::getFrameRate() const { return props_.propGetDouble(kOfxImageEffectPropFrameRate, false); }
// Throws if the host fails, rather than returning an empty rectangle.
OfxRectD Clip::getRegionOfDefinition(double t) const {
  OfxRectD rod{0, 0, 0, 0};
  checked(effects().clipGetRegionOfDefinition(handle_, t, &rod));
  return rod;
}

// kOfxStatFailed means no image exists at that time and gives null; any other error throws, and
// the caller owns and must delete the returned Image.
Image* Clip::fetchImage(double t) {
  OfxPropertySetHandle image = nullptr;
  const OfxStatus st = effects().clipGetImage(handle_, t, nullptr, &image);
  if (st == kOfxStatFailed) {
    return nullptr;
  }
  checked(st);
  return new Image(image);
}

// Same as the overload above, but asks the host for only the given region.
Image* Clip::fetchImage(double t, const OfxRectD& bounds) {
  OfxPropertySetHandle image = nullptr;
  const OfxStatus st = effects().clipGetImage(handle_, t, &bounds, &image);
  if (st == kOfxStatFailed) {
    return nullptr;
  }
  checked(st);
  return new Image(image);
}

// ---------------------------------------------------------------- ImageEffect

ImageEffect::ImageEffect(OfxImageEffectHandle handle) : handle_(handle) {
  // The context is read before the instance pointer is stored, and the pointer is stored last, so
  // a constructor that throws leaves no pointer to a half-built object in the handle.
  props_.propSetHandle(effectProps(handle));
  OfxParamSetHandle paramSet = nullptr;
  checked(effects().getParamSet(handle, &paramSet));
  setParamSetHandle(paramSet);
  context_ = mapStrToContextEnum(props_.propGetString(kOfxImageEffectPropContext));
  props_.propSetPointer(kOfxPropInstanceData, this);
}

ImageEffect::~ImageEffect() {
  // The handle may outlive this object for a moment; nothing must find a dangling pointer through it.
  props_.propSetPointer(kOfxPropInstanceData, nullptr, false);
}

// Locked because render threads may fetch clips at the same time; each name is wrapped once and
// the pointer stays valid for the life of the effect.
Clip* ImageEffect::fetchClip(const std::string& name) {
  std::lock_guard<std::mutex> lock(clipsMutex_);
  auto it = clips_.find(name);
  if (it != clips_.end()) {
    return it->second.get();
  }
  OfxImageClipHandle clip = nullptr;
  OfxPropertySetHandle props = nullptr;
  checked(effects().clipGetHandle(handle_, name.c_str(), &clip, &props));
  auto wrapper = std::make_unique<Clip>(this, name, clip, props);
  Clip* result = wrapper.get();
  clips_.emplace(name, std::move(wrapper));
  return result;
}

// Both components are required reads and throw if the host lacks the property.
OfxPointD ImageEffect::getProjectSize() const {
  return {props_.propGetDouble(kOfxImageEffectPropProjectSize, 0), props_.propGetDouble(kOfxImageEffectPropProjectSize, 1)};
}
OfxPointD ImageEffect::getProjectOffset() const {
  return {props_.propGetDouble(kOfxImageEffectPropProjectOffset, 0),
          props_.propGetDouble(kOfxImageEffectPropProjectOffset, 1)};
}
OfxPointD ImageEffect::getProjectExtent() const {
  return {props_.propGetDouble(kOfxImageEffectPropProjectExtent, 0),
          props_.propGetDouble(kOfxImageEffectPropProjectExtent, 1)};
}
double ImageEffect::getProjectPixelAspectRatio() const {
  return props_.propGetDouble(kOfxImageEffectPropProjectPixelAspectRatio);
}
double ImageEffect::getFrameRate() const { return props_.propGetDouble(kOfxImageEffectPropFrameRate); }
// Returns false when the effect suite is absent, so rendering simply continues.
bool ImageEffect::abort() const { return gEffectSuite != nullptr && gEffectSuite->abort(handle_) != 0; }

// Returns eMessageReplyFailed when the host offers no message suite; an unlisted type keeps the
// plain message kind.
Message::MessageReplyEnum ImageEffect::sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                                   const std::string& msg) {
  if (Private::gMessageSuite == nullptr) {
    return Message::eMessageReplyFailed;
  }
  const char* kind = kOfxMessageMessage;
  switch (type) {
    case Message::eMessageFatal: kind = kOfxMessageFatal; break;
    case Message::eMessageError: kind = kOfxMessageError; break;
    case Message::eMessageMessage: kind = kOfxMessageMessage; break;
    case Message::eMessageLog: kind = kOfxMessageLog; break;
    case Message::eMessageQuestion: kind = kOfxMessageQuestion; break;
    case Message::eMessageWarning: kind = kOfxMessageWarning; break;
  }
  // The text goes through "%s": a '%' in it is never read as a format.
  const OfxStatus st = Private::gMessageSuite->message(handle_, kind, id.c_str(), "%s", msg.c_str());
  // Only OK, yes and no have their own replies; every other status, including errors, becomes
  // eMessageReplyFailed.
  switch (st) {
    case kOfxStatOK: return Message::eMessageReplyOK;
    case kOfxStatReplyYes: return Message::eMessageReplyYes;
    case kOfxStatReplyNo: return Message::eMessageReplyNo;
    default: return Message::eMessageReplyFailed;
  }
}

// Returning false makes dispatch answer kOfxStatReplyDefault, so the host renders normally.
bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&) { return false; }
// Returning false makes dispatch answer kOfxStatReplyDefault, so the host computes the region
// itself.
bool ImageEffect::getRegionOfDefinition(const RegionOfDefinitionArguments&, OfxRectD&) { return false; }
void ImageEffect::beginSequenceRender(const BeginSequenceRenderArguments&) {}
void ImageEffect::endSequenceRender(const EndSequenceRenderArguments&) {}
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::purgeCaches() {}
void ImageEffect::syncPrivateData() {}

namespace Private {

// A null handle gives null; otherwise the result is whatever the ImageEffect constructor stored,
// or null after its destructor cleared it.
ImageEffect* retrieveImageEffectPointer(OfxImageEffectHandle handle) {
  if (handle == nullptr) {
    return nullptr;
  }
  PropertySet props(effectProps(handle));
  return static_cast<ImageEffect*>(props.propGetPointer(kOfxPropInstanceData, false));
}

// ---------------------------------------------------------------- plug-in registry

namespace {

// Three parallel vectors: uids[i] identifies factories[i], and plugins is built in the same order.
struct Registry {
  std::vector<PluginFactory*> factories;
  std::vector<OfxPlugin> plugins;
  std::vector<std::string> uids;
};

// Every plug-in gets this same function, so all of them share the one global host pointer.
void setHostEntry(OfxHost* host) { setHost(host); }

// call_once builds the registry exactly once even when several threads ask first; null factories
// are skipped so the three vectors stay aligned.
Registry& registry() {
  static Registry r;
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      PluginFactoryArray ids;
      OFX::Plugin::getPluginIDs(ids);
      for (PluginFactory* f : ids) {
        if (f == nullptr) {
          continue;
        }
        r.factories.push_back(f);
        r.uids.push_back(f->getUID());
      }
      for (PluginFactory* f : r.factories) {
        OfxPlugin p{};
        p.pluginApi = kOfxImageEffectPluginApi;
        p.apiVersion = kOfxImageEffectPluginApiVersion;
        p.pluginIdentifier = f->getID().c_str();
        p.pluginVersionMajor = f->getMajorVersion();
        p.pluginVersionMinor = f->getMinorVersion();
        p.setHost = setHostEntry;
        p.mainEntry = f->getMainEntry();
        r.plugins.push_back(p);
      }
    } catch (...) {
      // A factory that cannot be built leaves the module without plug-ins; nothing reaches the host.
      r.factories.clear();
      r.plugins.clear();
      r.uids.clear();
    }
  });
  return r;
}

// Linear search; with a duplicate identifier the first registered factory wins.
PluginFactory* findFactory(const char* uid) {
  Registry& r = registry();
  for (std::size_t i = 0; i < r.uids.size(); ++i) {
    if (r.uids[i] == uid) {
      return r.factories[i];
    }
  }
  return nullptr;
}

// Serialises fetching the suites and loading factories when actions arrive on several threads.
std::mutex gLoadMutex;

// Actions are compared as strings, not pointers, since the host's action text need not be the same
// pointer as the constants here.
OfxStatus dispatch(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                   OfxPropertySetHandle outArgs, PluginFactory& factory) {
  auto effectHandle = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  const std::string a = action;

  // Load is handled before the suite check below, so it always fetches the suites again.
  if (a == kOfxActionLoad) {
    std::lock_guard<std::mutex> lock(gLoadMutex);
    fetchSuites();
    factory.load();
    return kOfxStatOK;
  }
  if (gPropSuite == nullptr || gEffectSuite == nullptr || gParamSuite == nullptr) {
    // A host that skipped the load action still gets working suites.
    std::lock_guard<std::mutex> lock(gLoadMutex);
    fetchSuites();
  }
  if (a == kOfxActionUnload) {
    factory.unload();
    return kOfxStatOK;
  }
  if (a == kOfxActionDescribe) {
    ImageEffectDescriptor desc(effectHandle);
    factory.describe(desc);
    return kOfxStatOK;
  }
  // The context comes from the action's arguments; an unknown one is refused before any descriptor
  // is built.
  if (a == kOfxImageEffectActionDescribeInContext) {
    const ContextEnum context = mapStrToContextEnum(PropertySet(inArgs).propGetString(kOfxImageEffectPropContext));
    if (context == eContextNone) {
      return kOfxStatErrValue;
    }
    ImageEffectDescriptor desc(effectHandle);
    factory.describeInContext(desc, context);
    return kOfxStatOK;
  }
  // The new effect registers itself in the handle from its constructor, so the returned pointer is
  // only tested, not kept; null gives kOfxStatFailed.
  if (a == kOfxActionCreateInstance) {
    const ContextEnum context =
        mapStrToContextEnum(PropertySet(effectProps(effectHandle)).propGetString(kOfxImageEffectPropContext));
    ImageEffect* effect = factory.createInstance(effectHandle, context);
    if (effect == nullptr) {
      return kOfxStatFailed;
    }
    return kOfxStatOK;
  }

  // Every action from here on needs a live instance; a handle without one gives
  // kOfxStatErrBadHandle.
  ImageEffect* effect = retrieveImageEffectPointer(effectHandle);
  if (effect == nullptr) {
    return kOfxStatErrBadHandle;
  }
  PropertySet in(inArgs);

  if (a == kOfxActionDestroyInstance) {
    // The destructor clears the handle's instance pointer, so a later action on this handle gets
    // kOfxStatErrBadHandle.
    delete effect;
    return kOfxStatOK;
  }
  if (a == kOfxImageEffectActionRender) {
    RenderArguments args;
    // Time and the four window values are required and throw if absent; the other arguments are
    // optional.
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale.x = in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false);
    args.renderScale.y = in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false);
    for (int i = 0; i < 4; ++i) {
      (&args.renderWindow.x1)[i] = in.propGetInt(kOfxImageEffectPropRenderWindow, i);
    }
    args.fieldToRender = mapStrToFieldEnum(in.propGetString(kOfxImageEffectPropFieldToRender, false));
    args.sequentialRenderStatus = in.propGetInt(kOfxImageEffectPropSequentialRenderStatus, false) != 0;
    args.interactiveRenderStatus = in.propGetInt(kOfxImageEffectPropInteractiveRenderStatus, false) != 0;
    args.renderQualityDraft = in.propGetInt(kOfxImageEffectPropRenderQualityDraft, false) != 0;
    // The GPU properties exist only on hosts that offer that road.
    args.isEnabledOpenGLRender = in.propGetInt(kOfxImageEffectPropOpenGLEnabled, false) != 0;
    args.isEnabledCudaRender = in.propGetInt(kOfxImageEffectPropCudaEnabled, false) != 0;
    args.pCudaStream = in.propGetPointer(kOfxImageEffectPropCudaStream, false);
    args.isEnabledMetalRender = in.propGetInt(kOfxImageEffectPropMetalEnabled, false) != 0;
    args.pMetalCmdQ = in.propGetPointer(kOfxImageEffectPropMetalCommandQueue, false);
    args.isEnabledOpenCLRender = in.propGetInt(kOfxImageEffectPropOpenCLEnabled, false) != 0;
    args.pOpenCLCmdQ = in.propGetPointer(kOfxImageEffectPropOpenCLCommandQueue, false);
    args.noSpatialAwareness = in.propGetString(kOfxImageEffectPropNoSpatialAwareness, false) == "true";
    effect->render(args);
    return kOfxStatOK;
  }
  if (a == kOfxActionInstanceChanged) {
    InstanceChangedArgs args;
    const std::string reason = in.propGetString(kOfxPropChangeReason);
    // Only plugin edit and time changes have their own reasons; anything else counts as a user
    // edit.
    args.reason = reason == kOfxChangePluginEdited ? eChangePluginEdit
                  : reason == kOfxChangeTime       ? eChangeTime
                                                   : eChangeUserEdit;
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale.x = in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false);
    args.renderScale.y = in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false);
    const std::string type = in.propGetString(kOfxPropType);
    const std::string name = in.propGetString(kOfxPropName);
    // A change of any other type calls neither hook and still answers OK.
    if (type == kOfxTypeParameter) {
      effect->changedParam(args, name);
    } else if (type == kOfxTypeClip) {
      effect->changedClip(args, name);
    }
    return kOfxStatOK;
  }
  if (a == kOfxImageEffectActionIsIdentity) {
    IsIdentityArguments args;
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale.x = in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false);
    args.renderScale.y = in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false);
    for (int i = 0; i < 4; ++i) {
      (&args.renderWindow.x1)[i] = in.propGetInt(kOfxImageEffectPropRenderWindow, i, false);
    }
    args.fieldToRender = mapStrToFieldEnum(in.propGetString(kOfxImageEffectPropFieldToRender, false));
    Clip* clip = nullptr;
    // Starts at the render time, so an override that picks a clip but leaves time untouched passes
    // the input frame at the same time.
    double time = args.time;
    // A true answer with no clip is treated as no identity.
    if (!effect->isIdentity(args, clip, time) || clip == nullptr) {
      return kOfxStatReplyDefault;
    }
    PropertySet out(outArgs);
    out.propSetString(kOfxPropName, clip->name());
    out.propSetDouble(kOfxPropTime, time);
    return kOfxStatOK;
  }
  if (a == kOfxImageEffectActionGetRegionOfDefinition) {
    RegionOfDefinitionArguments args;
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale.x = in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false);
    args.renderScale.y = in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false);
    OfxRectD rod{0, 0, 0, 0};
    if (!effect->getRegionOfDefinition(args, rod)) {
      return kOfxStatReplyDefault;
    }
    PropertySet out(outArgs);
    // The four values go out as x1, y1, x2, y2 at indices 0 to 3.
    for (int i = 0; i < 4; ++i) {
      out.propSetDouble(kOfxImageEffectPropRegionOfDefinition, (&rod.x1)[i], i);
    }
    return kOfxStatOK;
  }
  if (a == kOfxImageEffectActionBeginSequenceRender) {
    BeginSequenceRenderArguments args;
    args.frameRange.min = in.propGetDouble(kOfxImageEffectPropFrameRange, 0, false);
    args.frameRange.max = in.propGetDouble(kOfxImageEffectPropFrameRange, 1, false);
    args.frameStep = in.propGetDouble(kOfxImageEffectPropFrameStep, false);
    args.isInteractive = in.propGetInt(kOfxPropIsInteractive, false) != 0;
    args.renderScale.x = in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false);
    args.renderScale.y = in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false);
    args.isEnabledOpenCLRender = in.propGetInt(kOfxImageEffectPropOpenCLEnabled, false) != 0;
    args.pOpenCLCmdQ = in.propGetPointer(kOfxImageEffectPropOpenCLCommandQueue, false);
    args.isEnabledCudaRender = in.propGetInt(kOfxImageEffectPropCudaEnabled, false) != 0;
    args.pCudaStream = in.propGetPointer(kOfxImageEffectPropCudaStream, false);
    effect->beginSequenceRender(args);
    return kOfxStatOK;
  }
  if (a == kOfxImageEffectActionEndSequenceRender) {
    EndSequenceRenderArguments args;
    args.isInteractive = in.propGetInt(kOfxPropIsInteractive, false) != 0;
    args.renderScale.x = in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false);
    args.renderScale.y = in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false);
    effect->endSequenceRender(args);
    return kOfxStatOK;
  }
  // Everything else (begin/end instance changed and edit, regions of interest, clip preferences,
  // time domain, purge caches, sync private data, frames needed) keeps the host's default.
  return kOfxStatReplyDefault;
}

}  // namespace

// Catches everything so no exception crosses into the host; a null action or identifier gives
// kOfxStatErrBadHandle and an unknown identifier kOfxStatErrUnknown.
OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, const char* uid) {
  try {
    if (action == nullptr || uid == nullptr) {
      return kOfxStatErrBadHandle;
    }
    PluginFactory* factory = findFactory(uid);
    if (factory == nullptr) {
      return kOfxStatErrUnknown;
    }
    return dispatch(action, handle, inArgs, outArgs, *factory);
  } catch (...) {
    return statusOfCurrentException();
  }
}

namespace {

// Fixed slots: uids[i] belongs to the entry function at index i of mainEntryTable, and used counts
// claimed slots.
struct MainEntries {
  std::mutex mutex;
  std::array<std::string, maxMainEntries> uids;
  int used = 0;
};

// A function-local static, built on first use.
MainEntries& mainEntries() {
  static MainEntries entries;
  return entries;
}

// Each index instantiates a separate function with no identifier parameter, so a plain entry-point
// pointer can stand for one plug-in by reading its identifier from slot I.
template <int I>
OfxStatus mainEntryAt(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                      OfxPropertySetHandle outArgs) {
  return mainEntryStr(action, handle, inArgs, outArgs, mainEntries().uids[I].c_str());
}

// Expands the index pack into an array holding one entry function per index.
template <int... I>
constexpr std::array<OfxPluginEntryPoint*, sizeof...(I)> makeMainEntries(std::integer_sequence<int, I...>) {
  return {&mainEntryAt<I>...};
}

// Built at compile time with maxMainEntries functions, one per slot.
constexpr auto mainEntryTable = makeMainEntries(std::make_integer_sequence<int, maxMainEntries>{});

}  // namespace

// The same identifier always returns the same function; e.g. "a" claims slot 0, claiming "a" again
// returns slot 0's function, and "b" takes slot 1; when every slot is used a new identifier gets
// null.
OfxPluginEntryPoint* claimMainEntry(const std::string& uid) {
  MainEntries& entries = mainEntries();
  const std::lock_guard lock(entries.mutex);
  for (int i = 0; i < entries.used; ++i) {
    if (entries.uids[static_cast<std::size_t>(i)] == uid) return mainEntryTable[static_cast<std::size_t>(i)];
  }
  if (entries.used == maxMainEntries) return nullptr;
  entries.uids[static_cast<std::size_t>(entries.used)] = uid;
  return mainEntryTable[static_cast<std::size_t>(entries.used++)];
}

}  // namespace Private
}  // namespace OFX

// ---------------------------------------------------------------- exported entry points

OfxExport int OfxGetNumberOfPlugins(void) {
  // The first call builds the registry; any exception is reported as zero plug-ins.
  try {
    return static_cast<int>(OFX::Private::registry().plugins.size());
  } catch (...) {
    return 0;
  }
}

// Out-of-range indices give null; the pointer into plugins stays valid because nothing adds to
// that vector once the registry is built.
OfxExport OfxPlugin* OfxGetPlugin(int nth) {
  try {
    auto& plugins = OFX::Private::registry().plugins;
    if (nth < 0 || static_cast<std::size_t>(nth) >= plugins.size()) {
      return nullptr;
    }
    return &plugins[static_cast<std::size_t>(nth)];
  } catch (...) {
    return nullptr;
  }
}
