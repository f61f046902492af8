// The host's property sets and the property suite.

#include <unordered_set>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

// One recursive mutex guards every suite. It is recursive so a function that holds it can call
// another that locks again, as getOne does through intern.
std::recursive_mutex& hostMutex() {
  static std::recursive_mutex m;
  return m;
}

// Equal texts share one pool entry. The pool never shrinks, so memory grows with each distinct
// string handed out.
const char* intern(const std::string& text) {
  // Node-based: an element never moves, so handed-out pointers stay valid while other threads
  // rewrite the property they came from.
  static std::unordered_set<std::string> pool;
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  return pool.insert(text).first->c_str();
}

// Handles are raw pointers to PropertySet; a null handle or one whose magic differs from
// kPropMagic yields nullptr.
PropertySet* PropertySet::from(OfxPropertySetHandle h) {
  auto* p = reinterpret_cast<PropertySet*>(h);
  return (p != nullptr && p->magic == kPropMagic) ? p : nullptr;
}

namespace {
// A dimension of 0 fixes it at the number of values given, a negative one makes it variable (-1),
// and a positive one fixes it and pads or truncates the values to that count. For example,
// addDouble(name, {1}, 3) stores 1 followed by two default Values. The values are also saved as
// defaults for propReset, and any existing property of that name is replaced outright.
template <class T, class F>
void add(PropertySet& set, const std::string& name, PropType type, const std::vector<T>& values, int dimension,
         F assign) {
  Property p;
  p.type = type;
  p.fixedDimension = dimension == 0 ? static_cast<int>(values.size()) : (dimension < 0 ? -1 : dimension);
  for (const T& v : values) {
    Value value;
    assign(value, v);
    p.values.push_back(value);
  }
  if (p.fixedDimension > 0) {
    p.values.resize(static_cast<std::size_t>(p.fixedDimension));
  }
  p.defaults = p.values;
  set.props[name] = std::move(p);
}

// Host-side write path: creates a variable-dimension property when the name is absent, and grows
// the values to index + 1. An existing property keeps its type and fixedDimension, and suiteWrites
// is not touched.
Value* slot(PropertySet& set, const std::string& name, PropType type, int index) {
  auto it = set.props.find(name);
  if (it == set.props.end()) {
    Property p;
    p.type = type;
    p.fixedDimension = -1;
    it = set.props.emplace(name, std::move(p)).first;
  }
  auto& values = it->second.values;
  if (index >= static_cast<int>(values.size())) {
    values.resize(static_cast<std::size_t>(index) + 1);
  }
  return &values[static_cast<std::size_t>(index)];
}
}  // namespace

void PropertySet::addInt(const std::string& name, std::vector<int> values, int dimension) {
  add(*this, name, PropType::Int, values, dimension, [](Value& v, int x) { v.i = x; });
}
void PropertySet::addDouble(const std::string& name, std::vector<double> values, int dimension) {
  add(*this, name, PropType::Double, values, dimension, [](Value& v, double x) { v.d = x; });
}
void PropertySet::addString(const std::string& name, std::vector<std::string> values, int dimension) {
  add(*this, name, PropType::String, values, dimension, [](Value& v, const std::string& x) { v.s = x; });
}
// Pointers are always added with a fixed dimension of 1.
void PropertySet::addPointer(const std::string& name, void* value) {
  add(*this, name, PropType::Pointer, std::vector<void*>{value}, 1, [](Value& v, void* x) { v.p = x; });
}
void PropertySet::setInt(const std::string& name, int index, int value) {
  slot(*this, name, PropType::Int, index)->i = value;
}
void PropertySet::setDouble(const std::string& name, int index, double value) {
  slot(*this, name, PropType::Double, index)->d = value;
}
void PropertySet::setString(const std::string& name, int index, const std::string& value) {
  slot(*this, name, PropType::String, index)->s = value;
}
void PropertySet::setPointer(const std::string& name, int index, void* value) {
  slot(*this, name, PropType::Pointer, index)->p = value;
}
const Property* PropertySet::find(const std::string& name) const {
  auto it = props.find(name);
  return it == props.end() ? nullptr : &it->second;
}

