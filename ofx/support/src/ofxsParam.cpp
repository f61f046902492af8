/*
 * Wraps the host's parameter suite for both phases of a parameter's life. At describe time,
 * ParamSetDescriptor::define asks the host to create a parameter and keeps one owned descriptor
 * per name, whose setters write host properties. At instance time, ParamSet::fetch looks up an
 * existing host parameter, checks its type string and caches one owned wrapper per name under a
 * mutex. Values go through the suite's variadic get and set calls, while defaults, ranges, labels
 * and choice options go through the parameter's property set, and host statuses pass through
 * checked.
 */
#include "ofxsParam.h"

#include <optional>

namespace OFX {

using Private::gParamSuite;

namespace {
// Every host call in this file goes through this accessor, which throws the missing-suite
// exception when the parameter suite was not obtained.
const OfxParameterSuiteV1& params() {
  if (gParamSuite == nullptr) {
    throwHostMissingSuiteException(kOfxParameterSuite);
  }
  return *gParamSuite;
}

void checked(OfxStatus status) { throwSuiteStatusException(status); }

// A suite function the host left out (null): the host lacks that feature.
template <class Function>
Function offered(Function function) {
  // Used only for the key-frame calls, which are checked for a null entry before being called.
  if (function == nullptr) throw Exception::Suite(kOfxStatErrMissingHostFeature);
  return function;
}
}  // namespace

// Maps each parameter kind to the host's type string; eDummyParam and any other value outside the
// cases return an empty string. mapStrToParamTypeEnum searches this same table, so a kind needs a
// case here to be found in either direction.
const char* mapParamTypeEnumToString(ParamTypeEnum type) {
  switch (type) {
    case eStringParam: return kOfxParamTypeString;
    case eIntParam: return kOfxParamTypeInteger;
    case eInt2DParam: return kOfxParamTypeInteger2D;
    case eInt3DParam: return kOfxParamTypeInteger3D;
    case eDoubleParam: return kOfxParamTypeDouble;
    case eDouble2DParam: return kOfxParamTypeDouble2D;
    case eDouble3DParam: return kOfxParamTypeDouble3D;
    case eRGBParam: return kOfxParamTypeRGB;
    case eRGBAParam: return kOfxParamTypeRGBA;
    case eBooleanParam: return kOfxParamTypeBoolean;
    case eChoiceParam: return kOfxParamTypeChoice;
    case eStrChoiceParam: return kOfxParamTypeStrChoice;
    case eCustomParam: return kOfxParamTypeCustom;
    case eGroupParam: return kOfxParamTypeGroup;
    case ePageParam: return kOfxParamTypePage;
    case ePushButtonParam: return kOfxParamTypePushButton;
    case eParametricParam: return kOfxParamTypeParametric;
    default: return "";
  }
}

// A value outside the cases falls through the switch to the plain type.
const char* mapDoubleTypeEnumToString(DoubleTypeEnum type) {
  switch (type) {
    case eDoubleTypePlain: return kOfxParamDoubleTypePlain;
    case eDoubleTypeAngle: return kOfxParamDoubleTypeAngle;
    case eDoubleTypeScale: return kOfxParamDoubleTypeScale;
    case eDoubleTypeTime: return kOfxParamDoubleTypeTime;
    case eDoubleTypeAbsoluteTime: return kOfxParamDoubleTypeAbsoluteTime;
    case eDoubleTypeX: return kOfxParamDoubleTypeX;
    case eDoubleTypeXAbsolute: return kOfxParamDoubleTypeXAbsolute;
    case eDoubleTypeY: return kOfxParamDoubleTypeY;
    case eDoubleTypeYAbsolute: return kOfxParamDoubleTypeYAbsolute;
    case eDoubleTypeXY: return kOfxParamDoubleTypeXY;
    case eDoubleTypeXYAbsolute: return kOfxParamDoubleTypeXYAbsolute;
  }
  return kOfxParamDoubleTypePlain;
}

namespace {
// Any value other than eCoordinatesNormalised maps to canonical coordinates.
const char* coordinates(CoordinateSystemEnum c) {
  return c == eCoordinatesNormalised ? kOfxParamCoordinatesNormalised : kOfxParamCoordinatesCanonical;
}

const char* stringMode(StringTypeEnum type) {
  switch (type) {
    case eStringTypeSingleLine: return kOfxParamStringIsSingleLine;
    case eStringTypeMultiLine: return kOfxParamStringIsMultiLine;
    case eStringTypeFilePath: return kOfxParamStringIsFilePath;
    case eStringTypeDirectoryPath: return kOfxParamStringIsDirectoryPath;
    case eStringTypeLabel: return kOfxParamStringIsLabel;
    case eStringTypeRichTextFormat: return kOfxParamStringIsRichTextFormat;
  }
  return kOfxParamStringIsSingleLine;
}

// Reverse of mapParamTypeEnumToString by a linear scan over the integer range from eStringParam to
// eParametricParam; given the text of kOfxParamTypeInteger the scan stops at eIntParam. A string
// matching no entry gives eDummyParam.
ParamTypeEnum mapStrToParamTypeEnum(const std::string& s) {
  for (int t = eStringParam; t <= eParametricParam; ++t) {
    if (s == mapParamTypeEnumToString(static_cast<ParamTypeEnum>(t))) {
      return static_cast<ParamTypeEnum>(t);
    }
  }
  return eDummyParam;
}
}  // namespace

// ---------------------------------------------------------------- descriptors

ParamDescriptor::ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props)
    : name_(name), type_(type), props_(props) {}

void ParamDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }

void ParamDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel, false);
  props_.propSetString(kOfxPropLongLabel, longLabel, false);
}

void ParamDescriptor::setHint(const std::string& hint) { props_.propSetString(kOfxParamPropHint, hint); }
void ParamDescriptor::setScriptName(const std::string& name) {
  props_.propSetString(kOfxParamPropScriptName, name, false);
}
// Boolean settings are stored as int properties holding 1 or 0.
void ParamDescriptor::setIsSecret(bool secret) { props_.propSetInt(kOfxParamPropSecret, secret ? 1 : 0); }
void ParamDescriptor::setEnabled(bool enabled) { props_.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0); }
// The parent is recorded by the group's name, not by a handle.
void ParamDescriptor::setParent(const GroupParamDescriptor& group) {
  props_.propSetString(kOfxParamPropParent, group.getName());
}
void ParamDescriptor::setAnimates(bool animates) { props_.propSetInt(kOfxParamPropAnimates, animates ? 1 : 0); }
void ParamDescriptor::setEvaluateOnChange(bool evaluate) {
  props_.propSetInt(kOfxParamPropEvaluateOnChange, evaluate ? 1 : 0);
}
void ParamDescriptor::setIsPersistant(bool persistent) {
  props_.propSetInt(kOfxParamPropPersistant, persistent ? 1 : 0);
}
void ParamDescriptor::setCanUndo(bool canUndo) { props_.propSetInt(kOfxParamPropCanUndo, canUndo ? 1 : 0, false); }

void DoubleParamDescriptor::setDefault(double v) { props_.propSetDouble(kOfxParamPropDefault, v); }
void DoubleParamDescriptor::setRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropMin, min);
  props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::setDisplayRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropDisplayMin, min);
  props_.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParamDescriptor::setIncrement(double v) { props_.propSetDouble(kOfxParamPropIncrement, v); }
void DoubleParamDescriptor::setDigits(int v) { props_.propSetInt(kOfxParamPropDigits, v); }
void DoubleParamDescriptor::setDoubleType(DoubleTypeEnum type) {
  props_.propSetString(kOfxParamPropDoubleType, mapDoubleTypeEnumToString(type));
}
void DoubleParamDescriptor::setDefaultCoordinateSystem(CoordinateSystemEnum c) {
  props_.propSetString(kOfxParamPropDefaultCoordinateSystem, coordinates(c), false);
}

