// The host's property tables: host, effect and clip descriptors, parameter definitions.

#include <cfloat>
#include <climits>
#include <map>
#include <string>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

namespace {

// Properties of OFX 1.5 and 1.5.1: hosts built on the standard's host library before then reject them.
const char* const newer_properties[] = {
    kOfxImageEffectPropCudaRenderSupported,   kOfxImageEffectPropCudaEnabled,
    kOfxImageEffectPropCudaStreamSupported,   kOfxImageEffectPropCudaStream,
    kOfxImageEffectPropMetalRenderSupported,  kOfxImageEffectPropMetalEnabled,
    kOfxImageEffectPropMetalCommandQueue,     kOfxParamHostPropSupportsStrChoice,
    kOfxParamHostPropSupportsStrChoiceAnimation, kOfxParamPropChoiceEnum,
    kOfxParamPropChoiceOrder,                 kOfxImageEffectPropNoSpatialAwareness,
};
// The OpenCL render properties, offered as an extension by some hosts before OFX 1.5.
const char* const opencl_properties[] = {
    kOfxImageEffectPropOpenCLRenderSupported, kOfxImageEffectPropOpenCLSupported,
    kOfxImageEffectPropOpenCLEnabled,         kOfxImageEffectPropOpenCLCommandQueue,
};

}  // namespace

// Decides whether a property name exists on the configured host. A current host (olderHost false)
// knows every name. An older host rejects each name in newer_properties and knows the OpenCL names
// only when openclExtension is set. Any other name is known. Example: with olderHost true and
// openclExtension false, kOfxImageEffectPropOpenCLEnabled gives false and kOfxPropName gives true.
bool knowsProperty(const HostOptions& o, const std::string& name) {
  if (!o.olderHost) return true;
  for (const char* newer : newer_properties) {
    if (name == newer) return false;
  }
  for (const char* opencl : opencl_properties) {
    if (name == opencl) return o.openclExtension;
  }
  return true;
}

// Removes every entry whose name the host would not know, keyed on each entry's first member. The
// tables can therefore add all their properties unconditionally and trim them in one pass at the
// end. fillHostProperties and defineEffectDescriptorProperties call it, and so does buildArguments
// in Render.cpp.
void dropNewerProperties(PropertySet& p, const HostOptions& o) {
  std::erase_if(p.props, [&](const auto& entry) { return !knowsProperty(o, entry.first); });
}

// Builds the host descriptor from the options. Name, label and version come from HostOptions; the
// capability flags are fixed. The version label joins the three version numbers with dots, so a
// version of {2, 1, 0} reads "2.1.0".
void fillHostProperties(PropertySet& p, const HostOptions& o) {
  p.addString(kOfxPropType, {kOfxTypeImageEffectHost});
  p.addString(kOfxPropName, {o.name});
  p.addString(kOfxPropLabel, {o.label});
  p.addInt(kOfxPropVersion, {o.version[0], o.version[1], o.version[2]});
  p.addString(kOfxPropVersionLabel,
              {std::to_string(o.version[0]) + "." + std::to_string(o.version[1]) + "." + std::to_string(o.version[2])});
  // An older host reports API version 1.4, any other host 1.5, matching the properties that
  // dropNewerProperties keeps.
  p.addInt(kOfxPropAPIVersion, {1, o.olderHost ? 4 : 5});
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
  // In the OFX standard, -1 here means no limit on the number of parameters.
  p.addInt(kOfxParamHostPropMaxParameters, {-1});
  p.addInt(kOfxParamHostPropMaxPages, {0});
  p.addInt(kOfxParamHostPropPageRowColumnCount, {0, 0});
  // The GPU support flags are strings "true" or "false", not ints. On an older host the final trim
  // removes the CUDA and Metal entries, and the OpenCL entry survives only with the extension.
  p.addString(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropOpenCLRenderSupported, {"true"});
  p.addString(kOfxImageEffectPropCudaRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropCudaStreamSupported, {"false"});
  p.addString(kOfxImageEffectPropMetalRenderSupported, {"false"});
  p.addPointer(kOfxPropHostOSHandle, nullptr);
  // Must run after every add so that it sees each name the table set.
  dropNewerProperties(p, o);
}

