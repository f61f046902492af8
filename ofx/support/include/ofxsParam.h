/*
 * Parameters have a describe side and an instance side that mirror each other class by class, both
 * tagged with ParamTypeEnum. While an effect is described, ParamSetDescriptor's define methods
 * create each descriptor through one shared template, keep it owned in a map keyed by name and
 * return a typed pointer for setting defaults, ranges and layout. On an instance, ParamSet's fetch
 * methods wrap the host handle on first request and cache the wrapper by name under a mutex, so
 * render threads can fetch alongside other actions; they reject a request of the wrong type.
 * ValueParam adds keyframe access to each value-holding type, while groups, pages and push buttons
 * keep only the common Param properties.
 */
#pragma once
// Parameter descriptors (describe side) and parameter instances (effect instance side).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ofxsCore.h"

namespace OFX {

// ParamSet tells a fetch of the wrong type apart by this tag, so eChoiceParam and eStrChoiceParam
// count as different types even though both present a list.
enum ParamTypeEnum {
  eDummyParam,
  eStringParam,
  eIntParam,
  eInt2DParam,
  eInt3DParam,
  eDoubleParam,
  eDouble2DParam,
  eDouble3DParam,
  eRGBParam,
  eRGBAParam,
  eBooleanParam,
  eChoiceParam,
  eStrChoiceParam,
  eCustomParam,
  eGroupParam,
  ePageParam,
  ePushButtonParam,
  eParametricParam,
};

// How the host shows and edits a double: the X and Y kinds, and XY for 2D parameters, mark spatial
// values, with the Absolute variants for positions and the plain ones for sizes.
enum DoubleTypeEnum {
  eDoubleTypePlain,
  eDoubleTypeAngle,
  eDoubleTypeScale,
  eDoubleTypeTime,
  eDoubleTypeAbsoluteTime,
  eDoubleTypeX,
  eDoubleTypeXAbsolute,
  eDoubleTypeY,
  eDoubleTypeYAbsolute,
  eDoubleTypeXY,
  eDoubleTypeXYAbsolute,
};

// A normalised default is a fraction of the project size that the host scales, while a canonical
// default is already in canonical coordinates.
enum CoordinateSystemEnum {
  eCoordinatesCanonical,
  eCoordinatesNormalised,
};

enum StringTypeEnum {
  eStringTypeSingleLine,
  eStringTypeMultiLine,
  eStringTypeFilePath,
  eStringTypeDirectoryPath,
  eStringTypeLabel,
  eStringTypeRichTextFormat,
};

const char* mapParamTypeEnumToString(ParamTypeEnum type);
const char* mapDoubleTypeEnumToString(DoubleTypeEnum type);

// Declared ahead because ParamDescriptor::setParent names it before its definition.
class GroupParamDescriptor;

// ---------------------------------------------------------------- descriptors

class ParamDescriptor {
public:
  ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props);
  virtual ~ParamDescriptor() = default;
  // Copying is deleted because ParamSetDescriptor owns each descriptor through a unique_ptr and
  // hands out raw pointers to it.
  ParamDescriptor(const ParamDescriptor&) = delete;
  ParamDescriptor& operator=(const ParamDescriptor&) = delete;

  const std::string& getName() const { return name_; }
  ParamTypeEnum getType() const { return type_; }
  PropertySet& getPropertySet() { return props_; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setHint(const std::string& hint);
  void setScriptName(const std::string& name);
  void setIsSecret(bool secret);
  void setEnabled(bool enabled);
  void setParent(const GroupParamDescriptor& group);
  // Value-parameter properties; hosts reject them on groups and pages.
  void setAnimates(bool animates);
  void setEvaluateOnChange(bool evaluate);
  void setIsPersistant(bool persistent);
  void setCanUndo(bool canUndo);

protected:
  // Also the key under which ParamSetDescriptor stores this descriptor.
  std::string name_;
  ParamTypeEnum type_;
  PropertySet props_;
};

class DoubleParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
  void setDefault(double v);
  // Limits the values the host accepts; setDisplayRange only sets the span a slider shows, which
  // can be narrower.
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
  void setIncrement(double v);
  void setDigits(int v);
  void setDoubleType(DoubleTypeEnum type);
  void setDefaultCoordinateSystem(CoordinateSystemEnum coordinates);
};