// Two-dimensional values use index 0 for x and index 1 for y.
void Double2DParamDescriptor::setDefault(double x, double y) {
  props_.propSetDouble(kOfxParamPropDefault, x, 0);
  props_.propSetDouble(kOfxParamPropDefault, y, 1);
}
// Arguments come as both minima, then both maxima: setRange(0, 0, 1920, 1080) stores min (0, 0)
// and max (1920, 1080).
void Double2DParamDescriptor::setRange(double xmin, double ymin, double xmax, double ymax) {
  props_.propSetDouble(kOfxParamPropMin, xmin, 0);
  props_.propSetDouble(kOfxParamPropMin, ymin, 1);
  props_.propSetDouble(kOfxParamPropMax, xmax, 0);
  props_.propSetDouble(kOfxParamPropMax, ymax, 1);
}
void Double2DParamDescriptor::setDisplayRange(double xmin, double ymin, double xmax, double ymax) {
  props_.propSetDouble(kOfxParamPropDisplayMin, xmin, 0);
  props_.propSetDouble(kOfxParamPropDisplayMin, ymin, 1);
  props_.propSetDouble(kOfxParamPropDisplayMax, xmax, 0);
  props_.propSetDouble(kOfxParamPropDisplayMax, ymax, 1);
}
void Double2DParamDescriptor::setIncrement(double v) { props_.propSetDouble(kOfxParamPropIncrement, v); }
void Double2DParamDescriptor::setDigits(int v) { props_.propSetInt(kOfxParamPropDigits, v); }
void Double2DParamDescriptor::setDoubleType(DoubleTypeEnum type) {
  props_.propSetString(kOfxParamPropDoubleType, mapDoubleTypeEnumToString(type));
}
void Double2DParamDescriptor::setDefaultCoordinateSystem(CoordinateSystemEnum c) {
  props_.propSetString(kOfxParamPropDefaultCoordinateSystem, coordinates(c), false);
}
void Double2DParamDescriptor::setUseHostOverlayHandle(bool use) {
  props_.propSetInt(kOfxParamPropUseHostOverlayHandle, use ? 1 : 0, false);
}
// Reads a property set by the host; any nonzero value reads as true.
bool Double2DParamDescriptor::getHostHasNativeOverlayHandle() const {
  return props_.propGetInt(kOfxParamPropHasHostOverlayHandle, false) != 0;
}

void IntParamDescriptor::setDefault(int v) { props_.propSetInt(kOfxParamPropDefault, v); }
void IntParamDescriptor::setRange(int min, int max) {
  props_.propSetInt(kOfxParamPropMin, min);
  props_.propSetInt(kOfxParamPropMax, max);
}
void IntParamDescriptor::setDisplayRange(int min, int max) {
  props_.propSetInt(kOfxParamPropDisplayMin, min);
  props_.propSetInt(kOfxParamPropDisplayMax, max);
}

void BooleanParamDescriptor::setDefault(bool v) { props_.propSetInt(kOfxParamPropDefault, v ? 1 : 0); }

void ChoiceParamDescriptor::setDefault(int v) { props_.propSetInt(kOfxParamPropDefault, v); }
// New options go at index n, the current count, so options keep the order of the calls and each
// label sits at its option's index.
void ChoiceParamDescriptor::appendOption(const std::string& option, const std::string& label) {
  const int n = props_.propGetDimension(kOfxParamPropChoiceOption);
  props_.propSetString(kOfxParamPropChoiceOption, option, n);
  if (!label.empty()) {
    props_.propSetString(kOfxParamPropChoiceLabelOption, label, n, false);
    // Hosts that show no option labels still show them in the hint, one "option: label" line each.
    std::string hint = props_.propGetString(kOfxParamPropHint, false);
    // The first option's line gets a blank line before it and later ones a single newline. Hint
    // "Mode" plus options a/A and b/B becomes "Mode\n\na: A\nb: B", and an empty hint gets no
    // separator. The blank line is keyed on n == 0, so if the first option has no label, the first
    // labelled one adds only a single newline.
    if (!hint.empty()) {
      hint += n == 0 ? "\n\n" : "\n";
    }
    hint += option + ": " + label;
    props_.propSetString(kOfxParamPropHint, hint, false);
  }
}
// Counts the display list, which is also the index the next appendOption writes.
int ChoiceParamDescriptor::getNOptions() { return props_.propGetDimension(kOfxParamPropChoiceOption); }
// Clears options and labels; the option lines already appended to the hint stay in it.
void ChoiceParamDescriptor::resetOptions() {
  props_.propReset(kOfxParamPropChoiceOption);
  props_.propReset(kOfxParamPropChoiceLabelOption, false);
}

