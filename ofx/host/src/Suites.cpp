// Host suites other than the property suite, and the host's property tables.

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <thread>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

// ---------------------------------------------------------------- handles

Param* Param::from(OfxParamHandle h) {
  // The handle is reinterpreted as a Param pointer and accepted only when its magic field equals
  // kParamMagic. A null handle, or one whose magic field holds any other value, yields nullptr,
  // which the suite functions below report as kOfxStatErrBadHandle.
  auto* p = reinterpret_cast<Param*>(h);
  return (p != nullptr && p->magic == kParamMagic) ? p : nullptr;
}
// Same magic test as Param::from, against kParamSetMagic.
ParamSet* ParamSet::from(OfxParamSetHandle h) {
  auto* p = reinterpret_cast<ParamSet*>(h);
  return (p != nullptr && p->magic == kParamSetMagic) ? p : nullptr;
}
// Linear search by exact, case-sensitive name that returns the first match. paramDefine refuses a
// name that is already present, so sets built through it hold at most one match.
Param* ParamSet::find(const std::string& name) const {
  for (const auto& p : params) {
    if (p->name == name) return p.get();
  }
  return nullptr;
}
// Same magic test as Param::from, against kClipMagic.
Clip* Clip::from(OfxImageClipHandle h) {
  auto* p = reinterpret_cast<Clip*>(h);
  return (p != nullptr && p->magic == kClipMagic) ? p : nullptr;
}
// Same magic test, against kEffectMagic; messageV also pushes its untyped handle through here, so
// any pointer without the tag simply yields nullptr.
EffectNode* EffectNode::from(OfxImageEffectHandle h) {
  auto* p = reinterpret_cast<EffectNode*>(h);
  return (p != nullptr && p->magic == kEffectMagic) ? p : nullptr;
}
// Linear search by exact name; clipDefine uses it so that defining an existing clip name again
// returns the existing clip rather than adding a second one.
Clip* EffectNode::findClip(const std::string& name) const {
  for (const auto& c : clips) {
    if (c->name == name) return c.get();
  }
  return nullptr;
}
// Same magic test, against kInteractMagic.
InteractNode* InteractNode::from(OfxInteractHandle h) {
  auto* p = reinterpret_cast<InteractNode*>(h);
  return (p != nullptr && p->magic == kInteractMagic) ? p : nullptr;
}

// Function-local static map from each image's property set to the render that owns it, built on
// first use and shared by all threads. clipGetImage adds entries and clipReleaseImage uses them to
// find which render's image list to erase from; both hold hostMutex while touching it.
std::map<PropertySet*, RenderContext*>& liveImagesRegistry() {
  static std::map<PropertySet*, RenderContext*> images;
  return images;
}

// Returns a reference to a per-thread slot, so assigning through it sets the active render for the
// calling thread only; multiThread copies the caller's value into each worker so clipGetImage
// still finds the render from spawned threads.
RenderContext*& currentRender() {
  thread_local RenderContext* render = nullptr;
  return render;
}

// ---------------------------------------------------------------- property tables

void fillHostProperties(PropertySet& p, const HostOptions& o) {
  // Name, label and version come from HostOptions; every other entry is a fixed capability of this
  // host.
  p.addString(kOfxPropType, {kOfxTypeImageEffectHost});
  p.addString(kOfxPropName, {o.name});
  p.addString(kOfxPropLabel, {o.label});
  p.addInt(kOfxPropVersion, {o.version[0], o.version[1], o.version[2]});
  // The label is built from the same three integers, so a version of {2, 1, 0} gives "2.1.0".
  p.addString(kOfxPropVersionLabel,
              {std::to_string(o.version[0]) + "." + std::to_string(o.version[1]) + "." + std::to_string(o.version[2])});
  p.addInt(kOfxPropAPIVersion, {1, 5});
  p.addInt(kOfxImageEffectHostPropIsBackground, {1});
  p.addInt(kOfxImageEffectPropSupportsOverlays, {1});
  p.addInt(kOfxImageEffectPropSupportsMultiResolution, {1});
  p.addInt(kOfxImageEffectPropSupportsTiles, {1});
  p.addInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.addString(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA, kOfxImageComponentAlpha}, -1);
  p.addString(kOfxImageEffectPropSupportedContexts, {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral},
              -1);
  p.addString(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat, kOfxBitDepthShort, kOfxBitDepthByte}, -1);
  p.addInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  p.addInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  p.addInt(kOfxImageEffectPropSetableFrameRate, {0});
  p.addInt(kOfxImageEffectPropSetableFielding, {0});
  p.addInt(kOfxImageEffectInstancePropSequentialRender, {0});
  p.addInt(kOfxImageEffectPropRenderQualityDraft, {0});
  p.addInt(kOfxParamHostPropSupportsCustomInteract, {0});
  p.addInt(kOfxParamHostPropSupportsStringAnimation, {1});
  p.addInt(kOfxParamHostPropSupportsChoiceAnimation, {1});
  p.addInt(kOfxParamHostPropSupportsBooleanAnimation, {1});
  p.addInt(kOfxParamHostPropSupportsCustomAnimation, {0});
  p.addInt(kOfxParamHostPropSupportsStrChoice, {1});
  p.addInt(kOfxParamHostPropSupportsStrChoiceAnimation, {0});
  p.addInt(kOfxParamHostPropSupportsParametricAnimation, {0});
  p.addInt(kOfxParamHostPropMaxParameters, {-1});
  p.addInt(kOfxParamHostPropMaxPages, {0});
  p.addInt(kOfxParamHostPropPageRowColumnCount, {0, 0});
  // The GPU capability flags are strings rather than integers; only OpenCL rendering is advertised
  // as "true" here, while the effect descriptor below starts it at "false" until a plug-in changes
  // it.
  p.addString(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropOpenCLRenderSupported, {"true"});
  p.addString(kOfxImageEffectPropCudaRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropCudaStreamSupported, {"false"});
  p.addString(kOfxImageEffectPropMetalRenderSupported, {"false"});
  p.addPointer(kOfxPropHostOSHandle, nullptr);
}

