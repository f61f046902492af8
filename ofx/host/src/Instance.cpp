// Instances: parameter edits and reads, clip properties, messages.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

#include "Internal.h"

namespace vorantel::ofxhost {

using namespace detail;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

Instance::Instance(InstanceImpl* impl) : impl_(impl) {}

// The order is fixed: the overlay instance is destroyed first (if one was created), then
// dropPending runs on both sides of the effect's destroy action, and only then is the record
// freed.
Instance::~Instance() {
  if (impl_->overlayCreated) {
    callEntryPoint(impl_->overlayEntry, impl_->overlay->handle(), kOfxActionDestroyInstance, nullptr, nullptr);
  }
  dropPending(impl_);
  callInstance(impl_, kOfxActionDestroyInstance, nullptr, nullptr);
  dropPending(impl_);
  delete impl_;
}

Plugin& Instance::plugin() { return *impl_->plugin->facade; }
PropertyView Instance::properties() const { return PropertyView(&impl_->node->props); }

// A missing clip gives kOfxStatErrUnknown; the view refers to the clip's own property set.
Result<PropertyView> Instance::clipProperties(const std::string& clip) const {
  Clip* c = impl_->node->findClip(clip);
  if (c == nullptr) return fail("no clip '" + clip + "'", kOfxStatErrUnknown);
  return PropertyView(&c->props);
}

Result<PropertyView> Instance::paramProperties(const std::string& name) const {
  Param* p = impl_->node->params.find(name);
  if (p == nullptr) return fail("no parameter '" + name + "'", kOfxStatErrUnknown);
  return PropertyView(&p->props);
}

// Names in the parameter set's order, copied under the host mutex.
std::vector<std::string> Instance::paramNames() const {
  Lock lock(hostMutex());
  std::vector<std::string> out;
  for (const auto& p : impl_->node->params.params) out.push_back(p->name);
  return out;
}

Result<std::string> Instance::paramType(const std::string& name) const {
  Param* p = impl_->node->params.find(name);
  if (p == nullptr) return fail("no parameter '" + name + "'", kOfxStatErrUnknown);
  return p->type;
}

namespace {
// The change runs under the host mutex, and the lock is released before the plug-in is notified,
// so its change handler runs without the mutex held. A refused change never reaches the plug-in.
template <class F>
Result<void> userEdit(InstanceImpl* inst, const std::string& name, F change) {
  {
    Lock lock(hostMutex());
    Param* p = inst->node->params.find(name);
    if (p == nullptr) return fail("unknown parameter '" + name + "'", kOfxStatErrUnknown);
    const OfxStatus st = change(*p);
    if (st != kOfxStatOK) {
      return fail("cannot set parameter '" + name + "' (" + p->type + "): " + statusName(st), st);
    }
  }
  // Every edit through here is reported as kOfxChangeUserEdited at time 0.
  const OfxStatus st = sendParamChanged(inst, name, kOfxChangeUserEdited, 0);
  if (st != kOfxStatOK) {
    return fail("the plug-in failed on the change of '" + name + "': " + statusName(st), st);
  }
  return {};
}
}  // namespace

Result<void> Instance::setDouble(const std::string& name, double value) {
  // Passes no time to setNumeric, whereas setKey passes its time.
  return userEdit(impl_, name, [&](Param& p) { return setNumeric(p, {value}, nullptr); });
}
Result<void> Instance::setInt(const std::string& name, int value) {
  return userEdit(impl_, name, [&](Param& p) { return setNumeric(p, {static_cast<double>(value)}, nullptr); });
}
// Booleans and choices check the type here; the other setters leave type checks to setNumeric and
// setText.
Result<void> Instance::setBool(const std::string& name, bool value) {
  return userEdit(impl_, name, [&](Param& p) {
    return p.type == kOfxParamTypeBoolean ? setNumeric(p, {value ? 1.0 : 0.0}, nullptr) : kOfxStatErrValue;
  });
}
Result<void> Instance::setString(const std::string& name, const std::string& value) {
  return userEdit(impl_, name, [&](Param& p) { return setText(p, value, nullptr); });
}
Result<void> Instance::setChoice(const std::string& name, int index) {
  return userEdit(impl_, name, [&](Param& p) {
    return p.type == kOfxParamTypeChoice ? setNumeric(p, {static_cast<double>(index)}, nullptr) : kOfxStatErrValue;
  });
}
Result<void> Instance::setDouble2D(const std::string& name, double x, double y) {
  return userEdit(impl_, name, [&](Param& p) { return setNumeric(p, {x, y}, nullptr); });
}
// A double parameter takes the value as is. For other types the value must be whole and goes
// through the int overload: 3.0 on an integer parameter sets 3, while 3.5 is refused.
Result<void> Instance::setParam(const std::string& name, double value) {
  auto type = paramType(name);
  if (!type) return std::unexpected(type.error());
  if (*type == kOfxParamTypeDouble) return setDouble(name, value);
  if (value != std::floor(value)) {
    return fail("parameter '" + name + "' of type " + *type + " takes no fraction", kOfxStatErrValue);
  }
  return setParam(name, static_cast<int>(value));
}
// Dispatches on the parameter's type: an int on a double parameter is widened, and a boolean
// accepts only 0 or 1. Any other type fails.
Result<void> Instance::setParam(const std::string& name, int value) {
  auto type = paramType(name);
  if (!type) return std::unexpected(type.error());
  if (*type == kOfxParamTypeDouble) return setDouble(name, value);
  if (*type == kOfxParamTypeInteger) return setInt(name, value);
  if (*type == kOfxParamTypeChoice) return setChoice(name, value);
  if (*type == kOfxParamTypeBoolean && (value == 0 || value == 1)) return setBool(name, value != 0);
  return fail("parameter '" + name + "' of type " + *type + " takes no number " + std::to_string(value),
              kOfxStatErrValue);
}
Result<void> Instance::setParam(const std::string& name, bool value) {
  auto type = paramType(name);
  if (!type) return std::unexpected(type.error());
  if (*type != kOfxParamTypeBoolean) {
    return fail("parameter '" + name + "' of type " + *type + " is no boolean", kOfxStatErrValue);
  }
  return setBool(name, value);
}
// String and string-choice parameters take the text as is; any other type is parsed by
// setFromText.
Result<void> Instance::setParam(const std::string& name, const std::string& value) {
  auto type = paramType(name);
  if (!type) return std::unexpected(type.error());
  if (*type == kOfxParamTypeString || *type == kOfxParamTypeStrChoice) return setString(name, value);
  return setFromText(name, value);
}

// A push button carries no value, so the change always succeeds and the edit only sends the change
// notice to the plug-in.
Result<void> Instance::pressButton(const std::string& name) {
  return userEdit(impl_, name, [&](Param& p) {
    return p.type == kOfxParamTypePushButton ? kOfxStatOK : kOfxStatErrValue;
  });
}
Result<void> Instance::setKey(const std::string& name, double time, double value) {
  return userEdit(impl_, name, [&](Param& p) { return setNumeric(p, {value}, &time); });
}

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A number; infinities and not-a-number ("inf", "nan") only where the host keeps any number.
bool parseDouble(const std::string& text, double& out, bool finiteOnly = true) {
  // from_chars must consume the whole text, so '1.5x', ' 1' and '+1' all fail. With finiteOnly
  // set, 'inf' and 'nan' parse but are refused.
  const char* b = text.data();
  const char* e = b + text.size();
  auto [ptr, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && ptr == e && (!finiteOnly || std::isfinite(out));
}
}  // namespace

// The type, choice lists and ranges are copied under the lock. The lock is released before any
// setter runs, since each setter notifies the plug-in.
Result<void> Instance::setFromText(const std::string& name, const std::string& text) {
  std::string type;
  std::vector<std::string> options, enums;
  std::vector<double> min, max;
  {
    Lock lock(hostMutex());
    Param* p = impl_->node->params.find(name);
    if (p == nullptr) return fail("unknown parameter '" + name + "'", kOfxStatErrUnknown);
    type = p->type;
    PropertyView v(&p->props);
    options = v.getStrings(kOfxParamPropChoiceOption);
    enums = v.getStrings(kOfxParamPropChoiceEnum);
    const ParamInfo info = paramInfo(*p);
    min = info.min;
    max = info.max;
  }
  auto bad = [&](const std::string& why) {
    return fail("invalid value '" + text + "' for parameter '" + name + "': " + why, kOfxStatErrValue);
  };
  // Ranges apply when the node has no options or its options ask for them. Without them,
  // out-of-range values and, for doubles, infinities and not-a-number are accepted.
  const bool enforceRanges = impl_->node->options == nullptr || impl_->node->options->enforceRanges;
  auto inRange = [&](double value, std::size_t i) {
    // A dimension without a min or max entry is unlimited. With range 0..1, 1.5 is refused as
    // 'outside the range 0..1'.
    return !enforceRanges || i >= min.size() || i >= max.size() || (value >= min[i] && value <= max[i]);
  };
  auto rangeText = [&](std::size_t i) {
    std::ostringstream s;
    s << "outside the range " << min[i] << ".." << max[i];
    return s.str();
  };
  double d = 0;
  if (type == kOfxParamTypeDouble) {
    if (!parseDouble(text, d, enforceRanges)) return bad("expected a number");
    if (!inRange(d, 0)) return bad(rangeText(0));
    auto r = setDouble(name, d);
    // On a setter failure its message is kept, but the status becomes kOfxStatErrValue.
    return r ? r : bad(r.error().message);
  }
  if (type == kOfxParamTypeInteger) {
    // Integers are parsed as doubles and must be finite and whole: '3' and '3.0' pass, '3.5' does
    // not.
    if (!parseDouble(text, d) || d != std::floor(d)) return bad("expected an integer");
    if (!inRange(d, 0)) return bad(rangeText(0));
    auto r = setInt(name, static_cast<int>(d));
    return r ? r : bad(r.error().message);
  }
  if (type == kOfxParamTypeBoolean) {
    const std::string t = lower(text);
    // Case is ignored, so 'TRUE', 'On' and 'yes' all mean true; no range applies.
    if (t == "true" || t == "on" || t == "yes" || t == "1") return setBool(name, true);
    if (t == "false" || t == "off" || t == "no" || t == "0") return setBool(name, false);
    return bad("expected true or false");
  }
  if (type == kOfxParamTypeChoice) {
    // Labels are tried before indices, and an index must be below the option count. With options
    // 'Low','High', both 'High' and '1' pick index 1.
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (options[i] == text) return setChoice(name, static_cast<int>(i));
    }
    if (parseDouble(text, d) && d == std::floor(d) && d >= 0 && d < static_cast<double>(options.size())) {
      return setChoice(name, static_cast<int>(d));
    }
    return bad("expected an option index or label");
  }
  if (type == kOfxParamTypeStrChoice) {
    // Matches either the enum or the label at the same index, and always stores the enum. With
    // enums 'a','b' and labels 'Alpha','Beta', 'Beta' stores 'b'.
    for (std::size_t i = 0; i < enums.size(); ++i) {
      if (enums[i] == text || (i < options.size() && options[i] == text)) return setString(name, enums[i]);
    }
    std::string list;
    for (const auto& e : enums) {
      if (!list.empty()) list.append(", ");
      list.append(e);
    }
    return bad("expected one of " + list);
  }
  if (type == kOfxParamTypeString) {
    return setString(name, text);
  }
  if (type == kOfxParamTypeDouble2D) {
    // Splits at the first comma: '1,2' gives x 1 and y 2, while '1,2,3' fails because '2,3' is not
    // one number.
    const auto comma = text.find(',');
    double x = 0, y = 0;
    if (comma == std::string::npos || !parseDouble(text.substr(0, comma), x, enforceRanges) ||
        !parseDouble(text.substr(comma + 1), y, enforceRanges)) {
      return bad("expected x,y");
    }
    if (!inRange(x, 0)) return bad(rangeText(0));
    if (!inRange(y, 1)) return bad(rangeText(1));
    auto r = setDouble2D(name, x, y);
    return r ? r : bad(r.error().message);
  }
  return fail("parameter '" + name + "' of type " + type + " cannot be set from text", kOfxStatErrUnsupported);
}

