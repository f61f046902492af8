// The message, memory and interact suites, and fetchSuite which hands out every suite.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------- message suite

OfxStatus messageV(void* handle, const char* type, const char* id, const char* format, va_list ap) {
  // Formats in two passes. The first measures on a copy of ap, since a va_list is consumed by use.
  // The second writes into a string sized to the measured length, with size+1 counting the
  // terminator the string already holds. A negative length from a bad format gives empty text.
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
  // A message always goes to the handle's instance log. It also goes to the current render when
  // that render belongs to the same instance, or when the handle names no instance.
  if (render != nullptr && (inst == nullptr || inst == render->instance)) {
    render->messages.push_back(m);
  }
  // Questions get the default answer.
  return std::strcmp(type, kOfxMessageQuestion) == 0 ? kOfxStatReplyYes : kOfxStatOK;
}

OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const OfxStatus st = messageV(handle, type, id, format, ap);
  va_end(ap);
  return st;
}
// Treated as an ordinary message; no persistent state is kept.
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
  if (data == nullptr) return kOfxStatErrValue;
  *data = std::malloc(n == 0 ? 1 : n);
  return *data ? kOfxStatOK : kOfxStatErrMemory;
}
OfxStatus memoryFree(void* data) {
  std::free(data);
  return kOfxStatOK;
}
const OfxMemorySuiteV1 kMemorySuite = {memoryAlloc, memoryFree};

// ---------------------------------------------------------------- interact suite

OfxStatus interactSwapBuffers(OfxInteractHandle h) {
  Lock lock(hostMutex());
  return InteractNode::from(h) ? kOfxStatOK : kOfxStatErrBadHandle;
}
OfxStatus interactRedraw(OfxInteractHandle h) {
  Lock lock(hostMutex());
  InteractNode* node = InteractNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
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

// Needs a host handle that resolves to a property set and a name. Each suite matches only its
// exact version, and only the message suite has two versions. Any other name or version gives
// nullptr.
const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version) {
  if (PropertySet::from(host) == nullptr || name == nullptr) return nullptr;
  const std::string n = name;
  if (n == kOfxPropertySuite && version == 1) return propertySuite();
  if (n == kOfxImageEffectSuite && version == 1) return imageEffectSuite();
  if (n == kOfxParameterSuite && version == 1) return parameterSuite();
  if (n == kOfxMessageSuite && version == 1) return &kMessageSuiteV1;
  if (n == kOfxMessageSuite && version == 2) return &kMessageSuiteV2;
  if (n == kOfxMemorySuite && version == 1) return &kMemorySuite;
  if (n == kOfxMultiThreadSuite && version == 1) return multiThreadSuite();
  if (n == kOfxInteractSuite && version == 1) return &kInteractSuite;
  return nullptr;
}

}  // namespace vorantel::ofxhost::detail