// Sets up the defaults of a plug-in's effect descriptor before the plug-in describes itself.
// Labels start empty and list properties such as supported contexts, pixel depths and the version
// start with no values, so anything the plug-in never sets stays empty; the bundle path is the
// only caller-supplied value.
void defineEffectDescriptorProperties(PropertySet& p, const std::string& bundlePath) {
  p.addString(kOfxPropType, {kOfxTypeImageEffect});
  p.addString(kOfxPropLabel, {""});
  p.addString(kOfxPropShortLabel, {""});
  p.addString(kOfxPropLongLabel, {""});
  p.addInt(kOfxPropVersion, {}, -1);
  p.addString(kOfxPropVersionLabel, {""});
  p.addString(kOfxPropPluginDescription, {""});
  p.addString(kOfxImageEffectPropSupportedContexts, {}, -1);
  p.addString(kOfxImageEffectPluginPropGrouping, {""});
  p.addInt(kOfxImageEffectPluginPropSingleInstance, {0});
  p.addString(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
  p.addInt(kOfxImageEffectPluginPropHostFrameThreading, {1});
  p.addPointer(kOfxImageEffectPluginPropOverlayInteractV1, nullptr);
  p.addPointer(kOfxImageEffectPluginPropOverlayInteractV2, nullptr);
  p.addInt(kOfxImageEffectPropSupportsMultiResolution, {1});
  p.addInt(kOfxImageEffectPropSupportsTiles, {1});
  p.addInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.addString(kOfxImageEffectPropSupportedPixelDepths, {}, -1);
  p.addInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
  p.addInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  p.addInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  p.addString(kOfxImageEffectPropClipPreferencesSlaveParam, {}, -1);
  p.addInt(kOfxImageEffectInstancePropSequentialRender, {0});
  p.addString(kOfxPluginPropFilePath, {bundlePath});
  // Two empty strings, giving two icon slots; parameters get the same pair below.
  p.addString(kOfxPropIcon, {"", ""});
  p.addString(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropOpenCLRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropOpenCLSupported, {"false"});
  p.addString(kOfxImageEffectPropCudaRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropCudaStreamSupported, {"false"});
  p.addString(kOfxImageEffectPropMetalRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropNoSpatialAwareness, {"false"});
}

// The clip name is copied into the name and all three labels, so a clip the plug-in never labels
// still shows its name; supported components start as an empty list.
void defineClipDescriptorProperties(PropertySet& p, const std::string& name) {
  p.addString(kOfxPropType, {kOfxTypeClip});
  p.addString(kOfxPropName, {name});
  p.addString(kOfxPropLabel, {name});
  p.addString(kOfxPropShortLabel, {name});
  p.addString(kOfxPropLongLabel, {name});
  p.addString(kOfxImageEffectPropSupportedComponents, {}, -1);
  p.addInt(kOfxImageEffectPropTemporalClipAccess, {0});
  p.addInt(kOfxImageClipPropOptional, {0});
  p.addString(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
  p.addInt(kOfxImageClipPropIsMask, {0});
  p.addInt(kOfxImageEffectPropSupportsTiles, {1});
}

// Classifies a parameter type string by value count, integer storage, text storage and whether
// keys interpolate. Boolean and Choice are integers that do not interpolate, so numericAt steps
// between their keys. Text types leave dimension at its default, and Group, Page and PushButton
// clear hasValue. Any other string resets i to a default-constructed TypeInfo, discarding the
// known and hasValue flags set above. For example, Integer2D gives dimension 2 with isInt and
// interpolates set.
TypeInfo typeInfo(const std::string& t) {
  TypeInfo i;
  i.known = true;
  i.hasValue = true;
  if (t == kOfxParamTypeInteger) { i.dimension = 1; i.isInt = true; i.interpolates = true; }
  else if (t == kOfxParamTypeDouble) { i.dimension = 1; i.interpolates = true; }
  else if (t == kOfxParamTypeBoolean || t == kOfxParamTypeChoice) { i.dimension = 1; i.isInt = true; }
  else if (t == kOfxParamTypeStrChoice || t == kOfxParamTypeString) { i.isText = true; }
  else if (t == kOfxParamTypeRGBA) { i.dimension = 4; i.interpolates = true; }
  else if (t == kOfxParamTypeRGB || t == kOfxParamTypeDouble3D) { i.dimension = 3; i.interpolates = true; }
  else if (t == kOfxParamTypeInteger3D) { i.dimension = 3; i.isInt = true; i.interpolates = true; }
  else if (t == kOfxParamTypeDouble2D) { i.dimension = 2; i.interpolates = true; }
  else if (t == kOfxParamTypeInteger2D) { i.dimension = 2; i.isInt = true; i.interpolates = true; }
  else if (t == kOfxParamTypeGroup || t == kOfxParamTypePage || t == kOfxParamTypePushButton) { i.hasValue = false; }
  else { i = TypeInfo{}; }
  return i;
}

// Fills the common properties every parameter gets, then the ones for its type. Group, Page and
// PushButton return early, so they never receive a default, bounds or animation flags. Value types
// get a default sized by their dimension; for example, Double3D gets three 0.0 defaults and bounds
// of -DBL_MAX and DBL_MAX per component.
void defineParamProperties(PropertySet& p, const std::string& type, const std::string& name) {
  const TypeInfo info = typeInfo(type);
  p.addString(kOfxPropType, {kOfxTypeParameter});
  p.addString(kOfxPropName, {name});
  p.addString(kOfxPropLabel, {name});
  p.addString(kOfxPropShortLabel, {name});
  p.addString(kOfxPropLongLabel, {name});
  p.addString(kOfxParamPropType, {type});
  p.addInt(kOfxParamPropSecret, {0});
  p.addString(kOfxParamPropHint, {""});
  p.addString(kOfxParamPropScriptName, {name});
  p.addString(kOfxParamPropParent, {""});
  p.addInt(kOfxParamPropEnabled, {1});
  p.addPointer(kOfxParamPropDataPtr, nullptr);
  p.addString(kOfxPropIcon, {"", ""});
  if (type == kOfxParamTypeGroup) {
    p.addInt(kOfxParamPropGroupOpen, {1});
    return;
  }
  if (type == kOfxParamTypePage) {
    p.addString(kOfxParamPropPageChild, {}, -1);
    return;
  }
  if (type == kOfxParamTypePushButton) {
    p.addPointer(kOfxParamPropInteractV1, nullptr);
    p.addInt(kOfxParamPropEvaluateOnChange, {1});
    p.addInt(kOfxParamPropPersistant, {1});
    p.addInt(kOfxParamPropCanUndo, {1});
    return;
  }
  // Value parameters.
  p.addPointer(kOfxParamPropInteractV1, nullptr);
  p.addDouble(kOfxParamPropInteractSize, {0, 0});
  p.addDouble(kOfxParamPropInteractSizeAspect, {1});
  p.addInt(kOfxParamPropInteractMinimumSize, {10, 10});
  p.addInt(kOfxParamPropInteractPreferedSize, {10, 10});
  // Text types start as non-animating and all other value types as animating.
  p.addInt(kOfxParamPropAnimates, {info.isText ? 0 : 1});
  p.addInt(kOfxParamPropIsAnimating, {0});
  p.addInt(kOfxParamPropIsAutoKeying, {0});
  p.addInt(kOfxParamPropPersistant, {1});
  p.addInt(kOfxParamPropEvaluateOnChange, {1});
  p.addInt(kOfxParamPropPluginMayWrite, {0});
  p.addInt(kOfxParamPropCanUndo, {1});
  p.addString(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
  // The default is stored as a string, int or double to match the type, and initialiseValue reads
  // it back according to the property's own type.
  if (info.isText) {
    p.addString(kOfxParamPropDefault, {""});
  } else if (info.isInt) {
    p.addInt(kOfxParamPropDefault, std::vector<int>(static_cast<std::size_t>(info.dimension), 0));
  } else {
    p.addDouble(kOfxParamPropDefault, std::vector<double>(static_cast<std::size_t>(info.dimension), 0.0));
  }
  // Booleans and choices are excluded here, so they get no Min/Max and checkNumeric validates a
  // choice only against its option count.
  const bool numeric = !info.isText && type != kOfxParamTypeBoolean && type != kOfxParamTypeChoice;
  if (numeric && info.isInt) {
    const std::size_t n = static_cast<std::size_t>(info.dimension);
    // Integer bounds span the full int range, so checkNumeric rejects nothing until the plug-in
    // narrows them.
    p.addInt(kOfxParamPropMin, std::vector<int>(n, INT_MIN));
    p.addInt(kOfxParamPropMax, std::vector<int>(n, INT_MAX));
    p.addInt(kOfxParamPropDisplayMin, std::vector<int>(n, INT_MIN));
    p.addInt(kOfxParamPropDisplayMax, std::vector<int>(n, INT_MAX));
  } else if (numeric) {
    const std::size_t n = static_cast<std::size_t>(info.dimension);
    // Colours default to bounds of 0 to 1 per channel, so setting a channel to 1.5 fails
    // checkNumeric unless the plug-in widens Min/Max. Colours also skip the increment, digits,
    // double-type and coordinate-system entries.
    const bool colour = type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA;
    p.addDouble(kOfxParamPropMin, std::vector<double>(n, colour ? 0.0 : -DBL_MAX));
    p.addDouble(kOfxParamPropMax, std::vector<double>(n, colour ? 1.0 : DBL_MAX));
    p.addDouble(kOfxParamPropDisplayMin, std::vector<double>(n, colour ? 0.0 : -DBL_MAX));
    p.addDouble(kOfxParamPropDisplayMax, std::vector<double>(n, colour ? 1.0 : DBL_MAX));
    if (!colour) {
      p.addDouble(kOfxParamPropIncrement, {1});
      p.addInt(kOfxParamPropDigits, {2});
      p.addString(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
      p.addString(kOfxParamPropDefaultCoordinateSystem, {kOfxParamCoordinatesCanonical});
    }
  }
  if (type == kOfxParamTypeDouble) {
    p.addInt(kOfxParamPropShowTimeMarker, {0});
  }
  // Only non-colour double vectors get dimension labels: Double2D gets "x" and "y", and Double3D
  // gets "x", "y" and "z".
  if (info.dimension >= 2 && !info.isInt && type != kOfxParamTypeRGB && type != kOfxParamTypeRGBA) {
    p.addString(kOfxParamPropDimensionLabel, info.dimension == 2 ? std::vector<std::string>{"x", "y"}
                                                                 : std::vector<std::string>{"x", "y", "z"});
  }
  if (type == kOfxParamTypeDouble2D) {
    p.addInt(kOfxParamPropHasHostOverlayHandle, {0});
    p.addInt(kOfxParamPropUseHostOverlayHandle, {0});
  }
  // Choice option lists start empty; checkNumeric takes the size of kOfxParamPropChoiceOption as
  // the number of valid indices.
  if (type == kOfxParamTypeChoice) {
    p.addString(kOfxParamPropChoiceOption, {}, -1);
    p.addString(kOfxParamPropChoiceLabelOption, {}, -1);
    p.addInt(kOfxParamPropChoiceOrder, {}, -1);
  }
  // setText reads kOfxParamPropChoiceEnum as the list of accepted values for a StrChoice.
  if (type == kOfxParamTypeStrChoice) {
    p.addString(kOfxParamPropChoiceOption, {}, -1);
    p.addString(kOfxParamPropChoiceEnum, {}, -1);
  }
  if (type == kOfxParamTypeString) {
    p.addString(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
    p.addInt(kOfxParamPropStringFilePathExists, {1});
  }
}

// ---------------------------------------------------------------- parameter values

void initialiseValue(Param& p) {
  // Clearing the keys first makes the parameter static, and then the default is loaded into str or
  // num. Group, Page and PushButton keep no value, so they stop after the keys are cleared.
  const TypeInfo info = typeInfo(p.type);
  p.keys.clear();
  if (!info.hasValue) {
    return;
  }
  const Property* def = p.props.find(kOfxParamPropDefault);
  if (info.isText) {
    // A missing or empty default gives an empty string.
    p.str = (def && !def->values.empty()) ? def->values[0].s : std::string();
    return;
  }
  // num is zero-filled to the type's dimension and the default is copied up to the shorter of the
  // two lengths. A short default leaves trailing zeros and a long one is cut off; int defaults are
  // widened to double.
  p.num.assign(static_cast<std::size_t>(info.dimension), 0.0);
  if (def != nullptr) {
    for (std::size_t i = 0; i < p.num.size() && i < def->values.size(); ++i) {
      p.num[i] = def->type == PropType::Int ? def->values[i].i : def->values[i].d;
    }
  }
}

// Evaluates an animated value from keys that putKey keeps sorted by time with unique times. Times
// before the first key or after the last one clamp to that key. Between two keys, interpolating
// types blend linearly, and integer types are then rounded: with keys 10 at time 0 and 20 at time
// 10, time 2.5 gives f = 0.25 and 12.5, which an integer parameter rounds to 13. Boolean and
// Choice hold the earlier key's value.
std::vector<double> numericAt(const Param& p, double time) {
  if (p.keys.empty()) {
    return p.num;
  }
  const TypeInfo info = typeInfo(p.type);
  if (time <= p.keys.front().time) return p.keys.front().num;
  if (time >= p.keys.back().time) return p.keys.back().num;
  for (std::size_t k = 1; k < p.keys.size(); ++k) {
    const Key& a = p.keys[k - 1];
    const Key& b = p.keys[k];
    // The first key later than time bounds the segment; a time equal to an inner key gets f = 0 in
    // the following segment and so returns that key's value.
    if (time < b.time) {
      if (!info.interpolates) {
        return a.num;
      }
      // b.time is strictly greater than a.time because putKey merges equal times, so the divisor
      // is never zero.
      const double f = (time - a.time) / (b.time - a.time);
      std::vector<double> v(a.num.size());
      for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = a.num[i] + (b.num[i] - a.num[i]) * f;
        if (info.isInt) v[i] = std::round(v[i]);
      }
      return v;
    }
  }
  // Reached only when no comparison above holds, for example when time is NaN.
  return p.keys.back().num;
}

// Step function: the result is the string of the last key at or before time, or the first key's
// string when time precedes every key. With keys "a" at 0 and "b" at 5, time 4 gives "a", time 5
// gives "b" and time -1 gives "a".
std::string textAt(const Param& p, double time) {
  if (p.keys.empty()) {
    return p.str;
  }
  std::string v = p.keys.front().str;
  for (const Key& k : p.keys) {
    if (k.time <= time) v = k.str;
  }
  return v;
}

namespace {
// A Choice index must lie in [0, option count), so a choice with no options rejects every value;
// with three options, 2 passes and 3 fails. Each component is then checked against Min and then
// Max, reading each bound as int or double by the property's type. Components beyond the length of
// a bound list go unchecked.
OfxStatus checkNumeric(const Param& p, const std::vector<double>& values) {
  if (p.type == kOfxParamTypeChoice) {
    const Property* options = p.props.find(kOfxParamPropChoiceOption);
    const int n = options ? static_cast<int>(options->values.size()) : 0;
    if (values[0] < 0 || values[0] >= n) return kOfxStatErrValue;
  }
  for (const bool lower : {true, false}) {
    const Property* b = p.props.find(lower ? kOfxParamPropMin : kOfxParamPropMax);
    if (b == nullptr) continue;
    for (std::size_t i = 0; i < values.size() && i < b->values.size(); ++i) {
      const double limit = b->type == PropType::Int ? b->values[i].i : b->values[i].d;
      if (lower ? values[i] < limit : values[i] > limit) {
        return kOfxStatErrValue;
      }
    }
  }
  return kOfxStatOK;
}

// Finds the first key at or after time and inserts an empty key there unless one already has
// exactly this time, which keeps keys sorted and unique; with keys at 0 and 10, a put at 5 lands
// between them. Only the part passed as non-null is overwritten, and the parameter is flagged as
// animating.
void putKey(Param& p, double time, const std::vector<double>* num, const std::string* str) {
  auto it = std::find_if(p.keys.begin(), p.keys.end(), [&](const Key& k) { return k.time >= time; });
  if (it == p.keys.end() || it->time != time) {
    it = p.keys.insert(it, Key{time, {}, {}});
  }
  if (num) it->num = *num;
  if (str) it->str = *str;
  p.props.setInt(kOfxParamPropIsAnimating, 0, 1);
}
}  // namespace

// Rejects text and valueless types as well as a wrong value count. Booleans are normalised to 0 or
// 1 (7 becomes 1) and integer types are rounded before the range check, so 2.6 for an Integer is
// checked and stored as 3. With a time the value becomes a key; without one an animated parameter
// gets a key at time 0, and a static one just replaces num.
OfxStatus setNumeric(Param& p, const std::vector<double>& values, const double* time) {
  const TypeInfo info = typeInfo(p.type);
  if (!info.hasValue || info.isText || static_cast<int>(values.size()) != info.dimension) {
    return kOfxStatErrValue;
  }
  std::vector<double> v = values;
  if (p.type == kOfxParamTypeBoolean) v[0] = v[0] != 0 ? 1 : 0;
  if (info.isInt) for (double& x : v) x = std::round(x);
  if (OfxStatus st = checkNumeric(p, v); st != kOfxStatOK) {
    return st;
  }
  if (time != nullptr) {
    putKey(p, *time, &v, nullptr);
  } else if (!p.keys.empty()) {
    // An animated parameter takes a plain set as a key at the host's current time (0).
    putKey(p, 0, &v, nullptr);
  } else {
    p.num = v;
  }
  return kOfxStatOK;
}

// Accepts only text types; a StrChoice value must match one entry of the enum list exactly.
// Storage follows the same three cases as setNumeric: a key at the given time, a key at time 0
// when already animated, or a plain replacement.
OfxStatus setText(Param& p, const std::string& value, const double* time) {
  const TypeInfo info = typeInfo(p.type);
  if (!info.isText) {
    return kOfxStatErrValue;
  }
  if (p.type == kOfxParamTypeStrChoice) {
    const Property* enums = p.props.find(kOfxParamPropChoiceEnum);
    bool found = false;
    for (const Value& e : enums->values) found = found || e.s == value;
    if (!found) return kOfxStatErrValue;
  }
  if (time != nullptr) {
    putKey(p, *time, nullptr, &value);
  } else if (!p.keys.empty()) {
    putKey(p, 0, nullptr, &value);
  } else {
    p.str = value;
  }
  return kOfxStatOK;
}

// ---------------------------------------------------------------- image effect suite

namespace {

// Short local name for the shared registry of live images.
std::map<PropertySet*, RenderContext*>& liveImages() { return liveImagesRegistry(); }

OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
  // Every suite function from here takes the recursive host mutex and checks the handle before the
  // output pointer, so a bad handle is reported even when the pointer is also null.
  Lock lock(hostMutex());
  EffectNode* node = EffectNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = node->props.handle();
  return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* params) {
  Lock lock(hostMutex());
  EffectNode* node = EffectNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
  if (params == nullptr) return kOfxStatErrValue;
  *params = node->params.handle();
  return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
  // Clips can be defined only on descriptors; on an instance this returns kOfxStatErrUnsupported.
  // The owner pointer recorded here is what clipGetImage and clipGetRegionOfDefinition later
  // follow back to the effect.
  Lock lock(hostMutex());
  EffectNode* node = EffectNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
  if (name == nullptr || props == nullptr) return kOfxStatErrValue;
  if (node->kind == NodeKind::Instance) return kOfxStatErrUnsupported;
  Clip* clip = node->findClip(name);
  if (clip == nullptr) {
    auto c = std::make_unique<Clip>();
    c->name = name;
    c->owner = node;
    defineClipDescriptorProperties(c->props, name);
    clip = c.get();
    node->clips.push_back(std::move(c));
  }
  *props = clip->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  // Returning the property set is optional; an unknown clip name gives kOfxStatErrUnknown.
  Lock lock(hostMutex());
  EffectNode* node = EffectNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
  if (name == nullptr || clip == nullptr) return kOfxStatErrValue;
  Clip* c = node->findClip(name);
  if (c == nullptr) return kOfxStatErrUnknown;
  *clip = c->handle();
  if (props != nullptr) *props = c->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle h, OfxPropertySetHandle* props) {
  Lock lock(hostMutex());
  Clip* c = Clip::from(h);
  if (c == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = c->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetImage(OfxImageClipHandle h, OfxTime time, const OfxRectD* /*region*/, OfxPropertySetHandle* image) {
  Lock lock(hostMutex());
  Clip* c = Clip::from(h);
  if (c == nullptr) return kOfxStatErrBadHandle;
  if (image == nullptr) return kOfxStatErrValue;
  RenderContext* render = currentRender();
  if (render == nullptr || c->owner == nullptr || render->instance != c->owner->instance) {
    return kOfxStatFailed;  // images exist only during a render of this instance
  }
  const bool isOutput = c->name == kOfxImageEffectOutputClipName;
  const ImageBuffer* buffer = isOutput ? render->output : render->source;
  void* data = isOutput ? render->outputData : render->sourceData;
  if (buffer == nullptr || (!isOutput && c->name != kOfxImageEffectSimpleSourceClipName)) {
    return kOfxStatFailed;
  }
  // The record is owned by the render's image list, so its property set lives until
  // clipReleaseImage removes it or the render context drops its images.
  auto record = std::make_unique<ImageRecord>();
  PropertySet& p = record->props;
  p.addString(kOfxPropType, {kOfxTypeImage});
  p.addString(kOfxImageEffectPropPixelDepth, {buffer->depth});
  p.addString(kOfxImageEffectPropComponents, {buffer->components});
  p.addString(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
  p.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  p.addDouble(kOfxImagePropPixelAspectRatio, {1});
  p.addPointer(kOfxImagePropData, data);
  p.addInt(kOfxImagePropBounds, {0, 0, buffer->width, buffer->height});
  p.addInt(kOfxImagePropRegionOfDefinition, {0, 0, buffer->width, buffer->height});
  p.addInt(kOfxImagePropRowBytes, {static_cast<int>(buffer->rowBytes())});
  p.addString(kOfxImagePropField, {kOfxImageFieldNone});
  p.addString(kOfxImagePropUniqueIdentifier,
              {c->name + "@" + std::to_string(time) + "#" + std::to_string(++render->imageCounter)});
  *image = p.handle();
  // Registering the image lets clipReleaseImage find the owning render from the image handle
  // alone.
  liveImages()[&record->props] = render;
  render->images.push_back(std::move(record));
  return kOfxStatOK;
}

OfxStatus clipReleaseImage(OfxPropertySetHandle h) {
  // Accepts only images that are still registered; because the registry entry is erased first,
  // releasing the same image twice gives kOfxStatErrBadHandle. Removing the record from the
  // render's list destroys its property set, so the address comparison happens before that.
  Lock lock(hostMutex());
  PropertySet* props = PropertySet::from(h);
  auto it = props ? liveImages().find(props) : liveImages().end();
  if (it == liveImages().end()) return kOfxStatErrBadHandle;
  RenderContext* render = it->second;
  liveImages().erase(it);
  auto& images = render->images;
  images.erase(std::remove_if(images.begin(), images.end(), [&](const auto& r) { return &r->props == props; }),
               images.end());
  return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle h, OfxTime, OfxRectD* bounds) {
  // The time is ignored; the region always runs from the origin to the owning effect's project
  // size, read as doubles. It falls back to 0 by 0 when there is no owner or the size does not
  // have exactly two values.
  Lock lock(hostMutex());
  Clip* c = Clip::from(h);
  if (c == nullptr) return kOfxStatErrBadHandle;
  if (bounds == nullptr) return kOfxStatErrValue;
  const Property* size = c->owner ? c->owner->props.find(kOfxImageEffectPropProjectSize) : nullptr;
  const double w = size && size->values.size() == 2 ? size->values[0].d : 0;
  const double hgt = size && size->values.size() == 2 ? size->values[1].d : 0;
  *bounds = OfxRectD{0, 0, w, hgt};
  return kOfxStatOK;
}

// Always reports that no abort was requested.
int abortRender(OfxImageEffectHandle) { return 0; }

// Block handed out by the image memory functions: the tag is checked by memoryFrom, bytes holds
// the storage, and locks counts outstanding lock calls.
struct ImageMemory {
  std::uint32_t magic = 0x494d454d;
  std::vector<std::byte> bytes;
  int locks = 0;
};

// Same tag test as the handle lookups above, using ImageMemory's own tag value.
ImageMemory* memoryFrom(OfxImageMemoryHandle h) {
  auto* m = reinterpret_cast<ImageMemory*>(h);
  return (m != nullptr && m->magic == 0x494d454d) ? m : nullptr;
}

// The host mutex is not taken because each block is independent. An allocation failure in new or
// in resize is caught and reported as kOfxStatErrMemory. A size of 0 gives an empty block.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t n, OfxImageMemoryHandle* handle) {
  if (handle == nullptr) return kOfxStatErrValue;
  try {
    auto* m = new ImageMemory;
    m->bytes.resize(n);
    *handle = reinterpret_cast<OfxImageMemoryHandle>(m);
    return kOfxStatOK;
  } catch (...) {
    return kOfxStatErrMemory;
  }
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle h) {
  ImageMemory* m = memoryFrom(h);
  if (m == nullptr) return kOfxStatErrBadHandle;
  // Clearing the tag before deletion makes memoryFrom reject a handle whose memory has not since
  // been reused.
  m->magic = 0;
  delete m;
  return kOfxStatOK;
}
// Each lock increments the count and returns the start of the block; the bytes are never resized
// after allocation, so every lock returns the same pointer.
OfxStatus imageMemoryLock(OfxImageMemoryHandle h, void** ptr) {
  ImageMemory* m = memoryFrom(h);
  if (m == nullptr) return kOfxStatErrBadHandle;
  if (ptr == nullptr) return kOfxStatErrValue;
  ++m->locks;
  *ptr = m->bytes.data();
  return kOfxStatOK;
}
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle h) {
  ImageMemory* m = memoryFrom(h);
  if (m == nullptr) return kOfxStatErrBadHandle;
  // The count never goes below zero, so extra unlocks are ignored.
  if (m->locks > 0) --m->locks;
  return kOfxStatOK;
}

// Positional initialisation, so the function order must match the member order of
// OfxImageEffectSuiteV1.
const OfxImageEffectSuiteV1 kEffectSuite = {
    getPropertySet,  getParamSet,         clipDefine,         clipGetHandle,     clipGetPropertySet,
    clipGetImage,    clipReleaseImage,    clipGetRegionOfDefinition, abortRender, imageMemoryAlloc,
    imageMemoryFree, imageMemoryLock,     imageMemoryUnlock,
};

// ---------------------------------------------------------------- parameter suite

OfxStatus paramDefine(OfxParamSetHandle h, const char* type, const char* name, OfxPropertySetHandle* props) {
  // Parameters can be defined only on descriptor sets; on an instance, or for a type that typeInfo
  // does not mark known, this returns kOfxStatErrUnsupported, and an existing name returns
  // kOfxStatErrExists. The new parameter takes the set's owner, which is how valueParam later
  // tells descriptor parameters from instance ones; returning props is optional.
  Lock lock(hostMutex());
  ParamSet* set = ParamSet::from(h);
  if (set == nullptr) return kOfxStatErrBadHandle;
  if (type == nullptr || name == nullptr) return kOfxStatErrValue;
  if (set->owner != nullptr && set->owner->kind == NodeKind::Instance) return kOfxStatErrUnsupported;
  if (!typeInfo(type).known) return kOfxStatErrUnsupported;
  if (set->find(name) != nullptr) return kOfxStatErrExists;
  auto p = std::make_unique<Param>();
  p->name = name;
  p->type = type;
  p->owner = set->owner;
  defineParamProperties(p->props, type, name);
  if (props != nullptr) *props = p->props.handle();
  set->params.push_back(std::move(p));
  return kOfxStatOK;
}

OfxStatus paramGetHandle(OfxParamSetHandle h, const char* name, OfxParamHandle* param, OfxPropertySetHandle* props) {
  // Both outputs are optional, so this call can also just test whether a name exists.
  Lock lock(hostMutex());
  ParamSet* set = ParamSet::from(h);
  if (set == nullptr) return kOfxStatErrBadHandle;
  if (name == nullptr) return kOfxStatErrValue;
  Param* p = set->find(name);
  if (p == nullptr) return kOfxStatErrUnknown;
  if (param != nullptr) *param = p->handle();
  if (props != nullptr) *props = p->props.handle();
  return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle h, OfxPropertySetHandle* props) {
  Lock lock(hostMutex());
  ParamSet* set = ParamSet::from(h);
  if (set == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = set->props.handle();
  return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* props) {
  Lock lock(hostMutex());
  Param* p = Param::from(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = p->props.handle();
  return kOfxStatOK;
}

// Text values handed out stay valid for the life of the process.
const char* keepText(const std::string& s) { return intern(s); }

// Value access is allowed only for parameters of an effect instance; descriptor parameters and
// parameters without an owner are reported as bad handles by every value and key function.
Param* valueParam(OfxParamHandle h) {
  Param* p = Param::from(h);
  if (p == nullptr || p->owner == nullptr || p->owner->kind != NodeKind::Instance) return nullptr;
  return p;
}

// Reads output pointers from the variadic list: one const char** for text types, otherwise
// dimension pointers, each int* or double* by type. Without a time it returns the static value, or
// the value at time 0 when the parameter is animated. A null pointer stops with kOfxStatErrValue,
// leaving the components already written in place.
OfxStatus getValues(OfxParamHandle h, const double* time, va_list ap) {
  Lock lock(hostMutex());
  Param* p = valueParam(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  const TypeInfo info = typeInfo(p->type);
  if (!info.hasValue) return kOfxStatErrUnsupported;
  const double t = time ? *time : 0.0;
  if (info.isText) {
    auto** out = va_arg(ap, const char**);
    if (out == nullptr) return kOfxStatErrValue;
    *out = keepText(time ? textAt(*p, t) : (p->keys.empty() ? p->str : textAt(*p, 0)));
    return kOfxStatOK;
  }
  const std::vector<double> v = time ? numericAt(*p, t) : (p->keys.empty() ? p->num : numericAt(*p, 0));
  for (int i = 0; i < info.dimension; ++i) {
    if (info.isInt) {
      int* out = va_arg(ap, int*);
      if (out == nullptr) return kOfxStatErrValue;
      *out = static_cast<int>(v[static_cast<std::size_t>(i)]);
    } else {
      double* out = va_arg(ap, double*);
      if (out == nullptr) return kOfxStatErrValue;
      *out = v[static_cast<std::size_t>(i)];
    }
  }
  return kOfxStatOK;
}

// The edit is made under the lock, but the change notification is sent after the lock is released,
// because paramEditedByPlugin may call back into the plug-in. The instance and name are copied out
// first so the Param is not touched after unlocking.
OfxStatus setValues(OfxParamHandle h, const double* time, va_list ap) {
  InstanceImpl* inst = nullptr;
  std::string name;
  {
    Lock lock(hostMutex());
    Param* p = valueParam(h);
    if (p == nullptr) return kOfxStatErrBadHandle;
    const TypeInfo info = typeInfo(p->type);
    if (!info.hasValue) return kOfxStatErrUnsupported;
    OfxStatus st;
    if (info.isText) {
      const char* s = va_arg(ap, const char*);
      if (s == nullptr) return kOfxStatErrValue;
      st = setText(*p, s, time);
    } else {
      std::vector<double> v(static_cast<std::size_t>(info.dimension));
      // Integer types read their variadic arguments as int and others as double, matching C
      // argument promotion; ints are widened to double for setNumeric.
      for (double& x : v) x = info.isInt ? va_arg(ap, int) : va_arg(ap, double);
      st = setNumeric(*p, v, time);
    }
    if (st != kOfxStatOK) return st;
    inst = p->owner->instance;
    name = p->name;
  }
  paramEditedByPlugin(inst, name);
  return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
  // This and the three wrappers below start the variadic list at their last named argument and
  // forward it, with a null time or the address of the given time.
  va_list ap;
  va_start(ap, h);
  const OfxStatus st = getValues(h, nullptr, ap);
  va_end(ap);
  return st;
}
OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  va_list ap;
  va_start(ap, time);
  const OfxStatus st = getValues(h, &time, ap);
  va_end(ap);
  return st;
}
// Derivatives and integrals are not provided, and neither is paramCopy below.
OfxStatus paramGetDerivative(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramSetValue(OfxParamHandle h, ...) {
  va_list ap;
  va_start(ap, h);
  const OfxStatus st = setValues(h, nullptr, ap);
  va_end(ap);
  return st;
}
OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  va_list ap;
  va_start(ap, time);
  const OfxStatus st = setValues(h, &time, ap);
  va_end(ap);
  return st;
}
OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* n) {
  Lock lock(hostMutex());
  Param* p = valueParam(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (n == nullptr) return kOfxStatErrValue;
  *n = static_cast<unsigned int>(p->keys.size());
  return kOfxStatOK;
}
OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
  Lock lock(hostMutex());
  Param* p = valueParam(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (time == nullptr) return kOfxStatErrValue;
  // Indices run from 0 to the key count minus 1, in time order.
  if (nth >= p->keys.size()) return kOfxStatErrBadIndex;
  *time = p->keys[nth].time;
  return kOfxStatOK;
}
OfxStatus paramGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index) {
  // Direction 0 finds the key at exactly this time, a positive direction the first key after it,
  // and a negative one the last key before it; kOfxStatFailed if there is none. With keys at 0, 5
  // and 10, time 5 gives index 1 for direction 0, 2 for +1 and 0 for -1, while time 7 with
  // direction 0 fails.
  Lock lock(hostMutex());
  Param* p = valueParam(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (index == nullptr) return kOfxStatErrValue;
  const int n = static_cast<int>(p->keys.size());
  for (int i = 0; i < n; ++i) {
    const double k = p->keys[static_cast<std::size_t>(i)].time;
    if (direction == 0 && k == time) { *index = i; return kOfxStatOK; }
    if (direction > 0 && k > time) { *index = i; return kOfxStatOK; }
  }
  if (direction < 0) {
    for (int i = n - 1; i >= 0; --i) {
      if (p->keys[static_cast<std::size_t>(i)].time < time) { *index = i; return kOfxStatOK; }
    }
  }
  return kOfxStatFailed;
}
OfxStatus paramDeleteKey(OfxParamHandle h, OfxTime time) {
  Lock lock(hostMutex());
  Param* p = valueParam(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  // Only a key at exactly this time is deleted. Removing the last key first copies its value into
  // num and str, so the parameter becomes static at that value and stops being flagged as
  // animating.
  auto it = std::find_if(p->keys.begin(), p->keys.end(), [&](const Key& k) { return k.time == time; });
  if (it == p->keys.end()) return kOfxStatErrBadIndex;
  if (p->keys.size() == 1) {
    p->num = it->num;
    p->str = it->str;
  }
  p->keys.erase(it);
  if (p->keys.empty()) p->props.setInt(kOfxParamPropIsAnimating, 0, 0);
  return kOfxStatOK;
}
OfxStatus paramDeleteAllKeys(OfxParamHandle h) {
  Lock lock(hostMutex());
  Param* p = valueParam(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (!p->keys.empty()) {
    // The parameter keeps the value it had at the host's current time.
    p->num = numericAt(*p, 0);
    p->str = textAt(*p, 0);
    p->keys.clear();
  }
  p->props.setInt(kOfxParamPropIsAnimating, 0, 0);
  return kOfxStatOK;
}
OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) { return kOfxStatErrUnsupported; }
OfxStatus paramEditBegin(OfxParamSetHandle h, const char* name) {
  // Edit brackets only validate their arguments; no grouping of changes is kept.
  Lock lock(hostMutex());
  if (ParamSet::from(h) == nullptr) return kOfxStatErrBadHandle;
  return name != nullptr ? kOfxStatOK : kOfxStatErrValue;
}
OfxStatus paramEditEnd(OfxParamSetHandle h) {
  Lock lock(hostMutex());
  return ParamSet::from(h) != nullptr ? kOfxStatOK : kOfxStatErrBadHandle;
}

// Positional initialisation, so the order must match the members of OfxParameterSuiteV1.
const OfxParameterSuiteV1 kParamSuite = {
    paramDefine,      paramGetHandle,   paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral, paramSetValue,  paramSetValueAtTime,
    paramGetNumKeys,  paramGetKeyTime,  paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,        paramEditBegin,   paramEditEnd,
};

// ---------------------------------------------------------------- message suite

OfxStatus messageV(void* handle, const char* type, const char* id, const char* format, va_list ap) {
  // Formats in two passes: vsnprintf on a copy of the list measures the length, then the text is
  // written into a string of that size. The size + 1 covers the terminator, which std::string's
  // buffer has room for, and a negative length leaves the text empty. Formatting happens before
  // the lock; the message is stored on the instance when the handle is an instance effect, and on
  // the calling thread's render when that render belongs to the same instance or the handle is not
  // an instance.
  if (type == nullptr || format == nullptr) return kOfxStatErrValue;
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, ap);
  Message m{type, id ? id : "", text};
  Lock lock(hostMutex());
  EffectNode* node = EffectNode::from(static_cast<OfxImageEffectHandle>(handle));
  InstanceImpl* inst = node ? node->instance : nullptr;
  if (inst != nullptr) {
    inst->messages.push_back(m);
  }
  RenderContext* render = currentRender();
  if (render != nullptr && (inst == nullptr || inst == render->instance)) {
    render->messages.push_back(m);
  }
  // Questions get the default answer.
  return std::strcmp(type, kOfxMessageQuestion) == 0 ? kOfxStatReplyYes : kOfxStatOK;
}

// message and setPersistentMessage take the same path, so no separate persistent message is kept
// and clearing one does nothing.
OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const OfxStatus st = messageV(handle, type, id, format, ap);
  va_end(ap);
  return st;
}
OfxStatus setPersistentMessage(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const OfxStatus st = messageV(handle, type, id, format, ap);
  va_end(ap);
  return st;
}
OfxStatus clearPersistentMessage(void*) { return kOfxStatOK; }

const OfxMessageSuiteV1 kMessageSuiteV1 = {message};
const OfxMessageSuiteV2 kMessageSuiteV2 = {message, setPersistentMessage, clearPersistentMessage};

// ---------------------------------------------------------------- memory suite

OfxStatus memoryAlloc(void*, size_t n, void** data) {
  // A zero-size request allocates 1 byte, so success always hands back a non-null pointer and a
  // null result means only failure.
  if (data == nullptr) return kOfxStatErrValue;
  *data = std::malloc(n == 0 ? 1 : n);
  return *data ? kOfxStatOK : kOfxStatErrMemory;
}
OfxStatus memoryFree(void* data) {
  std::free(data);
  return kOfxStatOK;
}
const OfxMemorySuiteV1 kMemorySuite = {memoryAlloc, memoryFree};

// ---------------------------------------------------------------- multi-thread suite

thread_local unsigned int tThreadIndex = 0;
// Per-thread index and spawned flag for the multi-thread suite; any thread that multiThread did
// not create reports index 0 and not spawned.
thread_local bool tSpawned = false;

// A count of 0 or 1 runs the function once on the calling thread as index 0 of 1. Otherwise n
// threads each receive their own index and the caller's render, and the call returns only after
// all of them have joined. If starting a thread throws, the threads already started are joined and
// kOfxStatErrMemory is returned; the remaining indices never run.
OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  if (func == nullptr) return kOfxStatErrValue;
  if (n <= 1) {
    func(0, 1, arg);
    return kOfxStatOK;
  }
  RenderContext* render = currentRender();
  std::vector<std::thread> threads;
  try {
    for (unsigned int i = 0; i < n; ++i) {
      // Everything is captured by value, so each thread gets its own i and the render pointer read
      // before any thread started.
      threads.emplace_back([=] {
        tThreadIndex = i;
        tSpawned = true;
        currentRender() = render;
        func(i, n, arg);
      });
    }
  } catch (...) {
    for (auto& t : threads) t.join();
    return kOfxStatErrMemory;
  }
  for (auto& t : threads) t.join();
  return kOfxStatOK;
}
OfxStatus multiThreadNumCPUs(unsigned int* n) {
  if (n == nullptr) return kOfxStatErrValue;
  *n = std::max(1u, std::thread::hardware_concurrency());
  return kOfxStatOK;
}
OfxStatus multiThreadIndex(unsigned int* i) {
  if (i == nullptr) return kOfxStatErrValue;
  *i = tThreadIndex;
  return kOfxStatOK;
}
int multiThreadIsSpawnedThread() { return tSpawned ? 1 : 0; }

// Wraps a recursive mutex, so the thread that holds it may lock it again and must unlock it as
// many times.
struct HostMutex {
  std::recursive_mutex m;
};
// The creating thread locks the new mutex lockCount times and must unlock it that many times
// before another thread can take it; a count of 0 or below creates it unlocked.
OfxStatus mutexCreate(OfxMutexHandle* mutex, int lockCount) {
  if (mutex == nullptr) return kOfxStatErrValue;
  auto* m = new HostMutex;
  for (int i = 0; i < lockCount; ++i) m->m.lock();
  *mutex = reinterpret_cast<OfxMutexHandle>(m);
  return kOfxStatOK;
}
OfxStatus mutexDestroy(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  delete reinterpret_cast<HostMutex*>(mutex);
  return kOfxStatOK;
}
OfxStatus mutexLock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  reinterpret_cast<HostMutex*>(mutex)->m.lock();
  return kOfxStatOK;
}
OfxStatus mutexUnLock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  reinterpret_cast<HostMutex*>(mutex)->m.unlock();
  return kOfxStatOK;
}
OfxStatus mutexTryLock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  // Because the mutex is recursive, the thread that already holds it succeeds again here.
  return reinterpret_cast<HostMutex*>(mutex)->m.try_lock() ? kOfxStatOK : kOfxStatFailed;
}
const OfxMultiThreadSuiteV1 kThreadSuite = {multiThread, multiThreadNumCPUs, multiThreadIndex,
                                            multiThreadIsSpawnedThread, mutexCreate, mutexDestroy,
                                            mutexLock, mutexUnLock, mutexTryLock};

// ---------------------------------------------------------------- interact suite

OfxStatus interactSwapBuffers(OfxInteractHandle h) {
  // Only validates the handle; no buffers are swapped.
  Lock lock(hostMutex());
  return InteractNode::from(h) ? kOfxStatOK : kOfxStatErrBadHandle;
}
OfxStatus interactRedraw(OfxInteractHandle h) {
  Lock lock(hostMutex());
  InteractNode* node = InteractNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
  // Redraw requests are only counted on the node rather than drawn.
  ++node->redraws;
  return kOfxStatOK;
}
OfxStatus interactGetPropertySet(OfxInteractHandle h, OfxPropertySetHandle* props) {
  Lock lock(hostMutex());
  InteractNode* node = InteractNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = node->props.handle();
  return kOfxStatOK;
}
const OfxInteractSuiteV1 kInteractSuite = {interactSwapBuffers, interactRedraw, interactGetPropertySet};

}  // namespace

// The host handle must be a valid property set. Each suite is matched by exact name and version,
// and the message suite is offered at both version 1 and 2; anything else gives nullptr. Every
// call returns the same static tables.
const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version) {
  if (PropertySet::from(host) == nullptr || name == nullptr) return nullptr;
  const std::string n = name;
  if (n == kOfxPropertySuite && version == 1) return propertySuite();
  if (n == kOfxImageEffectSuite && version == 1) return &kEffectSuite;
  if (n == kOfxParameterSuite && version == 1) return &kParamSuite;
  if (n == kOfxMessageSuite && version == 1) return &kMessageSuiteV1;
  if (n == kOfxMessageSuite && version == 2) return &kMessageSuiteV2;
  if (n == kOfxMemorySuite && version == 1) return &kMemorySuite;
  if (n == kOfxMultiThreadSuite && version == 1) return &kThreadSuite;
  if (n == kOfxInteractSuite && version == 1) return &kInteractSuite;
  return nullptr;
}

