// The parameter suite: definitions, values, keyframes.

#include <algorithm>
#include <cstdarg>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Checks run in a fixed order: bad handle, null type or name, an instance owner, an unknown type,
// a string choice on an older host, then a duplicate name. A duplicate of an unsupported type
// therefore reports kOfxStatErrUnsupported rather than kOfxStatErrExists. A set with no owner has
// no options and skips every options-based step.
OfxStatus paramDefine(OfxParamSetHandle h, const char* type, const char* name, OfxPropertySetHandle* props) {
  Lock lock(hostMutex());
  ParamSet* set = ParamSet::from(h);
  if (set == nullptr) return kOfxStatErrBadHandle;
  if (type == nullptr || name == nullptr) return kOfxStatErrValue;
  // Parameters may only be defined on a set whose owner is not an instance node; an ownerless set
  // passes this check.
  if (set->owner != nullptr && set->owner->kind == NodeKind::Instance) return kOfxStatErrUnsupported;
  if (!typeInfo(type).known) return kOfxStatErrUnsupported;
  const HostOptions* options = set->owner != nullptr ? set->owner->options : nullptr;
  // String-valued choices came with OFX 1.5.
  if (options != nullptr && options->olderHost && std::string(type) == kOfxParamTypeStrChoice) {
    return kOfxStatErrUnsupported;
  }
  // The name lookup runs before anything is allocated, so a duplicate leaves the set unchanged.
  if (set->find(name) != nullptr) return kOfxStatErrExists;
  auto p = std::make_unique<Param>();
  p->name = name;
  p->type = type;
  p->owner = set->owner;
  // Type defaults are written first so that the overlay flag below is added on top of them, and
  // dropNewerProperties runs last so it sees the complete set, flag included.
  defineParamProperties(p->props, type, name);
  // Only Double2D parameters get the host overlay handle flag, and only when the owner's options
  // turn it on.
  if (options != nullptr && options->hostOverlayHandle && p->type == kOfxParamTypeDouble2D) {
    p->props.setInt(kOfxParamPropHasHostOverlayHandle, 0, 1);
  }
  if (options != nullptr) dropNewerProperties(p->props, *options);
  // The handle is taken before the move; the Param lives behind a unique_ptr, so it and its props
  // keep their address after push_back.
  if (props != nullptr) *props = p->props.handle();
  set->params.push_back(std::move(p));
  return kOfxStatOK;
}

