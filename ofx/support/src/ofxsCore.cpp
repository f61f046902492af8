/*
 * Holds the process-wide host and suite pointers and the host description, turns status codes into
 * exceptions and back, wraps the property suite in PropertySet getters and setters, and maps enums
 * to and from their OFX strings. setHost must run before fetchSuites, which fills the suite
 * pointers and only then reads the host description that getImageEffectHostDescription hands out.
 * Every PropertySet call routes its status through check, which throws only when throwOnFail is
 * set; otherwise the getter returns zero, null or an empty string. statusOfCurrentException
 * classifies an exception in flight so the entry points can return a status instead of throwing.
 */
#include "ofxsCore.h"

#include <new>

namespace OFX {

namespace Private {
// Stored by setHost; fetch yields null for every suite while this is still null.
OfxHost* gHost = nullptr;
// The suite pointers stay null until fetchSuites runs; only the property, effect and parameter
// suites are required, so the rest may remain null afterwards.
const OfxPropertySuiteV1* gPropSuite = nullptr;
const OfxImageEffectSuiteV1* gEffectSuite = nullptr;
const OfxParameterSuiteV1* gParamSuite = nullptr;
const OfxMessageSuiteV1* gMessageSuite = nullptr;
const OfxMemorySuiteV1* gMemorySuite = nullptr;
const OfxMultiThreadSuiteV1* gThreadSuite = nullptr;
const OfxInteractSuiteV1* gInteractSuite = nullptr;

namespace {
// Returned by address, so a pointer handed out earlier still sees the contents written by a later
// fetchSuites.
ImageEffectHostDescription gHostDescription;

// Returns null instead of throwing when there is no host or no fetchSuite function, leaving each
// caller to decide whether a missing suite is fatal.
template <class T>
const T* fetch(const char* name, int version) {
  if (gHost == nullptr || gHost->fetchSuite == nullptr) {
    return nullptr;
  }
  return static_cast<const T*>(gHost->fetchSuite(gHost->host, name, version));
}

// GPU support is published as a string, so only an exact "true" counts; "false", any other text or
// an empty result all mean unsupported.
bool gpuSupport(const PropertySet& host, const char* property) {
  return host.propGetString(property, false) == "true";
}

// Fills a local description and moves it in as a whole at the end, so gHostDescription is replaced
// only once every read has finished.
void readHostDescription() {
  PropertySet host(gHost->host);
  ImageEffectHostDescription d;
  d.hostName = host.propGetString(kOfxPropName, false);
  d.hostLabel = host.propGetString(kOfxPropLabel, false);
  d.versionMajor = host.propGetInt(kOfxPropVersion, 0, false);
  d.versionMinor = host.propGetInt(kOfxPropVersion, 1, false);
  d.versionMicro = host.propGetInt(kOfxPropVersion, 2, false);
  d.versionLabel = host.propGetString(kOfxPropVersionLabel, false);
  d.hostIsBackground = host.propGetInt(kOfxImageEffectHostPropIsBackground, false) != 0;
  d.supportsOverlays = host.propGetInt(kOfxImageEffectPropSupportsOverlays, false) != 0;
  d.supportsMultiResolution = host.propGetInt(kOfxImageEffectPropSupportsMultiResolution, false) != 0;
  d.supportsTiles = host.propGetInt(kOfxImageEffectPropSupportsTiles, false) != 0;
  d.temporalClipAccess = host.propGetInt(kOfxImageEffectPropTemporalClipAccess, false) != 0;
  d.supportsMultipleClipDepths = host.propGetInt(kOfxImageEffectPropSupportsMultipleClipDepths, false) != 0;
  d.supportsMultipleClipPARs = host.propGetInt(kOfxImageEffectPropSupportsMultipleClipPARs, false) != 0;
  d.supportsSetableFrameRate = host.propGetInt(kOfxImageEffectPropSetableFrameRate, false) != 0;
  d.supportsSetableFielding = host.propGetInt(kOfxImageEffectPropSetableFielding, false) != 0;
  d.supportsStringAnimation = host.propGetInt(kOfxParamHostPropSupportsStringAnimation, false) != 0;
  d.supportsCustomInteract = host.propGetInt(kOfxParamHostPropSupportsCustomInteract, false) != 0;
  d.supportsChoiceAnimation = host.propGetInt(kOfxParamHostPropSupportsChoiceAnimation, false) != 0;
  d.supportsStrChoice = host.propGetInt(kOfxParamHostPropSupportsStrChoice, false) != 0;
  d.supportsStrChoiceAnimation = host.propGetInt(kOfxParamHostPropSupportsStrChoiceAnimation, false) != 0;
  d.supportsBooleanAnimation = host.propGetInt(kOfxParamHostPropSupportsBooleanAnimation, false) != 0;
  d.supportsCustomAnimation = host.propGetInt(kOfxParamHostPropSupportsCustomAnimation, false) != 0;
  d.supportsOpenCLRender = gpuSupport(host, kOfxImageEffectPropOpenCLRenderSupported);
  d.supportsCudaRender = gpuSupport(host, kOfxImageEffectPropCudaRenderSupported);
  d.supportsCudaStream = gpuSupport(host, kOfxImageEffectPropCudaStreamSupported);
  d.supportsMetalRender = gpuSupport(host, kOfxImageEffectPropMetalRenderSupported);
  d.supportsOpenGLRender = gpuSupport(host, kOfxImageEffectPropOpenGLRenderSupported);
  d.maxParameters = host.propGetInt(kOfxParamHostPropMaxParameters, false);
  d.maxPages = host.propGetInt(kOfxParamHostPropMaxPages, false);
  // Each list property is read element by element up to its dimension; a dimension of 0 leaves the
  // vector empty, and an unrecognised depth string becomes eBitDepthCustom rather than failing.
  for (int i = 0, n = host.propGetDimension(kOfxImageEffectPropSupportedPixelDepths, false); i < n; ++i) {
    d.supportedPixelDepths.push_back(
        mapStrToBitDepthEnum(host.propGetString(kOfxImageEffectPropSupportedPixelDepths, i, false)));
  }
  // An unrecognised component string becomes ePixelComponentCustom.
  for (int i = 0, n = host.propGetDimension(kOfxImageEffectPropSupportedComponents, false); i < n; ++i) {
    d.supportedComponents.push_back(
        mapStrToPixelComponentEnum(host.propGetString(kOfxImageEffectPropSupportedComponents, i, false)));
  }
  // An unrecognised context string becomes eContextNone.
  for (int i = 0, n = host.propGetDimension(kOfxImageEffectPropSupportedContexts, false); i < n; ++i) {
    d.supportedContexts.push_back(
        mapStrToContextEnum(host.propGetString(kOfxImageEffectPropSupportedContexts, i, false)));
  }
  gHostDescription = std::move(d);
}
}  // namespace

// Only stores the pointer; no suite is fetched until fetchSuites.
void setHost(OfxHost* host) { gHost = host; }

// All seven suites are fetched before any check, so the optional ones are set even if a required
// one then turns out to be missing.
void fetchSuites() {
  if (gHost == nullptr) {
    throw Exception::HostInadequate("no host was set");
  }
  gPropSuite = fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
  gEffectSuite = fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
  gParamSuite = fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
  gMessageSuite = fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 1);
  gMemorySuite = fetch<OfxMemorySuiteV1>(kOfxMemorySuite, 1);
  gThreadSuite = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
  gInteractSuite = fetch<OfxInteractSuiteV1>(kOfxInteractSuite, 1);
  // The required suites are checked in order property, effect, parameter; the first missing one
  // throws HostInadequate and the host description is not read.
  if (gPropSuite == nullptr) {
    throwHostMissingSuiteException(kOfxPropertySuite);
  }
  if (gEffectSuite == nullptr) {
    throwHostMissingSuiteException(kOfxImageEffectSuite);
  }
  if (gParamSuite == nullptr) {
    throwHostMissingSuiteException(kOfxParameterSuite);
  }
  // Runs last because every PropertySet read goes through the property suite confirmed above; a
  // second call fetches again and rereads the description.
  readHostDescription();
}
}  // namespace Private