// ---------------------------------------------------------------- actions on instances

namespace {
// Per-thread nesting depth of calls into plug-ins, a flag set while queued notifications are being
// delivered, and the FIFO of (instance, parameter name) edits waiting until the outermost call
// returns.
thread_local int tActionDepth = 0;
thread_local bool tDraining = false;
thread_local std::deque<std::pair<InstanceImpl*, std::string>> tPending;

OfxStatus rawCall(OfxPluginEntryPoint* entry, const void* handle, const char* action, OfxPropertySetHandle in,
                  OfxPropertySetHandle out) {
  // The depth is raised around the call and restored whether the plug-in returns or throws.
  ++tActionDepth;
  OfxStatus st;
  try {
    st = entry(action, handle, in, out);
  } catch (...) {
    // A plug-in must not throw through the C API; the host survives it all the same.
    st = kOfxStatErrFatal;
  }
  --tActionDepth;
  return st;
}
}  // namespace

void dropPending(InstanceImpl* inst) {
  // Removes every queued notification for an instance, but only from the calling thread's queue.
  std::erase_if(tPending, [&](const auto& p) { return p.first == inst; });
}

OfxStatus callInstance(InstanceImpl* inst, const char* action, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  // Routes through callEntryPoint so that instance calls also trigger delivery of queued
  // notifications.
  return callEntryPoint(inst->plugin->plugin->mainEntry, inst->node->handle(), action, in, out);
}