void StrChoiceParamDescriptor::setDefault(const std::string& enumValue) {
  props_.propSetString(kOfxParamPropDefault, enumValue);
}
// The display list takes the label, or the enum value when the label is empty. The enum list takes
// the value at the same index, so the two lists stay parallel.
void StrChoiceParamDescriptor::appendOption(const std::string& enumValue, const std::string& label) {
  const int n = props_.propGetDimension(kOfxParamPropChoiceOption);
  props_.propSetString(kOfxParamPropChoiceOption, label.empty() ? enumValue : label, n);
  props_.propSetString(kOfxParamPropChoiceEnum, enumValue, n);
}
int StrChoiceParamDescriptor::getNOptions() { return props_.propGetDimension(kOfxParamPropChoiceOption); }
// Both lists are reset together so their indices keep matching.
void StrChoiceParamDescriptor::resetOptions() {
  props_.propReset(kOfxParamPropChoiceOption);
  props_.propReset(kOfxParamPropChoiceEnum);
}

void StringParamDescriptor::setDefault(const std::string& v) { props_.propSetString(kOfxParamPropDefault, v); }
void StringParamDescriptor::setStringType(StringTypeEnum type) {
  props_.propSetString(kOfxParamPropStringMode, stringMode(type));
}
void StringParamDescriptor::setFilePathExists(bool exists) {
  props_.propSetInt(kOfxParamPropStringFilePathExists, exists ? 1 : 0);
}

void GroupParamDescriptor::setOpen(bool open) { props_.propSetInt(kOfxParamPropGroupOpen, open ? 1 : 0, false); }

// Children are appended at the next index, so the page lists them in the order addChild is called.
void PageParamDescriptor::addChild(const ParamDescriptor& param) {
  const int n = props_.propGetDimension(kOfxParamPropPageChild);
  props_.propSetString(kOfxParamPropPageChild, param.getName(), n);
}

// descriptors_ owns each descriptor through unique_ptr, so the pointers define hands out are freed
// with the set.
ParamSetDescriptor::~ParamSetDescriptor() = default;

// Defining a name twice with the same type returns the existing descriptor without a second host
// call; with another type it throws TypeRequest. The static_cast holds because each define wrapper
// below pairs one type with one descriptor class.
template <class T>
T* ParamSetDescriptor::define(const std::string& name, ParamTypeEnum type) {
  auto it = descriptors_.find(name);
  if (it != descriptors_.end()) {
    if (it->second->getType() != type) {
      throw Exception::TypeRequest("parameter '" + name + "' is already defined with another type");
    }
    return static_cast<T*>(it->second.get());
  }
  OfxPropertySetHandle props = nullptr;
  // If the host call fails, the exception leaves before anything is stored, so a later call for
  // the same name asks the host again.
  checked(params().paramDefine(paramSetHandle_, mapParamTypeEnumToString(type), name.c_str(), &props));
  auto desc = std::make_unique<T>(name, type, props);
  T* result = desc.get();
  descriptors_.emplace(name, std::move(desc));
  return result;
}

DoubleParamDescriptor* ParamSetDescriptor::defineDoubleParam(const std::string& name) {
  return define<DoubleParamDescriptor>(name, eDoubleParam);
}
Double2DParamDescriptor* ParamSetDescriptor::defineDouble2DParam(const std::string& name) {
  return define<Double2DParamDescriptor>(name, eDouble2DParam);
}
IntParamDescriptor* ParamSetDescriptor::defineIntParam(const std::string& name) {
  return define<IntParamDescriptor>(name, eIntParam);
}
BooleanParamDescriptor* ParamSetDescriptor::defineBooleanParam(const std::string& name) {
  return define<BooleanParamDescriptor>(name, eBooleanParam);
}
ChoiceParamDescriptor* ParamSetDescriptor::defineChoiceParam(const std::string& name) {
  return define<ChoiceParamDescriptor>(name, eChoiceParam);
}
StrChoiceParamDescriptor* ParamSetDescriptor::defineStrChoiceParam(const std::string& name) {
  return define<StrChoiceParamDescriptor>(name, eStrChoiceParam);
}
StringParamDescriptor* ParamSetDescriptor::defineStringParam(const std::string& name) {
  return define<StringParamDescriptor>(name, eStringParam);
}
GroupParamDescriptor* ParamSetDescriptor::defineGroupParam(const std::string& name) {
  return define<GroupParamDescriptor>(name, eGroupParam);
}
PageParamDescriptor* ParamSetDescriptor::definePageParam(const std::string& name) {
  return define<PageParamDescriptor>(name, ePageParam);
}
PushButtonParamDescriptor* ParamSetDescriptor::definePushButtonParam(const std::string& name) {
  return define<PushButtonParamDescriptor>(name, ePushButtonParam);
}