class Double2DParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
  void setDefault(double x, double y);
  // Both minima come first, then both maxima: setRange(0, 0, 1, 1) limits x and y each to [0, 1].
  void setRange(double xmin, double ymin, double xmax, double ymax);
  void setDisplayRange(double xmin, double ymin, double xmax, double ymax);
  void setIncrement(double v);
  void setDigits(int v);
  void setDoubleType(DoubleTypeEnum type);
  void setDefaultCoordinateSystem(CoordinateSystemEnum coordinates);
  // Asks the host to draw its own handle for this parameter (when it offers one).
  void setUseHostOverlayHandle(bool use);
  bool getHostHasNativeOverlayHandle() const;
};

class IntParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
  void setDefault(int v);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
};

class BooleanParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
  void setDefault(bool v);
};

class ChoiceParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
  // The default is an index into the options in append order: after appending a, b and c,
  // setDefault(1) selects b.
  void setDefault(int v);
  // Appends an option; a label is also offered to hosts that show option labels.
  void appendOption(const std::string& option, const std::string& label = std::string());
  int getNOptions();
  // Removes every option, so the next appended one has index 0 again.
  void resetOptions();
};

// String-valued choice (OFX 1.5): each option has an enum string (the value) and a label (shown).
class StrChoiceParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
  // Takes an enum string given to appendOption, not an index or a label.
  void setDefault(const std::string& enumValue);
  void appendOption(const std::string& enumValue, const std::string& label = std::string());
  int getNOptions();
  void resetOptions();
};

class StringParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
  void setDefault(const std::string& v);
  void setStringType(StringTypeEnum type);
  // Matters for eStringTypeFilePath: true asks for an existing file, false lets a new path be
  // named.
  void setFilePathExists(bool exists);
};

class GroupParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
  void setOpen(bool open);
};

class PageParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
  void addChild(const ParamDescriptor& param);
};

class PushButtonParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
};

// The parameter set of an effect descriptor; defining a name twice returns the first descriptor.
class ParamSetDescriptor {
public:
  ParamSetDescriptor() = default;
  // Virtual because ImageEffectDescriptor derives from this class and overrides its destructor.
  virtual ~ParamSetDescriptor();
  ParamSetDescriptor(const ParamSetDescriptor&) = delete;
  ParamSetDescriptor& operator=(const ParamSetDescriptor&) = delete;

  // Each define returns a pointer owned by this set and valid for its life, to be filled in during
  // describe.
  DoubleParamDescriptor* defineDoubleParam(const std::string& name);
  Double2DParamDescriptor* defineDouble2DParam(const std::string& name);
  IntParamDescriptor* defineIntParam(const std::string& name);
  BooleanParamDescriptor* defineBooleanParam(const std::string& name);
  ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
  StrChoiceParamDescriptor* defineStrChoiceParam(const std::string& name);
  StringParamDescriptor* defineStringParam(const std::string& name);
  GroupParamDescriptor* defineGroupParam(const std::string& name);
  PageParamDescriptor* definePageParam(const std::string& name);
  PushButtonParamDescriptor* definePushButtonParam(const std::string& name);

  // Returns the base class; check getType before casting to the typed descriptor.
  ParamDescriptor* getParamDescriptor(const std::string& name) const;

protected:
  // The define methods create parameters in this set, so a derived class sets the handle before
  // any define call.
  void setParamSetHandle(OfxParamSetHandle handle) { paramSetHandle_ = handle; }

private:
  template <class T>
  T* define(const std::string& name, ParamTypeEnum type);

