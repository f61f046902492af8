// The image effect suite: effect and clip handles, render images and image memory.

#include <algorithm>
#include <cstddef>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::map<PropertySet*, RenderContext*>& liveImages() { return liveImagesRegistry(); }

// The effect and clip entries below lock the host mutex and check the handle before the out
// pointer. A bad handle therefore reports kOfxStatErrBadHandle even when the out pointer is null.
OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
  Lock lock(hostMutex());
  EffectNode* node = EffectNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = node->props.handle();
  return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* params) {
  Lock lock(hostMutex());
  EffectNode* node = EffectNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
  if (params == nullptr) return kOfxStatErrValue;
  *params = node->params.handle();
  return kOfxStatOK;
}

// Defining a clip twice by name returns the same property set. Clips are defined only on
// descriptors; an instance gets kOfxStatErrUnsupported.
OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
  Lock lock(hostMutex());
  EffectNode* node = EffectNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
  if (name == nullptr || props == nullptr) return kOfxStatErrValue;
  if (node->kind == NodeKind::Instance) return kOfxStatErrUnsupported;
  Clip* clip = node->findClip(name);
  if (clip == nullptr) {
    auto c = std::make_unique<Clip>();
    c->name = name;
    c->owner = node;
    defineClipDescriptorProperties(c->props, name);
    clip = c.get();
    node->clips.push_back(std::move(c));
  }
  *props = clip->props.handle();
  return kOfxStatOK;
}