// Looks only at descriptors defined through this set; an unknown name gives null, not an
// exception.
ParamDescriptor* ParamSetDescriptor::getParamDescriptor(const std::string& name) const {
  auto it = descriptors_.find(name);
  return it == descriptors_.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------- instances

Param::Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle)
    : name_(name), type_(type), handle_(handle) {
  // The property set is fetched once here, with the host's status going to checked, so the setters
  // and getters below use props_ without another lookup.
  OfxPropertySetHandle props = nullptr;
  checked(params().paramGetPropertySet(handle, &props));
  props_.propSetHandle(props);
}

void Param::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void Param::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel, false);
  props_.propSetString(kOfxPropLongLabel, longLabel, false);
}
void Param::setHint(const std::string& hint) { props_.propSetString(kOfxParamPropHint, hint); }
void Param::setIsSecret(bool secret) { props_.propSetInt(kOfxParamPropSecret, secret ? 1 : 0); }
void Param::setEnabled(bool enabled) { props_.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0); }
std::string Param::getLabel() const { return props_.propGetString(kOfxPropLabel); }
std::string Param::getHint() const { return props_.propGetString(kOfxParamPropHint); }
bool Param::getIsSecret() const { return props_.propGetInt(kOfxParamPropSecret) != 0; }
bool Param::getIsEnabled() const { return props_.propGetInt(kOfxParamPropEnabled) != 0; }

bool ValueParam::getIsAnimating() const { return props_.propGetInt(kOfxParamPropIsAnimating, false) != 0; }
// Key-frame calls go through offered, so a suite whose entry for the function is null throws
// kOfxStatErrMissingHostFeature instead of being called.
unsigned int ValueParam::getNumKeys() const {
  unsigned int n = 0;
  checked(offered(params().paramGetNumKeys)(handle_, &n));
  return n;
}
double ValueParam::getKeyTime(unsigned int nthKey) const {
  OfxTime t = 0;
  checked(offered(params().paramGetKeyTime)(handle_, nthKey, &t));
  return t;
}
void ValueParam::deleteKeyAtTime(double time) { checked(offered(params().paramDeleteKey)(handle_, time)); }
void ValueParam::deleteAllKeys() { checked(offered(params().paramDeleteAllKeys)(handle_)); }

// Double
void DoubleParam::getValue(double& v) const { checked(params().paramGetValue(handle_, &v)); }
// Each returning overload starts from zero and fills it through the reference overload, whose host
// status goes to checked. fetch checks the host's type string before a wrapper exists, so the
// pointer types given to the variadic suite calls match the parameter.
double DoubleParam::getValue() const {
  double v = 0;
  getValue(v);
  return v;
}
void DoubleParam::getValueAtTime(double t, double& v) const {
  checked(params().paramGetValueAtTime(handle_, t, &v));
}
double DoubleParam::getValueAtTime(double t) const {
  double v = 0;
  getValueAtTime(t, v);
  return v;
}
void DoubleParam::setValue(double v) { checked(params().paramSetValue(handle_, v)); }
void DoubleParam::setValueAtTime(double t, double v) { checked(params().paramSetValueAtTime(handle_, t, v)); }
void DoubleParam::setDefault(double v) { props_.propSetDouble(kOfxParamPropDefault, v); }
void DoubleParam::setRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropMin, min);
  props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParam::setDisplayRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropDisplayMin, min);
  props_.propSetDouble(kOfxParamPropDisplayMax, max);
}
double DoubleParam::getDefault() const { return props_.propGetDouble(kOfxParamPropDefault); }
void DoubleParam::getRange(double& min, double& max) const {
  min = props_.propGetDouble(kOfxParamPropMin);
  max = props_.propGetDouble(kOfxParamPropMax);
}