namespace {
// Shared by the numeric getters: the parameter must hold a non-text value of exactly the asked
// dimension, so getDouble on a 2D parameter is refused.
Result<std::vector<double>> numericValue(InstanceImpl* inst, const std::string& name, double time, int dimension) {
  Lock lock(hostMutex());
  Param* p = inst->node->params.find(name);
  if (p == nullptr) return fail("unknown parameter '" + name + "'", kOfxStatErrUnknown);
  const TypeInfo t = typeInfo(p->type);
  if (!t.hasValue || t.isText || t.dimension != dimension) {
    return fail("parameter '" + name + "' is a " + p->type, kOfxStatErrValue);
  }
  return numericAt(*p, time);
}
}  // namespace

Result<double> Instance::getDouble(const std::string& name, double time) const {
  auto v = numericValue(impl_, name, time, 1);
  if (!v) return std::unexpected(v.error());
  return (*v)[0];
}
Result<int> Instance::getInt(const std::string& name, double time) const {
  auto v = numericValue(impl_, name, time, 1);
  if (!v) return std::unexpected(v.error());
  // Rounds to nearest with halves away from zero, so a stored 2.5 reads as 3.
  return static_cast<int>(std::lround((*v)[0]));
}
Result<bool> Instance::getBool(const std::string& name, double time) const {
  auto v = numericValue(impl_, name, time, 1);
  if (!v) return std::unexpected(v.error());
  return (*v)[0] != 0;
}
Result<std::string> Instance::getString(const std::string& name, double time) const {
  Lock lock(hostMutex());
  Param* p = impl_->node->params.find(name);
  if (p == nullptr) return fail("unknown parameter '" + name + "'", kOfxStatErrUnknown);
  if (!typeInfo(p->type).isText) return fail("parameter '" + name + "' is a " + p->type, kOfxStatErrValue);
  return textAt(*p, time);
}
Result<std::pair<double, double>> Instance::getDouble2D(const std::string& name, double time) const {
  auto v = numericValue(impl_, name, time, 2);
  if (!v) return std::unexpected(v.error());
  return std::pair<double, double>{(*v)[0], (*v)[1]};
}
// Counts the parameter's keys, whatever their times; zero when no key was set.
Result<unsigned int> Instance::keyCount(const std::string& name) const {
  Lock lock(hostMutex());
  Param* p = impl_->node->params.find(name);
  if (p == nullptr) return fail("unknown parameter '" + name + "'", kOfxStatErrUnknown);
  return static_cast<unsigned int>(p->keys.size());
}