// Before fetchSuites has run this points at a default-constructed description.
const ImageEffectHostDescription* getImageEffectHostDescription() { return &Private::gHostDescription; }

namespace Exception {
Suite::Suite(OfxStatus status, const std::string& context) : status_(status), context_(context) {}
// The message names the status code only; the context string is not part of it.
const char* Suite::what() const noexcept { return mapStatusToString(status_); }
}  // namespace Exception

// noexcept so it can serve what(); any code outside the listed ones yields "unknown status code".
const char* mapStatusToString(OfxStatus status) noexcept {
  switch (status) {
    case kOfxStatOK: return "kOfxStatOK";
    case kOfxStatFailed: return "kOfxStatFailed";
    case kOfxStatErrFatal: return "kOfxStatErrFatal";
    case kOfxStatErrUnknown: return "kOfxStatErrUnknown";
    case kOfxStatErrMissingHostFeature: return "kOfxStatErrMissingHostFeature";
    case kOfxStatErrUnsupported: return "kOfxStatErrUnsupported";
    case kOfxStatErrExists: return "kOfxStatErrExists";
    case kOfxStatErrFormat: return "kOfxStatErrFormat";
    case kOfxStatErrMemory: return "kOfxStatErrMemory";
    case kOfxStatErrBadHandle: return "kOfxStatErrBadHandle";
    case kOfxStatErrBadIndex: return "kOfxStatErrBadIndex";
    case kOfxStatErrValue: return "kOfxStatErrValue";
    case kOfxStatReplyYes: return "kOfxStatReplyYes";
    case kOfxStatReplyNo: return "kOfxStatReplyNo";
    case kOfxStatReplyDefault: return "kOfxStatReplyDefault";
    default: return "unknown status code";
  }
}