// Double2D
void Double2DParam::getValue(double& x, double& y) const { checked(params().paramGetValue(handle_, &x, &y)); }
// Fills x and y of an OfxPointD through the two-pointer host call.
OfxPointD Double2DParam::getValue() const {
  OfxPointD p{0, 0};
  getValue(p.x, p.y);
  return p;
}
void Double2DParam::getValueAtTime(double t, double& x, double& y) const {
  checked(params().paramGetValueAtTime(handle_, t, &x, &y));
}
OfxPointD Double2DParam::getValueAtTime(double t) const {
  OfxPointD p{0, 0};
  getValueAtTime(t, p.x, p.y);
  return p;
}
void Double2DParam::setValue(double x, double y) { checked(params().paramSetValue(handle_, x, y)); }
void Double2DParam::setValueAtTime(double t, double x, double y) {
  checked(params().paramSetValueAtTime(handle_, t, x, y));
}
void Double2DParam::setDefault(double x, double y) {
  props_.propSetDouble(kOfxParamPropDefault, x, 0);
  props_.propSetDouble(kOfxParamPropDefault, y, 1);
}

// Int
void IntParam::getValue(int& v) const { checked(params().paramGetValue(handle_, &v)); }
int IntParam::getValue() const {
  int v = 0;
  getValue(v);
  return v;
}
void IntParam::getValueAtTime(double t, int& v) const { checked(params().paramGetValueAtTime(handle_, t, &v)); }
int IntParam::getValueAtTime(double t) const {
  int v = 0;
  getValueAtTime(t, v);
  return v;
}
void IntParam::setValue(int v) { checked(params().paramSetValue(handle_, v)); }
void IntParam::setValueAtTime(double t, int v) { checked(params().paramSetValueAtTime(handle_, t, v)); }
void IntParam::setDefault(int v) { props_.propSetInt(kOfxParamPropDefault, v); }
void IntParam::setRange(int min, int max) {
  props_.propSetInt(kOfxParamPropMin, min);
  props_.propSetInt(kOfxParamPropMax, max);
}
void IntParam::setDisplayRange(int min, int max) {
  props_.propSetInt(kOfxParamPropDisplayMin, min);
  props_.propSetInt(kOfxParamPropDisplayMax, max);
}

// Boolean
void BooleanParam::getValue(bool& v) const {
  // The host holds booleans as int: the value is read into an int, and any nonzero value, e.g. 2,
  // becomes true.
  int i = 0;
  checked(params().paramGetValue(handle_, &i));
  v = i != 0;
}
bool BooleanParam::getValue() const {
  bool v = false;
  getValue(v);
  return v;
}
void BooleanParam::getValueAtTime(double t, bool& v) const {
  int i = 0;
  checked(params().paramGetValueAtTime(handle_, t, &i));
  v = i != 0;
}
bool BooleanParam::getValueAtTime(double t) const {
  bool v = false;
  getValueAtTime(t, v);
  return v;
}
// Writes 1 or 0, matching the int read above.
void BooleanParam::setValue(bool v) { checked(params().paramSetValue(handle_, v ? 1 : 0)); }
void BooleanParam::setValueAtTime(double t, bool v) { checked(params().paramSetValueAtTime(handle_, t, v ? 1 : 0)); }
void BooleanParam::setDefault(bool v) { props_.propSetInt(kOfxParamPropDefault, v ? 1 : 0); }