  OfxParamSetHandle paramSetHandle_ = nullptr;
  // Keyed by name, which is how a repeated define finds and returns the first descriptor.
  std::map<std::string, std::unique_ptr<ParamDescriptor>> descriptors_;
};

// ---------------------------------------------------------------- instances

class Param {
public:
  Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle);
  virtual ~Param() = default;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  const std::string& getName() const { return name_; }
  ParamTypeEnum getType() const { return type_; }
  OfxParamHandle getHandle() const { return handle_; }
  // Returns the same PropertySet as getPropertySet.
  PropertySet& getProperties() { return props_; }
  PropertySet& getPropertySet() { return props_; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setHint(const std::string& hint);
  void setIsSecret(bool secret);
  void setEnabled(bool enabled);
  std::string getLabel() const;
  std::string getHint() const;
  bool getIsSecret() const;
  bool getIsEnabled() const;

protected:
  std::string name_;
  ParamTypeEnum type_;
  OfxParamHandle handle_;
  PropertySet props_;
};

// Base of every parameter that holds a value and can animate; GroupParam, PageParam and
// PushButtonParam derive from Param directly and so have no keyframe calls.
class ValueParam : public Param {
public:
  using Param::Param;
  bool getIsAnimating() const;
  // Keyframes: a host whose suite leaves the function out (null) fails them as kOfxStatErrMissingHostFeature.
  unsigned int getNumKeys() const;
  // nthKey runs from 0 to getNumKeys() - 1.
  double getKeyTime(unsigned int nthKey) const;
  void deleteKeyAtTime(double time);
  void deleteAllKeys();
};

class DoubleParam : public ValueParam {
public:
  using ValueParam::ValueParam;
  void getValue(double& v) const;
  // Reads at the host's current time; during render use getValueAtTime with the render time so
  // animated values match the frame being drawn.
  double getValue() const;
  void getValueAtTime(double t, double& v) const;
  double getValueAtTime(double t) const;
  void setValue(double v);
  // Sets the value at time t, which on an animating parameter sets a keyframe there.
  void setValueAtTime(double t, double v);
  void setDefault(double v);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
  double getDefault() const;
  void getRange(double& min, double& max) const;
};

class Double2DParam : public ValueParam {
public:
  using ValueParam::ValueParam;
  void getValue(double& x, double& y) const;
  // Gives the same values as the two-reference overload, as x and y of one OfxPointD.
  OfxPointD getValue() const;
  void getValueAtTime(double t, double& x, double& y) const;
  OfxPointD getValueAtTime(double t) const;
  void setValue(double x, double y);
  void setValueAtTime(double t, double x, double y);
  void setDefault(double x, double y);
};

class IntParam : public ValueParam {
public:
  using ValueParam::ValueParam;
  void getValue(int& v) const;
  int getValue() const;
  void getValueAtTime(double t, int& v) const;
  int getValueAtTime(double t) const;
  void setValue(int v);
  void setValueAtTime(double t, int v);
  void setDefault(int v);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
};

class BooleanParam : public ValueParam {
public:
  using ValueParam::ValueParam;
  void getValue(bool& v) const;
  bool getValue() const;
  void getValueAtTime(double t, bool& v) const;
  bool getValueAtTime(double t) const;
  void setValue(bool v);
  void setValueAtTime(double t, bool v);
  void setDefault(bool v);
};

