// Actions on instances: plug-in edits made inside an action are announced once it has returned.

#include <deque>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

namespace {
// Counts entry-point calls in progress on this thread; paramEditedByPlugin queues edits while it
// is above zero, and only the call that brings it back to zero drains the queue.
thread_local int tActionDepth = 0;
thread_local bool tDraining = false;
thread_local std::deque<std::pair<InstanceImpl*, std::string>> tPending;

// Keeps the depth balanced even when the plug-in throws, so a throwing plug-in does not leave
// later edits queued forever.
OfxStatus rawCall(OfxPluginEntryPoint* entry, const void* handle, const char* action, OfxPropertySetHandle in,
                  OfxPropertySetHandle out) {
  ++tActionDepth;
  OfxStatus st;
  try {
    st = entry(action, handle, in, out);
  } catch (...) {
    // A plug-in must not throw through the C API; the host survives it all the same.
    st = kOfxStatErrFatal;
  }
  --tActionDepth;
  return st;
}
}  // namespace

// Removes every queued announcement for the instance, so a later drain never sends an action to
// it.
void dropPending(InstanceImpl* inst) {
  std::erase_if(tPending, [&](const auto& p) { return p.first == inst; });
}

OfxStatus callInstance(InstanceImpl* inst, const char* action, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  return callEntryPoint(inst->plugin->plugin->mainEntry, inst->node->handle(), action, in, out);
}

OfxStatus callEntryPoint(OfxPluginEntryPoint* entry, const void* handle, const char* action, OfxPropertySetHandle in,
                         OfxPropertySetHandle out) {
  const OfxStatus st = rawCall(entry, handle, action, in, out);
  // tDraining stops the actions sent while draining from draining again; edits they make are
  // queued and handled by this same loop.
  if (tActionDepth == 0 && !tDraining) {
    tDraining = true;
    // Bounded: two parameters that keep moving each other stop here.
    for (int rounds = 0; !tPending.empty() && rounds < 10000; ++rounds) {
      auto [target, name] = tPending.front();
      tPending.pop_front();
      sendParamChanged(target, name, kOfxChangePluginEdited, 0);
    }
    tPending.clear();
    tDraining = false;
  }
  return st;
}

void paramEditedByPlugin(InstanceImpl* inst, const std::string& name) {
  if (inst == nullptr) return;
  const HostOptions* options = inst->node->options;
  const bool inside = options != nullptr && options->announceWritesInside;
  // With announceWritesInside the edit is announced at once, even from inside an action or a
  // drain.
  if (!inside && (tActionDepth > 0 || tDraining)) {
    tPending.emplace_back(inst, name);
  } else {
    sendParamChanged(inst, name, kOfxChangePluginEdited, 0);
  }
}

// A failed begin sends nothing more; otherwise end follows instance-changed even when that failed.
// ReplyDefault counts as success, and the first failure of the three is returned.
OfxStatus sendParamChanged(InstanceImpl* inst, const std::string& name, const char* reason, double time) {
  PropertySet begin;
  begin.addString(kOfxPropChangeReason, {reason});
  PropertySet args;
  args.addString(kOfxPropType, {kOfxTypeParameter});
  args.addString(kOfxPropName, {name});
  args.addString(kOfxPropChangeReason, {reason});
  args.addDouble(kOfxPropTime, {time});
  args.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  OfxStatus st = callInstance(inst, kOfxActionBeginInstanceChanged, begin.handle(), nullptr);
  if (st != kOfxStatOK && st != kOfxStatReplyDefault) return st;
  st = callInstance(inst, kOfxActionInstanceChanged, args.handle(), nullptr);
  const OfxStatus end = callInstance(inst, kOfxActionEndInstanceChanged, begin.handle(), nullptr);
  if (st != kOfxStatOK && st != kOfxStatReplyDefault) return st;
  return (end == kOfxStatOK || end == kOfxStatReplyDefault) ? kOfxStatOK : end;
}

}  // namespace vorantel::ofxhost::detail