// The three reply codes count as success, like kOfxStatOK; a memory error becomes std::bad_alloc,
// which statusOfCurrentException turns back into kOfxStatErrMemory, and every other code is
// carried inside Exception::Suite.
void throwSuiteStatusException(OfxStatus status) {
  switch (status) {
    case kOfxStatOK:
    case kOfxStatReplyYes:
    case kOfxStatReplyNo:
    case kOfxStatReplyDefault:
      return;
    case kOfxStatErrMemory:
      throw std::bad_alloc();
    default:
      throw Exception::Suite(status);
  }
}

// HostInadequate is what statusOfCurrentException maps to kOfxStatErrMissingHostFeature.
void throwHostMissingSuiteException(const std::string& suiteName) {
  throw Exception::HostInadequate("the host lacks the suite " + suiteName);
}

// ---------------------------------------------------------------- PropertySet

namespace {
// With throwOnFail false every status is accepted here; the getters then return their zero value
// because they test for kOfxStatOK themselves.
void check(OfxStatus status, const char* property, bool throwOnFail) {
  if (status == kOfxStatOK || !throwOnFail) {
    return;
  }
  switch (status) {
    case kOfxStatErrUnknown: throw Exception::PropertyUnknownToHost(property);
    case kOfxStatErrValue: throw Exception::PropertyValueIllegalToHost(property);
    case kOfxStatErrMemory: throw std::bad_alloc();
    default: throw Exception::Suite(status, property);
  }
}

// Returns null only when throwOnFail is false; with it true, a missing suite throws before any
// property call is attempted.
const OfxPropertySuiteV1* suite(bool throwOnFail) {
  if (Private::gPropSuite == nullptr && throwOnFail) {
    throwHostMissingSuiteException(kOfxPropertySuite);
  }
  return Private::gPropSuite;
}
}  // namespace

// Any failure yields 0, so loops bounded by this dimension simply run no times.
int PropertySet::propGetDimension(const char* property, bool throwOnFail) const {
  int n = 0;
  auto* s = suite(throwOnFail);
  // The fallback status appears only when throwOnFail is false, where check discards it.
  OfxStatus st = s ? s->propGetDimension(handle_, property, &n) : kOfxStatErrMissingHostFeature;
  check(st, property, throwOnFail);
  return st == kOfxStatOK ? n : 0;
}