class ChoiceParam : public ValueParam {
public:
  using ValueParam::ValueParam;
  void getValue(int& v) const;
  // The selected option as an index in append order, not its text.
  int getValue() const;
  void getValueAtTime(double t, int& v) const;
  int getValueAtTime(double t) const;
  void setValue(int v);
  void setValueAtTime(double t, int v);
  void setDefault(int v);
  int getNOptions() const;
  void getOption(int ix, std::string& option) const;
  // Text of option ix, where ix runs from 0 to getNOptions() - 1.
  std::string getOption(int ix) const;
  void appendOption(const std::string& option, const std::string& label = std::string());
  // (option, label) pairs at the end of the list; the labels' hint lines go to the host in one write,
  // so a long list costs one hint, not one for each option.
  void appendOptions(const std::vector<std::pair<std::string, std::string>>& options);
  // Replaces the text of an existing option.
  void setOption(int ix, const std::string& option);
  void resetOptions();
};

class StrChoiceParam : public ValueParam {
public:
  using ValueParam::ValueParam;
  void getValue(std::string& v) const;
  // Returns the selected option's enum string, not its label.
  std::string getValue() const;
  void getValueAtTime(double t, std::string& v) const;
  void setValue(const std::string& v);
  void setDefault(const std::string& v);
  int getNOptions() const;
  // The enum string and the label of option ix.
  void getOption(int ix, std::string& enumValue, std::string& label) const;
  void appendOption(const std::string& enumValue, const std::string& label = std::string());
  void resetOptions();
};

class StringParam : public ValueParam {
public:
  using ValueParam::ValueParam;
  void getValue(std::string& v) const;
  std::string getValue() const;
  void getValueAtTime(double t, std::string& v) const;
  void setValue(const std::string& v);
  void setValueAtTime(double t, const std::string& v);
  void setDefault(const std::string& v);
};

class GroupParam : public Param {
public:
  using Param::Param;
  bool getIsOpen() const;
};

class PageParam : public Param {
public:
  using Param::Param;
};

class PushButtonParam : public Param {
public:
  using Param::Param;
};

// The parameter set of an effect instance. Fetching caches the wrapper: the same name gives the same
// object. A missing name throws Exception::Suite(kOfxStatErrUnknown), a different type Exception::TypeRequest.
class ParamSet {
public:
  ParamSet() = default;
  virtual ~ParamSet();
  ParamSet(const ParamSet&) = delete;
  ParamSet& operator=(const ParamSet&) = delete;

  // Lets a caller test a name first, since fetching a missing name throws.
  bool paramExists(const std::string& name) const;
  ParamTypeEnum getParamType(const std::string& name) const;

  // The returned wrapper is owned by this set; as it is cached, later fetches of the name give the
  // same pointer.
  DoubleParam* fetchDoubleParam(const std::string& name);
  Double2DParam* fetchDouble2DParam(const std::string& name);
  IntParam* fetchIntParam(const std::string& name);
  BooleanParam* fetchBooleanParam(const std::string& name);
  ChoiceParam* fetchChoiceParam(const std::string& name);
  StrChoiceParam* fetchStrChoiceParam(const std::string& name);
  StringParam* fetchStringParam(const std::string& name);
  GroupParam* fetchGroupParam(const std::string& name);
  PageParam* fetchPageParam(const std::string& name);
  PushButtonParam* fetchPushButtonParam(const std::string& name);

  // Groups parameter changes into one undoable edit on hosts that support it.
  void beginEditBlock(const std::string& name);
  // Closes the block opened by beginEditBlock, so the calls pair up.
  void endEditBlock();

protected:
  void setParamSetHandle(OfxParamSetHandle handle) { paramSetHandle_ = handle; }
  OfxParamSetHandle getParamSetHandle() const { return paramSetHandle_; }

private:
  // Shared by the typed fetch methods: type is the tag the request expects.
  template <class T>
  T* fetch(const std::string& name, ParamTypeEnum type);

  OfxParamSetHandle paramSetHandle_ = nullptr;
  // mutable so const members can lock it as well.
  mutable std::mutex paramsMutex_;  // render threads may fetch while another action does
  // Owns every wrapper fetched so far, keyed by name; this map is the cache the fetch methods
  // reuse.
  std::map<std::string, std::unique_ptr<Param>> params_;
};

}  // namespace OFX