// Both outputs are optional: a null param or props pointer is skipped and the call still succeeds.
// An unknown name gives kOfxStatErrUnknown.
OfxStatus paramGetHandle(OfxParamSetHandle h, const char* name, OfxParamHandle* param, OfxPropertySetHandle* props) {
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
  // A null output is rejected only after the handle check, so a bad handle wins over a missing
  // pointer.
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

// Only parameters owned by an instance node carry values. A descriptor's parameter, or one with no
// owner, yields nullptr, which every value and key function below reports as kOfxStatErrBadHandle.
Param* valueParam(OfxParamHandle h) {
  Param* p = Param::from(h);
  if (p == nullptr || p->owner == nullptr || p->owner->kind != NodeKind::Instance) return nullptr;
  return p;
}

// A host without keyframes (HostOptions::keyframes off) has no key to count, find or delete.
bool keepsKeys(const Param& p) { return p.owner->options == nullptr || p.owner->options->keyframes; }

// Reads the variadic output pointers in order: one const char** for text types, otherwise
// info.dimension pointers, each int* or double*. Without a time, an unkeyed parameter returns its
// stored p->num or p->str, and a keyed one returns the value numericAt or textAt gives for time 0.
// For example, an unkeyed Double2D holding {0.5, 2} writes 0.5 and then 2.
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
      // A null pointer stops the loop with kOfxStatErrValue, but any outputs earlier in the list
      // have already been written.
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

// Writes under the lock, then notifies through paramEditedByPlugin once the scope has closed. The
// instance pointer and a copy of the name are taken while the lock is still held.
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
      // A null string is rejected before anything changes.
      if (s == nullptr) return kOfxStatErrValue;
      st = setText(*p, s, time);
    } else {
      std::vector<double> v(static_cast<std::size_t>(info.dimension));
      // Int types read each argument as int and widen it to double, so the caller must pass int
      // for int parameters and double otherwise.
      for (double& x : v) x = info.isInt ? va_arg(ap, int) : va_arg(ap, double);
      st = setNumeric(*p, v, time);
    }
    // A failing setText or setNumeric returns its status and sends no notification.
    if (st != kOfxStatOK) return st;
    inst = p->owner->instance;
    name = p->name;
  }
  // Called after hostMutex has been released by this function, using only the copies made inside
  // the lock.
  paramEditedByPlugin(inst, name);
  return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
  va_list ap;
  va_start(ap, h);
  // A null time selects getValues' untimed path, not time 0 directly.
  const OfxStatus st = getValues(h, nullptr, ap);
  va_end(ap);
  return st;
}
OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  va_list ap;
  va_start(ap, time);
  // The address of the by-value time argument stays valid for the whole call.
  const OfxStatus st = getValues(h, &time, ap);
  va_end(ap);
  return st;
}
// Derivatives and integrals are never computed; both always return kOfxStatErrUnsupported.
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
  // A host with keyframes turned off reports kOfxStatErrMissingHostFeature before the output
  // pointer is checked.
  if (!keepsKeys(*p)) return kOfxStatErrMissingHostFeature;
  if (n == nullptr) return kOfxStatErrValue;
  *n = static_cast<unsigned int>(p->keys.size());
  return kOfxStatOK;
}
OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
  Lock lock(hostMutex());
  Param* p = valueParam(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (!keepsKeys(*p)) return kOfxStatErrMissingHostFeature;
  if (time == nullptr) return kOfxStatErrValue;
  if (nth >= p->keys.size()) return kOfxStatErrBadIndex;
  *time = p->keys[nth].time;
  return kOfxStatOK;
}
// Direction 0 needs an exact time match; a positive direction returns the first key, in stored
// order, with a later time; a negative one scans backwards for the last key with an earlier time.
// With keys at 0, 10 and 20 and time 10, the three directions give 1, 2 and 0. A search that finds
// nothing returns kOfxStatFailed.
OfxStatus paramGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index) {
  Lock lock(hostMutex());
  Param* p = valueParam(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (!keepsKeys(*p)) return kOfxStatErrMissingHostFeature;
  if (index == nullptr) return kOfxStatErrValue;
  const int n = static_cast<int>(p->keys.size());
  for (int i = 0; i < n; ++i) {
    const double k = p->keys[static_cast<std::size_t>(i)].time;
    if (direction == 0 && k == time) { *index = i; return kOfxStatOK; }
    if (direction > 0 && k > time) { *index = i; return kOfxStatOK; }
  }
  // For a negative direction the forward loop above matched nothing, so only this backward scan
  // can succeed.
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
  if (!keepsKeys(*p)) return kOfxStatErrMissingHostFeature;
  // Keys are matched by exact time equality, so a nearby time does not delete anything.
  auto it = std::find_if(p->keys.begin(), p->keys.end(), [&](const Key& k) { return k.time == time; });
  if (it == p->keys.end()) return kOfxStatErrBadIndex;
  // When the last key goes, its values are copied into the static num and str before the erase
  // invalidates it, so the parameter keeps that value once it stops animating.
  if (p->keys.size() == 1) {
    p->num = it->num;
    p->str = it->str;
  }
  p->keys.erase(it);
  // IsAnimating is cleared only once no key is left.
  if (p->keys.empty()) p->props.setInt(kOfxParamPropIsAnimating, 0, 0);
  return kOfxStatOK;
}
OfxStatus paramDeleteAllKeys(OfxParamHandle h) {
  Lock lock(hostMutex());
  Param* p = valueParam(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (!keepsKeys(*p)) return kOfxStatErrMissingHostFeature;
  if (!p->keys.empty()) {
    // The parameter keeps the value it had at the host's current time.
    p->num = numericAt(*p, 0);
    p->str = textAt(*p, 0);
    p->keys.clear();
  }
  // IsAnimating is cleared even when there were no keys to delete.
  p->props.setInt(kOfxParamPropIsAnimating, 0, 0);
  return kOfxStatOK;
}
// Copying between parameters is always unsupported.
OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) { return kOfxStatErrUnsupported; }
// Edit brackets only validate their arguments; no edit state is recorded, so begin and end calls
// need not pair up.
OfxStatus paramEditBegin(OfxParamSetHandle h, const char* name) {
  Lock lock(hostMutex());
  if (ParamSet::from(h) == nullptr) return kOfxStatErrBadHandle;
  return name != nullptr ? kOfxStatOK : kOfxStatErrValue;
}
OfxStatus paramEditEnd(OfxParamSetHandle h) {
  Lock lock(hostMutex());
  return ParamSet::from(h) != nullptr ? kOfxStatOK : kOfxStatErrBadHandle;
}

// Aggregate initialisation is positional, so this order must match the field order of
// OfxParameterSuiteV1.
const OfxParameterSuiteV1 kParamSuite = {
    paramDefine,      paramGetHandle,   paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral, paramSetValue,  paramSetValueAtTime,
    paramGetNumKeys,  paramGetKeyTime,  paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,        paramEditBegin,   paramEditEnd,
};

}  // namespace

// Returns the address of a static table, valid for the life of the process.
const OfxParameterSuiteV1* parameterSuite() { return &kParamSuite; }

}  // namespace vorantel::ofxhost::detail