// Choice
void ChoiceParam::getValue(int& v) const { checked(params().paramGetValue(handle_, &v)); }
int ChoiceParam::getValue() const {
  int v = 0;
  getValue(v);
  return v;
}
void ChoiceParam::getValueAtTime(double t, int& v) const { checked(params().paramGetValueAtTime(handle_, t, &v)); }
int ChoiceParam::getValueAtTime(double t) const {
  int v = 0;
  getValueAtTime(t, v);
  return v;
}
void ChoiceParam::setValue(int v) { checked(params().paramSetValue(handle_, v)); }
void ChoiceParam::setValueAtTime(double t, int v) { checked(params().paramSetValueAtTime(handle_, t, v)); }
void ChoiceParam::setDefault(int v) { props_.propSetInt(kOfxParamPropDefault, v); }
// Counts entries of the option property, which is the index appendOptions writes next.
int ChoiceParam::getNOptions() const { return props_.propGetDimension(kOfxParamPropChoiceOption); }
void ChoiceParam::getOption(int ix, std::string& option) const {
  option = props_.propGetString(kOfxParamPropChoiceOption, ix);
}
std::string ChoiceParam::getOption(int ix) const { return props_.propGetString(kOfxParamPropChoiceOption, ix); }
void ChoiceParam::appendOption(const std::string& option, const std::string& label) { appendOptions({{option, label}}); }
// Appends from index getNOptions() onward. The hint is read at most once, when the first labelled
// option appears, and written once after the loop; with no labels it is left alone. With two
// options already and hint "H\n\na: A\nb: B", appending c/C gives "H\n\na: A\nb: B\nc: C".
void ChoiceParam::appendOptions(const std::vector<std::pair<std::string, std::string>>& options) {
  int n = getNOptions();
  // The same "option: label" lines as the descriptor's append; a rebuilt list resets the hint first.
  std::optional<std::string> hint;
  for (const auto& [option, label] : options) {
    props_.propSetString(kOfxParamPropChoiceOption, option, n);
    if (!label.empty()) {
      props_.propSetString(kOfxParamPropChoiceLabelOption, label, n, false);
      // At the first labelled option, load the current hint so the new lines are appended to it.
      if (!hint) hint = props_.propGetString(kOfxParamPropHint, false);
      if (!hint->empty()) *hint += n == 0 ? "\n\n" : "\n";
      *hint += option + ": " + label;
    }
    ++n;
  }
  if (hint) props_.propSetString(kOfxParamPropHint, *hint, false);
}
// Replaces only the display text at ix; its label and the hint are left as they were.
void ChoiceParam::setOption(int ix, const std::string& option) {
  props_.propSetString(kOfxParamPropChoiceOption, option, ix);
}
void ChoiceParam::resetOptions() {
  props_.propReset(kOfxParamPropChoiceOption);
  props_.propReset(kOfxParamPropChoiceLabelOption, false);
}

// StrChoice
void StrChoiceParam::getValue(std::string& v) const {
  // A null string from the host becomes an empty string; otherwise the characters are copied into
  // v.
  const char* s = nullptr;
  checked(params().paramGetValue(handle_, &s));
  v = s ? s : "";
}
std::string StrChoiceParam::getValue() const {
  std::string v;
  getValue(v);
  return v;
}
void StrChoiceParam::getValueAtTime(double t, std::string& v) const {
  const char* s = nullptr;
  checked(params().paramGetValueAtTime(handle_, t, &s));
  v = s ? s : "";
}
void StrChoiceParam::setValue(const std::string& v) { checked(params().paramSetValue(handle_, v.c_str())); }
void StrChoiceParam::setDefault(const std::string& v) { props_.propSetString(kOfxParamPropDefault, v); }
// Counts the enum list, while the descriptor counts the display list. appendOption writes both at
// the same index, so the counts agree for options added through it.
int StrChoiceParam::getNOptions() const { return props_.propGetDimension(kOfxParamPropChoiceEnum); }
// Returns the enum value and the display text stored at ix.
void StrChoiceParam::getOption(int ix, std::string& enumValue, std::string& label) const {
  enumValue = props_.propGetString(kOfxParamPropChoiceEnum, ix);
  label = props_.propGetString(kOfxParamPropChoiceOption, ix);
}
void StrChoiceParam::appendOption(const std::string& enumValue, const std::string& label) {
  const int n = getNOptions();
  props_.propSetString(kOfxParamPropChoiceOption, label.empty() ? enumValue : label, n);
  props_.propSetString(kOfxParamPropChoiceEnum, enumValue, n);
}
void StrChoiceParam::resetOptions() {
  props_.propReset(kOfxParamPropChoiceOption);
  props_.propReset(kOfxParamPropChoiceEnum);
}

// String
void StringParam::getValue(std::string& v) const {
  const char* s = nullptr;
  checked(params().paramGetValue(handle_, &s));
  v = s ? s : "";
}
std::string StringParam::getValue() const {
  std::string v;
  getValue(v);
  return v;
}
void StringParam::getValueAtTime(double t, std::string& v) const {
  const char* s = nullptr;
  checked(params().paramGetValueAtTime(handle_, t, &s));
  v = s ? s : "";
}
void StringParam::setValue(const std::string& v) { checked(params().paramSetValue(handle_, v.c_str())); }
void StringParam::setValueAtTime(double t, const std::string& v) {
  checked(params().paramSetValueAtTime(handle_, t, v.c_str()));
}
void StringParam::setDefault(const std::string& v) { props_.propSetString(kOfxParamPropDefault, v); }

