// Checked handles of the host records, and the per-thread render registry.

#include "Internal.h"

namespace vorantel::ofxhost::detail {

// Each from() checks the same way. A null handle gives nullptr, and so does a handle whose record
// lacks the type's magic tag. Suite functions can then answer kOfxStatErrBadHandle instead of
// using a record of another type.
Param* Param::from(OfxParamHandle h) {
  auto* p = reinterpret_cast<Param*>(h);
  return (p != nullptr && p->magic == kParamMagic) ? p : nullptr;
}
ParamSet* ParamSet::from(OfxParamSetHandle h) {
  auto* p = reinterpret_cast<ParamSet*>(h);
  return (p != nullptr && p->magic == kParamSetMagic) ? p : nullptr;
}
// Linear search by exact name; the first match wins and an unknown name gives nullptr.
Param* ParamSet::find(const std::string& name) const {
  for (const auto& p : params) {
    if (p->name == name) return p.get();
  }
  return nullptr;
}
Clip* Clip::from(OfxImageClipHandle h) {
  auto* p = reinterpret_cast<Clip*>(h);
  return (p != nullptr && p->magic == kClipMagic) ? p : nullptr;
}
EffectNode* EffectNode::from(OfxImageEffectHandle h) {
  auto* p = reinterpret_cast<EffectNode*>(h);
  return (p != nullptr && p->magic == kEffectMagic) ? p : nullptr;
}
Clip* EffectNode::findClip(const std::string& name) const {
  for (const auto& c : clips) {
    if (c->name == name) return c.get();
  }
  return nullptr;
}
InteractNode* InteractNode::from(OfxInteractHandle h) {
  auto* p = reinterpret_cast<InteractNode*>(h);
  return (p != nullptr && p->magic == kInteractMagic) ? p : nullptr;
}

// One map for all threads, built on first use; the image suite reads and changes it only with the
// host mutex held.
std::map<PropertySet*, RenderContext*>& liveImagesRegistry() {
  static std::map<PropertySet*, RenderContext*> images;
  return images;
}

// One slot per thread, so an image fetch sees only the render started on its own thread; nullptr
// means no render runs there.
RenderContext*& currentRender() {
  thread_local RenderContext* render = nullptr;
  return render;
}

}  // namespace vorantel::ofxhost::detail
