#pragma once
// Core of the C++ support layer over the OFX C API: enumerations, exceptions, the property-set
// wrapper, the host description and the host's suites as the layer fetched them.

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxInteract.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProperty.h"

namespace OFX {

enum ContextEnum {
  eContextNone,
  eContextGenerator,
  eContextFilter,
  eContextTransition,
  eContextPaint,
  eContextGeneral,
  eContextRetimer,
};

enum BitDepthEnum {
  eBitDepthNone,
  eBitDepthUByte,
  eBitDepthUShort,
  eBitDepthHalf,
  eBitDepthFloat,
  eBitDepthCustom,
};

enum PixelComponentEnum {
  ePixelComponentNone,
  ePixelComponentRGBA,
  ePixelComponentRGB,
  ePixelComponentAlpha,
  ePixelComponentCustom,
};

enum PreMultiplicationEnum {
  eImageOpaque,
  eImagePreMultiplied,
  eImageUnPreMultiplied,
};

enum FieldEnum {
  eFieldNone,
  eFieldBoth,
  eFieldLower,
  eFieldUpper,
  eFieldSingle,
  eFieldDoubled,
};

enum RenderSafetyEnum {
  eRenderUnsafe,
  eRenderInstanceSafe,
  eRenderFullySafe,
};

enum InstanceChangeReason {
  eChangeUserEdit = 0,
  eChangePluginEdit,
  eChangeTime,
};

namespace Exception {

// A host suite call failed; what() is the status name ("kOfxStatErrUnsupported").
class Suite : public std::exception {
public:
  explicit Suite(OfxStatus status, const std::string& context = std::string());
  OfxStatus status() const noexcept { return status_; }
  const char* what() const noexcept override;
  const std::string& context() const noexcept { return context_; }

private:
  OfxStatus status_;
  std::string context_;
};

// The host does not know a property; what() is the property name.
class PropertyUnknownToHost : public std::runtime_error {
public:
  explicit PropertyUnknownToHost(const std::string& name) : std::runtime_error(name) {}
};

// The host refused a property value; what() is the property name.
class PropertyValueIllegalToHost : public std::runtime_error {
public:
  explicit PropertyValueIllegalToHost(const std::string& name) : std::runtime_error(name) {}
};

// The host lacks a suite or a feature the layer needs.
class HostInadequate : public std::runtime_error {
public:
  explicit HostInadequate(const std::string& what) : std::runtime_error(what) {}
};

// A parameter was fetched as a type other than its own.
class TypeRequest : public std::runtime_error {
public:
  explicit TypeRequest(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace Exception

// The name of a status code ("kOfxStatOK" ... "kOfxStatReplyDefault").
const char* mapStatusToString(OfxStatus status) noexcept;

// Throws for a failed status: std::bad_alloc for kOfxStatErrMemory, Exception::Suite otherwise.
// kOfxStatOK and kOfxStatReplyDefault do not throw.
void throwSuiteStatusException(OfxStatus status);
void throwHostMissingSuiteException(const std::string& suiteName);

// Wrapper of a host property set. Getters with throwOnFail false return 0, null or "" on failure.
class PropertySet {
public:
  PropertySet(OfxPropertySetHandle handle = nullptr) : handle_(handle) {}
  void propSetHandle(OfxPropertySetHandle handle) { handle_ = handle; }
  OfxPropertySetHandle propSetHandle() const { return handle_; }

  int propGetDimension(const char* property, bool throwOnFail = true) const;
  void propReset(const char* property, bool throwOnFail = true);

  void propSetPointer(const char* property, void* value, int idx, bool throwOnFail = true);
  void propSetString(const char* property, const std::string& value, int idx, bool throwOnFail = true);
  void propSetDouble(const char* property, double value, int idx, bool throwOnFail = true);
  void propSetInt(const char* property, int value, int idx, bool throwOnFail = true);
  void propSetPointer(const char* property, void* value, bool throwOnFail = true) {
    propSetPointer(property, value, 0, throwOnFail);
  }
  void propSetString(const char* property, const std::string& value, bool throwOnFail = true) {
    propSetString(property, value, 0, throwOnFail);
  }
  void propSetDouble(const char* property, double value, bool throwOnFail = true) {
    propSetDouble(property, value, 0, throwOnFail);
  }
  void propSetInt(const char* property, int value, bool throwOnFail = true) {
    propSetInt(property, value, 0, throwOnFail);
  }

  void* propGetPointer(const char* property, int idx, bool throwOnFail = true) const;
  std::string propGetString(const char* property, int idx, bool throwOnFail = true) const;
  double propGetDouble(const char* property, int idx, bool throwOnFail = true) const;
  int propGetInt(const char* property, int idx, bool throwOnFail = true) const;
  void* propGetPointer(const char* property, bool throwOnFail = true) const {
    return propGetPointer(property, 0, throwOnFail);
  }
  std::string propGetString(const char* property, bool throwOnFail = true) const {
    return propGetString(property, 0, throwOnFail);
  }
  double propGetDouble(const char* property, bool throwOnFail = true) const {
    return propGetDouble(property, 0, throwOnFail);
  }
  int propGetInt(const char* property, bool throwOnFail = true) const { return propGetInt(property, 0, throwOnFail); }

private:
  OfxPropertySetHandle handle_;
};

// What the host said about itself, read at load.
struct ImageEffectHostDescription {
  std::string hostName;
  std::string hostLabel;
  int versionMajor = 0;
  int versionMinor = 0;
  int versionMicro = 0;
  std::string versionLabel;
  bool hostIsBackground = false;
  bool supportsOverlays = false;
  bool supportsMultiResolution = false;
  bool supportsTiles = false;
  bool temporalClipAccess = false;
  bool supportsMultipleClipDepths = false;
  bool supportsMultipleClipPARs = false;
  bool supportsSetableFrameRate = false;
  bool supportsSetableFielding = false;
  bool supportsStringAnimation = false;
  bool supportsCustomInteract = false;
  bool supportsChoiceAnimation = false;
  bool supportsStrChoice = false;
  bool supportsStrChoiceAnimation = false;
  bool supportsBooleanAnimation = false;
  bool supportsCustomAnimation = false;
  bool supportsOpenCLRender = false;
  bool supportsCudaRender = false;
  bool supportsCudaStream = false;
  bool supportsMetalRender = false;
  bool supportsOpenGLRender = false;
  int maxParameters = -1;
  int maxPages = 0;
  std::vector<BitDepthEnum> supportedPixelDepths;
  std::vector<PixelComponentEnum> supportedComponents;
  std::vector<ContextEnum> supportedContexts;
};

// The description of the host that loaded the plug-in (filled at the load action).
const ImageEffectHostDescription* getImageEffectHostDescription();

// String <-> enumeration mappings shared by the layer.
const char* mapContextEnumToString(ContextEnum context);
ContextEnum mapStrToContextEnum(const std::string& s);
const char* mapBitDepthEnumToString(BitDepthEnum depth);
BitDepthEnum mapStrToBitDepthEnum(const std::string& s);
const char* mapPixelComponentEnumToString(PixelComponentEnum components);
PixelComponentEnum mapStrToPixelComponentEnum(const std::string& s);
FieldEnum mapStrToFieldEnum(const std::string& s);

namespace Private {
// The host and its suites, fetched once at load (null when the host lacks one).
extern OfxHost* gHost;
extern const OfxPropertySuiteV1* gPropSuite;
extern const OfxImageEffectSuiteV1* gEffectSuite;
extern const OfxParameterSuiteV1* gParamSuite;
extern const OfxMessageSuiteV1* gMessageSuite;
extern const OfxMemorySuiteV1* gMemorySuite;
extern const OfxMultiThreadSuiteV1* gThreadSuite;
extern const OfxInteractSuiteV1* gInteractSuite;

void setHost(OfxHost* host);
// Fetches the suites the layer needs; throws Exception::HostInadequate when a required one is missing.
void fetchSuites();
// The status an entry point returns for the exception being handled (call inside a catch block):
// a suite exception gives its own status, bad_alloc ErrMemory, an inadequate host
// ErrMissingHostFeature, another standard exception Failed, anything else ErrUnknown.
OfxStatus statusOfCurrentException() noexcept;
}  // namespace Private

}  // namespace OFX