OfxStatus callEntryPoint(OfxPluginEntryPoint* entry, const void* handle, const char* action, OfxPropertySetHandle in,
                         OfxPropertySetHandle out) {
  // Once the outermost call returns (depth back to 0) and no delivery is already running, queued
  // edits are delivered in order. sendParamChanged calls back into here, but tDraining stops a
  // nested delivery, and edits made during those actions join the same queue. After 10000
  // deliveries whatever remains is discarded.
  const OfxStatus st = rawCall(entry, handle, action, in, out);
  if (tActionDepth == 0 && !tDraining) {
    tDraining = true;
    // Bounded: two parameters that keep moving each other stop here.
    for (int rounds = 0; !tPending.empty() && rounds < 10000; ++rounds) {
      auto [target, name] = tPending.front();
      tPending.pop_front();
      sendParamChanged(target, name, kOfxChangePluginEdited, 0);
    }
    tPending.clear();
    tDraining = false;
  }
  return st;
}

void paramEditedByPlugin(InstanceImpl* inst, const std::string& name) {
  // Edits with no instance are ignored; outside any action the notification is sent at once,
  // otherwise it waits in the queue for callEntryPoint.
  if (inst == nullptr) return;
  if (tActionDepth > 0 || tDraining) {
    tPending.emplace_back(inst, name);
  } else {
    sendParamChanged(inst, name, kOfxChangePluginEdited, 0);
  }
}