namespace {

// Finds a property for the suite: bad handle, unknown name and wrong type give their statuses.
OfxStatus lookup(OfxPropertySetHandle h, const char* name, PropType type, Property** out) {
  PropertySet* set = PropertySet::from(h);
  if (set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  // A null name reports kOfxStatErrUnknown, the same as a name that is not in the set.
  if (name == nullptr) {
    return kOfxStatErrUnknown;
  }
  auto it = set->props.find(name);
  if (it == set->props.end()) {
    return kOfxStatErrUnknown;
  }
  if (it->second.type != type) {
    return kOfxStatErrValue;
  }
  *out = &it->second;
  return kOfxStatOK;
}

// In a fixed property, indices 0 to fixedDimension − 1 are allowed. In a variable one, any index
// up to the current size is allowed, and index == size appends a value. For example, with two
// values, index 2 appends and index 3 gives kOfxStatErrBadIndex. Each success increments
// suiteWrites, which the setters in the host path never do.
template <class Assign>
OfxStatus setOne(OfxPropertySetHandle h, const char* name, PropType type, int index, Assign assign) {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  Property* p = nullptr;
  if (OfxStatus st = lookup(h, name, type, &p); st != kOfxStatOK) {
    return st;
  }
  const int size = static_cast<int>(p->values.size());
  if (index < 0 || (p->fixedDimension >= 0 && index >= p->fixedDimension) ||
      (p->fixedDimension < 0 && index > size)) {
    return kOfxStatErrBadIndex;
  }
  if (index == size) {
    p->values.emplace_back();
  }
  assign(p->values[static_cast<std::size_t>(index)]);
  ++p->suiteWrites;
  return kOfxStatOK;
}

// A null output is checked before the handle, so it reports kOfxStatErrValue even when the handle
// is bad.
template <class Read>
OfxStatus getOne(OfxPropertySetHandle h, const char* name, PropType type, int index, bool valueMissing, Read read) {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  if (valueMissing) {
    return kOfxStatErrValue;
  }
  Property* p = nullptr;
  if (OfxStatus st = lookup(h, name, type, &p); st != kOfxStatOK) {
    return st;
  }
  if (index < 0 || index >= static_cast<int>(p->values.size())) {
    return kOfxStatErrBadIndex;
  }
  read(p->values[static_cast<std::size_t>(index)]);
  return kOfxStatOK;
}

// A fixed property accepts up to fixedDimension values and overwrites only the first count,
// leaving the rest as they were; with fixed dimension 3 and count 2, value 2 is unchanged. A
// variable property is resized to exactly count, so a count of 0 empties it.
template <class Assign>
OfxStatus setN(OfxPropertySetHandle h, const char* name, PropType type, int count, bool valueMissing, Assign assign) {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  if (valueMissing || count < 0) {
    return kOfxStatErrValue;
  }
  Property* p = nullptr;
  if (OfxStatus st = lookup(h, name, type, &p); st != kOfxStatOK) {
    return st;
  }
  if (p->fixedDimension >= 0 && count > p->fixedDimension) {
    return kOfxStatErrBadIndex;
  }
  if (p->fixedDimension < 0) {
    p->values.resize(static_cast<std::size_t>(count));
  }
  for (int i = 0; i < count; ++i) {
    assign(p->values[static_cast<std::size_t>(i)], i);
  }
  ++p->suiteWrites;
  return kOfxStatOK;
}

// Reading fewer values than are stored is allowed; asking for more gives kOfxStatErrBadIndex and
// writes nothing.
template <class Read>
OfxStatus getN(OfxPropertySetHandle h, const char* name, PropType type, int count, bool valueMissing, Read read) {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  if (valueMissing || count < 0) {
    return kOfxStatErrValue;
  }
  Property* p = nullptr;
  if (OfxStatus st = lookup(h, name, type, &p); st != kOfxStatOK) {
    return st;
  }
  if (count > static_cast<int>(p->values.size())) {
    return kOfxStatErrBadIndex;
  }
  for (int i = 0; i < count; ++i) {
    read(p->values[static_cast<std::size_t>(i)], i);
  }
  return kOfxStatOK;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
  return setOne(h, n, PropType::Pointer, i, [&](Value& x) { x.p = v; });
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
  // A null string is rejected before the lock or the lookup.
  if (v == nullptr) {
    return kOfxStatErrValue;
  }
  return setOne(h, n, PropType::String, i, [&](Value& x) { x.s = v; });
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
  return setOne(h, n, PropType::Double, i, [&](Value& x) { x.d = v; });
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
  return setOne(h, n, PropType::Int, i, [&](Value& x) { x.i = v; });
}
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v) {
  return setN(h, n, PropType::Pointer, c, v == nullptr, [&](Value& x, int i) { x.p = v[i]; });
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
  // Every entry is checked before any write, so one null string leaves the whole property
  // unchanged.
  if (v != nullptr) {
    for (int i = 0; i < c; ++i) {
      if (v[i] == nullptr) {
        return kOfxStatErrValue;
      }
    }
  }
  return setN(h, n, PropType::String, c, v == nullptr, [&](Value& x, int i) { x.s = v[i]; });
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v) {
  return setN(h, n, PropType::Double, c, v == nullptr, [&](Value& x, int i) { x.d = v[i]; });
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v) {
  return setN(h, n, PropType::Int, c, v == nullptr, [&](Value& x, int i) { x.i = v[i]; });
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
  return getOne(h, n, PropType::Pointer, i, v == nullptr, [&](Value& x) { *v = x.p; });
}
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
  // The text stays owned by the host and valid for the life of the process.
  return getOne(h, n, PropType::String, i, v == nullptr, [&](Value& x) { *v = const_cast<char*>(intern(x.s)); });
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
  return getOne(h, n, PropType::Double, i, v == nullptr, [&](Value& x) { *v = x.d; });
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
  return getOne(h, n, PropType::Int, i, v == nullptr, [&](Value& x) { *v = x.i; });
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v) {
  return getN(h, n, PropType::Pointer, c, v == nullptr, [&](Value& x, int i) { v[i] = x.p; });
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v) {
  return getN(h, n, PropType::String, c, v == nullptr,
              [&](Value& x, int i) { v[i] = const_cast<char*>(intern(x.s)); });
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v) {
  return getN(h, n, PropType::Double, c, v == nullptr, [&](Value& x, int i) { v[i] = x.d; });
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v) {
  return getN(h, n, PropType::Int, c, v == nullptr, [&](Value& x, int i) { v[i] = x.i; });
}
// Restores the values recorded by add; suiteWrites is not changed. A null name reports
// kOfxStatErrUnknown.
OfxStatus propReset(OfxPropertySetHandle h, const char* name) {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  PropertySet* set = PropertySet::from(h);
  if (set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  auto it = name ? set->props.find(name) : set->props.end();
  if (it == set->props.end()) {
    return kOfxStatErrUnknown;
  }
  it->second.values = it->second.defaults;
  return kOfxStatOK;
}
// Reports the current value count, not fixedDimension.
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* name, int* count) {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  PropertySet* set = PropertySet::from(h);
  if (set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (count == nullptr) {
    return kOfxStatErrValue;
  }
  auto it = name ? set->props.find(name) : set->props.end();
  if (it == set->props.end()) {
    return kOfxStatErrUnknown;
  }
  *count = static_cast<int>(it->second.values.size());
  return kOfxStatOK;
}

// Positional initialisation: the order must match the fields of OfxPropertySuiteV1.
const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer,  propSetString,  propSetDouble,  propSetInt,  propSetPointerN,  propSetStringN,
    propSetDoubleN,  propSetIntN,    propGetPointer, propGetString, propGetDouble,  propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN, propReset,       propGetDimension,
};

}  // namespace