void PropertySet::propReset(const char* property, bool throwOnFail) {
  auto* s = suite(throwOnFail);
  check(s ? s->propReset(handle_, property) : kOfxStatErrMissingHostFeature, property, throwOnFail);
}

void PropertySet::propSetPointer(const char* property, void* value, int idx, bool throwOnFail) {
  auto* s = suite(throwOnFail);
  check(s ? s->propSetPointer(handle_, property, idx, value) : kOfxStatErrMissingHostFeature, property, throwOnFail);
}

void PropertySet::propSetString(const char* property, const std::string& value, int idx, bool throwOnFail) {
  auto* s = suite(throwOnFail);
  check(s ? s->propSetString(handle_, property, idx, value.c_str()) : kOfxStatErrMissingHostFeature, property,
        throwOnFail);
}

void PropertySet::propSetDouble(const char* property, double value, int idx, bool throwOnFail) {
  auto* s = suite(throwOnFail);
  check(s ? s->propSetDouble(handle_, property, idx, value) : kOfxStatErrMissingHostFeature, property, throwOnFail);
}

void PropertySet::propSetInt(const char* property, int value, int idx, bool throwOnFail) {
  auto* s = suite(throwOnFail);
  check(s ? s->propSetInt(handle_, property, idx, value) : kOfxStatErrMissingHostFeature, property, throwOnFail);
}

void* PropertySet::propGetPointer(const char* property, int idx, bool throwOnFail) const {
  void* v = nullptr;
  auto* s = suite(throwOnFail);
  OfxStatus st = s ? s->propGetPointer(handle_, property, idx, &v) : kOfxStatErrMissingHostFeature;
  check(st, property, throwOnFail);
  return st == kOfxStatOK ? v : nullptr;
}

// A null string from the host becomes an empty string, since building std::string from a null
// pointer is undefined.
std::string PropertySet::propGetString(const char* property, int idx, bool throwOnFail) const {
  char* v = nullptr;
  auto* s = suite(throwOnFail);
  OfxStatus st = s ? s->propGetString(handle_, property, idx, &v) : kOfxStatErrMissingHostFeature;
  check(st, property, throwOnFail);
  return (st == kOfxStatOK && v != nullptr) ? std::string(v) : std::string();
}

double PropertySet::propGetDouble(const char* property, int idx, bool throwOnFail) const {
  double v = 0;
  auto* s = suite(throwOnFail);
  OfxStatus st = s ? s->propGetDouble(handle_, property, idx, &v) : kOfxStatErrMissingHostFeature;
  check(st, property, throwOnFail);
  return st == kOfxStatOK ? v : 0.0;
}

int PropertySet::propGetInt(const char* property, int idx, bool throwOnFail) const {
  int v = 0;
  auto* s = suite(throwOnFail);
  OfxStatus st = s ? s->propGetInt(handle_, property, idx, &v) : kOfxStatErrMissingHostFeature;
  check(st, property, throwOnFail);
  return st == kOfxStatOK ? v : 0;
}

// ---------------------------------------------------------------- mappings

const char* mapContextEnumToString(ContextEnum context) {
  // Only the six named contexts have a string; eContextNone and anything else throw
  // kOfxStatErrValue.
  switch (context) {
    case eContextGenerator: return kOfxImageEffectContextGenerator;
    case eContextFilter: return kOfxImageEffectContextFilter;
    case eContextTransition: return kOfxImageEffectContextTransition;
    case eContextPaint: return kOfxImageEffectContextPaint;
    case eContextGeneral: return kOfxImageEffectContextGeneral;
    case eContextRetimer: return kOfxImageEffectContextRetimer;
    default: throw Exception::Suite(kOfxStatErrValue, "context");
  }
}