// Sets element 0 of the clip property directly; unlike the parameter setters, this sends no change
// action to the plug-in.
Result<void> Instance::setClipIntProperty(const std::string& clip, const std::string& property, int value) {
  Lock lock(hostMutex());
  Clip* c = impl_->node->findClip(clip);
  if (c == nullptr) return fail("no clip '" + clip + "'", kOfxStatErrUnknown);
  c->props.setInt(property, 0, value);
  return {};
}

Result<void> Instance::setParamIntProperty(const std::string& name, const std::string& property, int value) {
  Lock lock(hostMutex());
  Param* p = impl_->node->params.find(name);
  if (p == nullptr) return fail("unknown parameter '" + name + "'", kOfxStatErrUnknown);
  p->props.setInt(property, 0, value);
  return {};
}

// Size and extent both get width and height; clipGetRegionOfDefinition reads the size back from
// these properties.
void Instance::setProjectSize(double width, double height) {
  Lock lock(hostMutex());
  PropertySet& props = impl_->node->props;
  props.setDouble(kOfxImageEffectPropProjectSize, 0, width);
  props.setDouble(kOfxImageEffectPropProjectSize, 1, height);
  props.setDouble(kOfxImageEffectPropProjectExtent, 0, width);
  props.setDouble(kOfxImageEffectPropProjectExtent, 1, height);
  impl_->projectSizeSet = true;
}

// Saves only parameters that hold a value and whose persistent flag is non-zero, each with its
// current values and its keys in stored order.
SavedValues Instance::saveValues() const {
  Lock lock(hostMutex());
  SavedValues saved;
  for (const auto& p : impl_->node->params.params) {
    if (!typeInfo(p->type).hasValue || PropertyView(&p->props).getInt(kOfxParamPropPersistant) == 0) continue;
    SavedValues::Value value{p->type, p->num, p->str, {}};
    for (const Key& key : p->keys) value.keys.emplace_back(key.time, key.num);
    saved.params.emplace_back(p->name, std::move(value));
  }
  return saved;
}

OfxImageEffectHandle Instance::handle() const { return impl_->node->handle(); }

// Returns a copy made under the lock, so messages added later do not change the caller's list.
std::vector<Message> Instance::messages() const {
  Lock lock(hostMutex());
  return impl_->messages;
}
void Instance::clearMessages() {
  Lock lock(hostMutex());
  impl_->messages.clear();
}

}  // namespace vorantel::ofxhost