bool GroupParam::getIsOpen() const { return props_.propGetInt(kOfxParamPropGroupOpen, false) != 0; }

// ---------------------------------------------------------------- ParamSet

ParamSet::~ParamSet() = default;

// Checks the cache under the lock, then releases it before asking the host. A missing suite gives
// false instead of throwing, and a parameter found only on the host is not added to the cache.
bool ParamSet::paramExists(const std::string& name) const {
  {
    std::lock_guard<std::mutex> lock(paramsMutex_);
    if (params_.count(name) != 0) {
      return true;
    }
  }
  OfxParamHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr;
  return gParamSuite != nullptr &&
         gParamSuite->paramGetHandle(paramSetHandle_, name.c_str(), &handle, &props) == kOfxStatOK;
}

// Always asks the host. Unlike paramExists, it throws when the suite is missing, and a type string
// with no matching kind gives eDummyParam.
ParamTypeEnum ParamSet::getParamType(const std::string& name) const {
  OfxParamHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr;
  checked(params().paramGetHandle(paramSetHandle_, name.c_str(), &handle, &props));
  return mapStrToParamTypeEnum(PropertySet(props).propGetString(kOfxParamPropType));
}

// The lock is held for the whole lookup, including the host call and construction, so two threads
// fetching one name create at most one wrapper. A cached wrapper of another type, or a host
// parameter whose type string differs from the requested kind, throws TypeRequest. Otherwise the
// new wrapper is owned by params_, and later calls return the same pointer.
template <class T>
T* ParamSet::fetch(const std::string& name, ParamTypeEnum type) {
  std::lock_guard<std::mutex> lock(paramsMutex_);
  auto it = params_.find(name);
  if (it != params_.end()) {
    if (it->second->getType() != type) {
      throw Exception::TypeRequest("parameter '" + name + "' is not a " + mapParamTypeEnumToString(type));
    }
    return static_cast<T*>(it->second.get());
  }
  OfxParamHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr;
  checked(params().paramGetHandle(paramSetHandle_, name.c_str(), &handle, &props));
  const std::string actual = PropertySet(props).propGetString(kOfxParamPropType);
  if (actual != mapParamTypeEnumToString(type)) {
    throw Exception::TypeRequest("parameter '" + name + "' is a " + actual + ", not a " +
                                 mapParamTypeEnumToString(type));
  }
  // Param's constructor calls the host again for the property set, still under the lock.
  auto param = std::make_unique<T>(name, type, handle);
  T* result = param.get();
  params_.emplace(name, std::move(param));
  return result;
}

DoubleParam* ParamSet::fetchDoubleParam(const std::string& name) { return fetch<DoubleParam>(name, eDoubleParam); }
Double2DParam* ParamSet::fetchDouble2DParam(const std::string& name) {
  return fetch<Double2DParam>(name, eDouble2DParam);
}
IntParam* ParamSet::fetchIntParam(const std::string& name) { return fetch<IntParam>(name, eIntParam); }
BooleanParam* ParamSet::fetchBooleanParam(const std::string& name) {
  return fetch<BooleanParam>(name, eBooleanParam);
}
ChoiceParam* ParamSet::fetchChoiceParam(const std::string& name) { return fetch<ChoiceParam>(name, eChoiceParam); }
StrChoiceParam* ParamSet::fetchStrChoiceParam(const std::string& name) {
  return fetch<StrChoiceParam>(name, eStrChoiceParam);
}
StringParam* ParamSet::fetchStringParam(const std::string& name) { return fetch<StringParam>(name, eStringParam); }
GroupParam* ParamSet::fetchGroupParam(const std::string& name) { return fetch<GroupParam>(name, eGroupParam); }
PageParam* ParamSet::fetchPageParam(const std::string& name) { return fetch<PageParam>(name, ePageParam); }
PushButtonParam* ParamSet::fetchPushButtonParam(const std::string& name) {
  return fetch<PushButtonParam>(name, ePushButtonParam);
}

// Begins a host edit block named by name on the whole set; endEditBlock ends it without a name.
void ParamSet::beginEditBlock(const std::string& name) {
  checked(params().paramEditBegin(paramSetHandle_, name.c_str()));
}
void ParamSet::endEditBlock() { checked(params().paramEditEnd(paramSetHandle_)); }

}  // namespace OFX