// Gives an effect descriptor its starting values. Labels are empty, lists start with no values,
// and bundlePath is recorded as the plug-in's file path.
void defineEffectDescriptorProperties(PropertySet& p, const std::string& bundlePath, const HostOptions& o) {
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
  p.addString(kOfxPropIcon, {"", ""});
  p.addString(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
  // Every GPU and spatial-awareness flag starts as "false", so a plug-in that sets none of them
  // counts as CPU-only. checkRequest in Render.cpp compares these values to exactly "true" before
  // it allows an OpenCL, CUDA or no-spatial-awareness render.
  p.addString(kOfxImageEffectPropOpenCLRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropOpenCLSupported, {"false"});
  p.addString(kOfxImageEffectPropCudaRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropCudaStreamSupported, {"false"});
  p.addString(kOfxImageEffectPropMetalRenderSupported, {"false"});
  p.addString(kOfxImageEffectPropNoSpatialAwareness, {"false"});
  // Trims the GPU and spatial-awareness names an older host would reject.
  dropNewerProperties(p, o);
}

// Gives a clip descriptor its starting values. The clip's name also serves as its plain, short and
// long label. No trim pass follows, since none of these names appear in the newer or OpenCL lists.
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

// Maps a parameter type string to its value shape. The result starts as known with a value, and
// each branch sets the dimension, int or text storage, and interpolation. Example:
// kOfxParamTypeInteger2D gives dimension 2, isInt and interpolates. String and StrChoice set no
// dimension. Group, Page and PushButton carry no value. An unknown type resets the result to a
// default-constructed TypeInfo.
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

// Gives a parameter descriptor its starting values. Every type gets the common block, and group,
// page and push button return early with their few extras. Value parameters also get interact,
// animation and undo settings, a default sized by the type's dimension, and, for numeric types,
// bounds and display ranges.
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
  // A group only adds whether it starts open, and a page only adds its list of children; neither
  // has a value.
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
  // Text parameters (String and StrChoice) start without animation; every other value type starts
  // animating.
  p.addInt(kOfxParamPropAnimates, {info.isText ? 0 : 1});
  p.addInt(kOfxParamPropIsAnimating, {0});
  p.addInt(kOfxParamPropIsAutoKeying, {0});
  p.addInt(kOfxParamPropPersistant, {1});
  p.addInt(kOfxParamPropEvaluateOnChange, {1});
  p.addInt(kOfxParamPropPluginMayWrite, {0});
  p.addInt(kOfxParamPropCanUndo, {1});
  p.addString(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
  // The storage of the default follows typeInfo. Text gets one empty string, int types get
  // dimension zeros, and the rest get dimension 0.0 values. Example: RGBA gets four 0.0 values,
  // Integer3D three ints of 0.
  if (info.isText) {
    p.addString(kOfxParamPropDefault, {""});
  } else if (info.isInt) {
    p.addInt(kOfxParamPropDefault, std::vector<int>(static_cast<std::size_t>(info.dimension), 0));
  } else {
    p.addDouble(kOfxParamPropDefault, std::vector<double>(static_cast<std::size_t>(info.dimension), 0.0));
  }
  // Boolean and Choice are int-valued but not numeric here, so they get no min, max or display
  // range.
  const bool numeric = !info.isText && type != kOfxParamTypeBoolean && type != kOfxParamTypeChoice;
  if (numeric && info.isInt) {
    const std::size_t n = static_cast<std::size_t>(info.dimension);
    // Int bounds start at the full int range in every dimension. Example: Integer2D gets {INT_MIN,
    // INT_MIN} as min and {INT_MAX, INT_MAX} as max.
    p.addInt(kOfxParamPropMin, std::vector<int>(n, INT_MIN));
    p.addInt(kOfxParamPropMax, std::vector<int>(n, INT_MAX));
    p.addInt(kOfxParamPropDisplayMin, std::vector<int>(n, INT_MIN));
    p.addInt(kOfxParamPropDisplayMax, std::vector<int>(n, INT_MAX));
  } else if (numeric) {
    const std::size_t n = static_cast<std::size_t>(info.dimension);
    // Colour types are bounded to 0..1 and get no increment, digits, double type or coordinate
    // system. Other double types span ±DBL_MAX with increment 1 and 2 digits. Example: Double2D
    // gets {-DBL_MAX, -DBL_MAX} as min.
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
  // Dimension labels go only to multi-dimensional double types that are not colours: Double2D gets
  // "x", "y" and Double3D gets "x", "y", "z". Integer2D and Integer3D are excluded by isInt.
  if (info.dimension >= 2 && !info.isInt && type != kOfxParamTypeRGB && type != kOfxParamTypeRGBA) {
    p.addString(kOfxParamPropDimensionLabel, info.dimension == 2 ? std::vector<std::string>{"x", "y"}
                                                                 : std::vector<std::string>{"x", "y", "z"});
  }
  if (type == kOfxParamTypeDouble2D) {
    p.addInt(kOfxParamPropHasHostOverlayHandle, {0});
    p.addInt(kOfxParamPropUseHostOverlayHandle, {0});
  }
  // The choice lists start with no values, to be filled by the plug-in.
  if (type == kOfxParamTypeChoice) {
    p.addString(kOfxParamPropChoiceOption, {}, -1);
    p.addString(kOfxParamPropChoiceLabelOption, {}, -1);
    p.addInt(kOfxParamPropChoiceOrder, {}, -1);
  }
  if (type == kOfxParamTypeStrChoice) {
    p.addString(kOfxParamPropChoiceOption, {}, -1);
    p.addString(kOfxParamPropChoiceEnum, {}, -1);
  }
  // A string parameter starts single-line, and its file-path-exists flag starts at 1.
  if (type == kOfxParamTypeString) {
    p.addString(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
    p.addInt(kOfxParamPropStringFilePathExists, {1});
  }
}

}  // namespace vorantel::ofxhost::detail