// An unknown clip name gives kOfxStatErrUnknown; props is optional and left untouched when null.
OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  Lock lock(hostMutex());
  EffectNode* node = EffectNode::from(h);
  if (node == nullptr) return kOfxStatErrBadHandle;
  if (name == nullptr || clip == nullptr) return kOfxStatErrValue;
  Clip* c = node->findClip(name);
  if (c == nullptr) return kOfxStatErrUnknown;
  *clip = c->handle();
  if (props != nullptr) *props = c->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle h, OfxPropertySetHandle* props) {
  Lock lock(hostMutex());
  Clip* c = Clip::from(h);
  if (c == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = c->props.handle();
  return kOfxStatOK;
}

// The region argument is ignored; the record describes the whole buffer the render supplied.
OfxStatus clipGetImage(OfxImageClipHandle h, OfxTime time, const OfxRectD* /*region*/, OfxPropertySetHandle* image) {
  Lock lock(hostMutex());
  Clip* c = Clip::from(h);
  if (c == nullptr) return kOfxStatErrBadHandle;
  if (image == nullptr) return kOfxStatErrValue;
  // The render comes from this thread's slot, so the fetch fails outside a render, on another
  // thread, or on a clip of another instance.
  RenderContext* render = currentRender();
  if (render == nullptr || c->owner == nullptr || render->instance != c->owner->instance) {
    return kOfxStatFailed;  // images exist only during a render of this instance
  }
  const bool isOutput = c->name == kOfxImageEffectOutputClipName;
  // Only the output clip and the simple source clip have images; any other clip name, or a missing
  // buffer, fails.
  const ImageBuffer* buffer = isOutput ? render->output : render->source;
  void* data = isOutput ? render->outputData : render->sourceData;
  if (buffer == nullptr || (!isOutput && c->name != kOfxImageEffectSimpleSourceClipName)) {
    return kOfxStatFailed;
  }
  auto record = std::make_unique<ImageRecord>();
  PropertySet& p = record->props;
  p.addString(kOfxPropType, {kOfxTypeImage});
  p.addString(kOfxImageEffectPropPixelDepth, {buffer->depth});
  p.addString(kOfxImageEffectPropComponents, {buffer->components});
  p.addString(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
  p.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  p.addDouble(kOfxImagePropPixelAspectRatio, {1});
  p.addPointer(kOfxImagePropData, data);
  // The output covers its buffer from the origin, while the source uses the bounds the render set;
  // bounds and region of definition are equal.
  const OfxRectI b = isOutput ? OfxRectI{0, 0, buffer->width, buffer->height} : render->sourceBounds;
  p.addInt(kOfxImagePropBounds, {b.x1, b.y1, b.x2, b.y2});
  p.addInt(kOfxImagePropRegionOfDefinition, {b.x1, b.y1, b.x2, b.y2});
  p.addInt(kOfxImagePropRowBytes, {isOutput ? render->outputRowBytes : render->sourceRowBytes});
  p.addString(kOfxImagePropField, {kOfxImageFieldNone});
  p.addString(kOfxImagePropUniqueIdentifier,
              {c->name + "@" + std::to_string(time) + "#" + std::to_string(++render->imageCounter)});
  *image = p.handle();
  // The record is owned by the render's list and keyed by its property set's address, so release
  // finds the owning render from the handle alone.
  liveImages()[&record->props] = render;
  render->images.push_back(std::move(record));
  return kOfxStatOK;
}

// Only handles registered by clipGetImage are accepted; releasing the same handle twice fails with
// kOfxStatErrBadHandle because its entry is gone.
OfxStatus clipReleaseImage(OfxPropertySetHandle h) {
  Lock lock(hostMutex());
  PropertySet* props = PropertySet::from(h);
  auto it = props ? liveImages().find(props) : liveImages().end();
  if (it == liveImages().end()) return kOfxStatErrBadHandle;
  RenderContext* render = it->second;
  liveImages().erase(it);
  auto& images = render->images;
  // Erasing the record destroys its property set, so the plug-in's image handle is invalid from
  // here on.
  images.erase(std::remove_if(images.begin(), images.end(), [&](const auto& r) { return &r->props == props; }),
               images.end());
  return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle h, OfxTime, OfxRectD* bounds) {
  Lock lock(hostMutex());
  Clip* c = Clip::from(h);
  if (c == nullptr) return kOfxStatErrBadHandle;
  if (bounds == nullptr) return kOfxStatErrValue;
  // Bounds come from the owner's project size, and time is ignored. A missing size, or one without
  // exactly two values, gives 0,0,0,0.
  const Property* size = c->owner ? c->owner->props.find(kOfxImageEffectPropProjectSize) : nullptr;
  const double w = size && size->values.size() == 2 ? size->values[0].d : 0;
  const double hgt = size && size->values.size() == 2 ? size->values[1].d : 0;
  *bounds = OfxRectD{0, 0, w, hgt};
  return kOfxStatOK;
}

// Reports that no abort was requested, whatever the handle.
int abortRender(OfxImageEffectHandle) { return 0; }

// The heap block behind an image memory handle: magic marks a live block, and locks counts lock
// calls.
struct ImageMemory {
  std::uint32_t magic = 0x494d454d;
  std::vector<std::byte> bytes;
  int locks = 0;
};

ImageMemory* memoryFrom(OfxImageMemoryHandle h) {
  auto* m = reinterpret_cast<ImageMemory*>(h);
  return (m != nullptr && m->magic == 0x494d454d) ? m : nullptr;
}

// A size of zero is allowed. Any exception from allocating or resizing becomes kOfxStatErrMemory.
// These memory entries take no host mutex.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t n, OfxImageMemoryHandle* handle) {
  if (handle == nullptr) return kOfxStatErrValue;
  try {
    auto* m = new ImageMemory;
    m->bytes.resize(n);
    *handle = reinterpret_cast<OfxImageMemoryHandle>(m);
    return kOfxStatOK;
  } catch (...) {
    return kOfxStatErrMemory;
  }
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle h) {
  ImageMemory* m = memoryFrom(h);
  if (m == nullptr) return kOfxStatErrBadHandle;
  // The tag is cleared before the block is freed, and the lock count is not consulted.
  m->magic = 0;
  delete m;
  return kOfxStatOK;
}
OfxStatus imageMemoryLock(OfxImageMemoryHandle h, void** ptr) {
  ImageMemory* m = memoryFrom(h);
  if (m == nullptr) return kOfxStatErrBadHandle;
  if (ptr == nullptr) return kOfxStatErrValue;
  // Locking only counts; the bytes are never resized after allocation, so every lock yields the
  // same pointer.
  ++m->locks;
  *ptr = m->bytes.data();
  return kOfxStatOK;
}
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle h) {
  ImageMemory* m = memoryFrom(h);
  if (m == nullptr) return kOfxStatErrBadHandle;
  // Extra unlocks stop at zero rather than going negative.
  if (m->locks > 0) --m->locks;
  return kOfxStatOK;
}

// Positional initialisation: the order must match the fields of OfxImageEffectSuiteV1.
const OfxImageEffectSuiteV1 kEffectSuite = {
    getPropertySet,  getParamSet,         clipDefine,         clipGetHandle,     clipGetPropertySet,
    clipGetImage,    clipReleaseImage,    clipGetRegionOfDefinition, abortRender, imageMemoryAlloc,
    imageMemoryFree, imageMemoryLock,     imageMemoryUnlock,
};

}  // namespace

const OfxImageEffectSuiteV1* imageEffectSuite() { return &kEffectSuite; }

}  // namespace vorantel::ofxhost::detail