OfxStatus sendParamChanged(InstanceImpl* inst, const std::string& name, const char* reason, double time) {
  // Sends begin, changed and end actions with fixed time and render scale, reusing the begin set
  // for end. If begin fails nothing else is sent; once begin succeeds, end is always sent even if
  // changed fails. A failure from changed takes precedence over one from end, and
  // kOfxStatReplyDefault counts as success throughout.
  PropertySet begin;
  begin.addString(kOfxPropChangeReason, {reason});
  PropertySet args;
  args.addString(kOfxPropType, {kOfxTypeParameter});
  args.addString(kOfxPropName, {name});
  args.addString(kOfxPropChangeReason, {reason});
  args.addDouble(kOfxPropTime, {time});
  args.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  OfxStatus st = callInstance(inst, kOfxActionBeginInstanceChanged, begin.handle(), nullptr);
  if (st != kOfxStatOK && st != kOfxStatReplyDefault) return st;
  st = callInstance(inst, kOfxActionInstanceChanged, args.handle(), nullptr);
  const OfxStatus end = callInstance(inst, kOfxActionEndInstanceChanged, begin.handle(), nullptr);
  if (st != kOfxStatOK && st != kOfxStatReplyDefault) return st;
  return (end == kOfxStatOK || end == kOfxStatReplyDefault) ? kOfxStatOK : end;
}

}  // namespace vorantel::ofxhost::detail