const OfxPropertySuiteV1* propertySuite() { return &kPropertySuite; }

}  // namespace vorantel::ofxhost::detail

namespace vorantel::ofxhost {

using detail::hostMutex;
using detail::Property;

namespace {
// Returns nullptr for a null set, an unknown name or an out-of-range index. The getters below turn
// that into an empty string, 0 or nullptr, so an absent value cannot be told apart from a zero
// one.
const detail::Value* valueAt(const detail::PropertySet* set, const std::string& name, int index) {
  if (set == nullptr) {
    return nullptr;
  }
  const Property* p = set->find(name);
  if (p == nullptr || index < 0 || index >= static_cast<int>(p->values.size())) {
    return nullptr;
  }
  return &p->values[static_cast<std::size_t>(index)];
}
}  // namespace

bool PropertyView::has(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  return set_ != nullptr && set_->find(name) != nullptr;
}
// Counts only the successful writes made through the property suite setters; it is 0 for an absent
// property.
int PropertyView::suiteWrites(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  const Property* p = set_ ? set_->find(name) : nullptr;
  return p ? p->suiteWrites : 0;
}
int PropertyView::dimension(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  const Property* p = set_ ? set_->find(name) : nullptr;
  return p ? static_cast<int>(p->values.size()) : 0;
}
std::string PropertyView::getString(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  const auto* v = valueAt(set_, name, index);
  return v ? v->s : std::string();
}
int PropertyView::getInt(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  const auto* v = valueAt(set_, name, index);
  return v ? v->i : 0;
}
double PropertyView::getDouble(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  const auto* v = valueAt(set_, name, index);
  return v ? v->d : 0.0;
}
void* PropertyView::getPointer(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> lock(hostMutex());
  const auto* v = valueAt(set_, name, index);
  return v ? v->p : nullptr;
}
// Reads the count once and then each element by index; an index that no longer exists yields
// getString's empty default.
std::vector<std::string> PropertyView::getStrings(const std::string& name) const {
  std::vector<std::string> out;
  for (int i = 0, n = dimension(name); i < n; ++i) out.push_back(getString(name, i));
  return out;
}
std::vector<int> PropertyView::getInts(const std::string& name) const {
  std::vector<int> out;
  for (int i = 0, n = dimension(name); i < n; ++i) out.push_back(getInt(name, i));
  return out;
}
std::vector<double> PropertyView::getDoubles(const std::string& name) const {
  std::vector<double> out;
  for (int i = 0, n = dimension(name); i < n; ++i) out.push_back(getDouble(name, i));
  return out;
}

}  // namespace vorantel::ofxhost