// Unknown or empty text maps to eContextNone, which the describe-in-context action answers with
// kOfxStatErrValue.
ContextEnum mapStrToContextEnum(const std::string& s) {
  if (s == kOfxImageEffectContextGenerator) return eContextGenerator;
  if (s == kOfxImageEffectContextFilter) return eContextFilter;
  if (s == kOfxImageEffectContextTransition) return eContextTransition;
  if (s == kOfxImageEffectContextPaint) return eContextPaint;
  if (s == kOfxImageEffectContextGeneral) return eContextGeneral;
  if (s == kOfxImageEffectContextRetimer) return eContextRetimer;
  return eContextNone;
}

// eBitDepthCustom has no string form and throws kOfxStatErrValue, so a value read from the host as
// Custom cannot be written back.
const char* mapBitDepthEnumToString(BitDepthEnum depth) {
  switch (depth) {
    case eBitDepthNone: return kOfxBitDepthNone;
    case eBitDepthUByte: return kOfxBitDepthByte;
    case eBitDepthUShort: return kOfxBitDepthShort;
    case eBitDepthHalf: return kOfxBitDepthHalf;
    case eBitDepthFloat: return kOfxBitDepthFloat;
    default: throw Exception::Suite(kOfxStatErrValue, "bit depth");
  }
}

BitDepthEnum mapStrToBitDepthEnum(const std::string& s) {
  // An empty string, as returned for a missing property, counts as no depth; e.g. "" gives
  // eBitDepthNone, while an unlisted name gives eBitDepthCustom.
  if (s == kOfxBitDepthNone || s.empty()) return eBitDepthNone;
  if (s == kOfxBitDepthByte) return eBitDepthUByte;
  if (s == kOfxBitDepthShort) return eBitDepthUShort;
  if (s == kOfxBitDepthHalf) return eBitDepthHalf;
  if (s == kOfxBitDepthFloat) return eBitDepthFloat;
  return eBitDepthCustom;
}

// ePixelComponentCustom has no string form and throws kOfxStatErrValue.
const char* mapPixelComponentEnumToString(PixelComponentEnum components) {
  switch (components) {
    case ePixelComponentNone: return kOfxImageComponentNone;
    case ePixelComponentRGBA: return kOfxImageComponentRGBA;
    case ePixelComponentRGB: return kOfxImageComponentRGB;
    case ePixelComponentAlpha: return kOfxImageComponentAlpha;
    default: throw Exception::Suite(kOfxStatErrValue, "pixel components");
  }
}

PixelComponentEnum mapStrToPixelComponentEnum(const std::string& s) {
  // An empty string counts as no components; an unlisted name gives ePixelComponentCustom.
  if (s == kOfxImageComponentNone || s.empty()) return ePixelComponentNone;
  if (s == kOfxImageComponentRGBA) return ePixelComponentRGBA;
  if (s == kOfxImageComponentRGB) return ePixelComponentRGB;
  if (s == kOfxImageComponentAlpha) return ePixelComponentAlpha;
  return ePixelComponentCustom;
}

// Unknown or empty text, including a missing field property, gives eFieldNone.
FieldEnum mapStrToFieldEnum(const std::string& s) {
  if (s == kOfxImageFieldBoth) return eFieldBoth;
  if (s == kOfxImageFieldLower) return eFieldLower;
  if (s == kOfxImageFieldUpper) return eFieldUpper;
  if (s == kOfxImageFieldSingle) return eFieldSingle;
  if (s == kOfxImageFieldDoubled) return eFieldDoubled;
  return eFieldNone;
}

namespace Private {

// Rethrows the exception in flight to classify it, so it may be called only inside a catch block;
// handlers are tried in order, which decides the status when a type matches more than one, and
// anything unrecognised gives kOfxStatErrUnknown.
OfxStatus statusOfCurrentException() noexcept {
  try {
    throw;
  } catch (const Exception::Suite& e) {
    return e.status();
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  } catch (const Exception::HostInadequate&) {
    return kOfxStatErrMissingHostFeature;
  } catch (const std::exception&) {
    return kOfxStatFailed;
  } catch (...) {
    return kOfxStatErrUnknown;
  }
}

}  // namespace Private

}  // namespace OFX
