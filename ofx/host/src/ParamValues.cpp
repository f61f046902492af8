// Parameter values on the instance side: defaults, keyframes, checked writes.

#include <algorithm>
#include <cmath>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

// Resets a parameter to its default and drops every key; a type without a value keeps its num and
// str as they were.
void initialiseValue(Param& p) {
  const TypeInfo info = typeInfo(p.type);
  p.keys.clear();
  if (!info.hasValue) {
    return;
  }
  const Property* def = p.props.find(kOfxParamPropDefault);
  if (info.isText) {
    // A text parameter without a default, or with an empty default list, starts as the empty
    // string.
    p.str = (def && !def->values.empty()) ? def->values[0].s : std::string();
    return;
  }
  // The value's size comes from the type, so a default with fewer entries leaves the rest at 0 and
  // extra entries are ignored; Int defaults are converted to double.
  p.num.assign(static_cast<std::size_t>(info.dimension), 0.0);
  if (def != nullptr) {
    for (std::size_t i = 0; i < p.num.size() && i < def->values.size(); ++i) {
      p.num[i] = def->type == PropType::Int ? def->values[i].i : def->values[i].d;
    }
  }
}

// Keys are sorted by time by putKey. Before the first key or after the last, the end key holds;
// between keys at 0 and 10 holding 2 and 4, time 5 gives f = 0.5 and 3, rounded for int types.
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
    if (time < b.time) {
      if (!info.interpolates) {
        return a.num;
      }
      const double f = (time - a.time) / (b.time - a.time);
      std::vector<double> v(a.num.size());
      for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = a.num[i] + (b.num[i] - a.num[i]) * f;
        if (info.isInt) v[i] = std::round(v[i]);
      }
      return v;
    }
  }
  return p.keys.back().num;
}

// Text never interpolates: the last key at or before time wins, and a time before the first key
// takes the first key's text.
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
// A choice index must lie in [0, number of options), even when ranges are not enforced; with no
// options every index fails. values[0] exists because setNumeric checked the size first.
OfxStatus checkNumeric(const Param& p, const std::vector<double>& values) {
  if (p.type == kOfxParamTypeChoice) {
    const Property* options = p.props.find(kOfxParamPropChoiceOption);
    const int n = options ? static_cast<int>(options->values.size()) : 0;
    if (std::isnan(values[0]) || values[0] < 0 || values[0] >= n) return kOfxStatErrValue;
  }
  // A host that does not enforce ranges keeps any number, not-a-number and infinities included.
  if (p.owner != nullptr && p.owner->options != nullptr && !p.owner->options->enforceRanges) return kOfxStatOK;
  // Min and max are compared entry by entry for as many entries as both have; not-a-number fails
  // either bound, and an Int bound is read from its int field.
  for (const bool lower : {true, false}) {
    const Property* b = p.props.find(lower ? kOfxParamPropMin : kOfxParamPropMax);
    if (b == nullptr) continue;
    for (std::size_t i = 0; i < values.size() && i < b->values.size(); ++i) {
      const double limit = b->type == PropType::Int ? b->values[i].i : b->values[i].d;
      if (std::isnan(values[i]) || (lower ? values[i] < limit : values[i] > limit)) {
        return kOfxStatErrValue;
      }
    }
  }
  return kOfxStatOK;
}

// The first key at or after time is found; a key at exactly that time is overwritten, otherwise a
// new key is inserted before it, keeping keys sorted. Any key write marks the parameter animating.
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

OfxStatus setNumeric(Param& p, const std::vector<double>& values, const double* time) {
  const TypeInfo info = typeInfo(p.type);
  if (!info.hasValue || info.isText || static_cast<int>(values.size()) != info.dimension) {
    return kOfxStatErrValue;
  }
  // Boolean values become 0 or 1 and int types are rounded before the range check, so 2.6 on an
  // int with a max of 3 is stored as 3.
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

OfxStatus setText(Param& p, const std::string& value, const double* time) {
  const TypeInfo info = typeInfo(p.type);
  if (!info.isText) {
    return kOfxStatErrValue;
  }
  // A str-choice value must equal one of the choice enum entries exactly; text values get no range
  // check.
  if (p.type == kOfxParamTypeStrChoice) {
    const Property* enums = p.props.find(kOfxParamPropChoiceEnum);
    bool found = false;
    for (const Value& e : enums->values) found = found || e.s == value;
    if (!found) return kOfxStatErrValue;
  }
  // As with numbers, an animated text parameter takes an untimed set as a key at time 0.
  if (time != nullptr) {
    putKey(p, *time, nullptr, &value);
  } else if (!p.keys.empty()) {
    putKey(p, 0, nullptr, &value);
  } else {
    p.str = value;
  }
  return kOfxStatOK;
}

}  // namespace vorantel::ofxhost::detail
