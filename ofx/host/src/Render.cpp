// Rendering a frame through an instance, on the CPU or OpenCL road. Instance::render runs the steps
// below in order: check the request, describe the clips and the project, place the images (host
// memory or OpenCL buffers), build the action arguments, run the actions, read the output back.

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "Internal.h"

namespace vorantel::ofxhost {

using namespace detail;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

// A request the host refuses before calling the plug-in.
struct Refusal {
  std::string text;
  // The status the render returns. Malformed requests get kOfxStatErrValue, and a road the host or
  // plug-in lacks gets kOfxStatErrUnsupported. placeImages adds kOfxStatErrMissingHostFeature and
  // kOfxStatErrMemory.
  OfxStatus status;
};

// Generous for any alignment a host might pad to, small enough that row bytes stay an int.
constexpr int maxRowPadding = 1 << 16;

// A buffer is whole when it has a positive size and holds at least rowBytes times height bytes.
// Example: 2 rows of 64 row bytes need at least 128 bytes.
bool validBuffer(const ImageBuffer& b) {
  return b.width > 0 && b.height > 0 && b.data.size() >= b.rowBytes() * static_cast<std::size_t>(b.height);
}

// True when the plug-in must see copies rather than the caller's buffers, because the request asks
// for padded rows or negative row bytes.
bool laidOut(const RenderRequest& request) { return request.rowPadding != 0 || request.negativeRowBytes; }

// The source sits at its origin, or at (0, 0) without one. Example: origin (10, 5) and a 100×50
// source give {10, 5, 110, 55}.
OfxRectI sourceBounds(const RenderRequest& request) {
  const OfxPointI origin = request.sourceOrigin.value_or(OfxPointI{0, 0});
  return {origin.x, origin.y, origin.x + request.source->width, origin.y + request.source->height};
}

// The bounds of a placed source fit an int, and row bytes with the padding do too.
bool addressable(const RenderRequest& request) {
  // The sums are formed in long long, so an overflowing sum is caught by the test instead of
  // wrapping first.
  const auto fits = [](long long v) { return v >= INT_MIN && v <= INT_MAX; };
  const ImageBuffer& out = *request.output;
  if (!fits(static_cast<long long>(out.rowBytes()) + request.rowPadding)) return false;
  // Without a source, only the output's padded row bytes need checking.
  if (request.source == nullptr) return true;
  const OfxPointI origin = request.sourceOrigin.value_or(OfxPointI{0, 0});
  return fits(static_cast<long long>(request.source->rowBytes()) + request.rowPadding) &&
         fits(static_cast<long long>(origin.x) + request.source->width) &&
         fits(static_cast<long long>(origin.y) + request.source->height);
}

// Returns the first refusal found, or nullopt. The buffer checks come first because later checks
// dereference the buffers. Host capability checks come before plug-in declarations, so an older
// host reports its own limit first.
std::optional<Refusal> checkRequest(const RenderRequest& request, const EffectNode& node) {
  if (request.output == nullptr || !validBuffer(*request.output)) {
    return Refusal{"render needs an output image", kOfxStatErrValue};
  }
  const ImageBuffer& out = *request.output;
  if (request.source != nullptr && !validBuffer(*request.source)) {
    return Refusal{"render needs a whole source image", kOfxStatErrValue};
  }
  // With no origin, the source must match the output's size. With an origin it may differ, and
  // sourceBounds places it.
  if (request.source != nullptr && !request.sourceOrigin &&
      (request.source->width != out.width || request.source->height != out.height)) {
    return Refusal{"source and output images differ in size", kOfxStatErrValue};
  }
  // The padding range is tested first, so addressable only sees padding within 0..65536 bytes.
  if (request.rowPadding < 0 || request.rowPadding > maxRowPadding || !addressable(request)) {
    return Refusal{"row padding must lie in 0.." + std::to_string(maxRowPadding) + " bytes, and the images' rows and "
                   "bounds must fit an int", kOfxStatErrValue};
  }
  if (laidOut(request) && (request.opencl || request.cuda)) {
    return Refusal{"row layouts are for host-memory images; GPU images are packed", kOfxStatErrValue};
  }
  if (request.opencl && request.cuda) return Refusal{"a render takes one GPU road", kOfxStatErrValue};
  const HostOptions& options = *node.options;
  // knowsProperty gates each GPU road by host age. Example: an older host without the OpenCL
  // extension refuses an OpenCL render with kOfxStatErrUnsupported.
  if (request.cuda && !knowsProperty(options, kOfxImageEffectPropCudaEnabled)) {
    return Refusal{"this host has no CUDA road (an older host)", kOfxStatErrUnsupported};
  }
  if (request.opencl && !knowsProperty(options, kOfxImageEffectPropOpenCLEnabled)) {
    return Refusal{"this host has no OpenCL road (an older host without the OpenCL extension)",
                   kOfxStatErrUnsupported};
  }
  if (request.noSpatialAwareness && !knowsProperty(options, kOfxImageEffectPropNoSpatialAwareness)) {
    return Refusal{"this host cannot flag a render without spatial awareness (an older host)", kOfxStatErrUnsupported};
  }
  // The plug-in's declarations are read from the effect's own properties and must equal exactly
  // "true". The descriptor table starts them at "false".
  const PropertyView declared(&node.props);
  if (request.noSpatialAwareness && declared.getString(kOfxImageEffectPropNoSpatialAwareness) != "true") {
    return Refusal{"the plug-in does not declare OfxImageEffectPropNoSpatialAwareness", kOfxStatErrUnsupported};
  }
  if (request.opencl && declared.getString(kOfxImageEffectPropOpenCLRenderSupported) != "true") {
    return Refusal{"the plug-in does not support OpenCL rendering", kOfxStatErrUnsupported};
  }
  if (request.cuda && declared.getString(kOfxImageEffectPropCudaRenderSupported) != "true") {
    return Refusal{"the plug-in does not support CUDA rendering", kOfxStatErrUnsupported};
  }
  // The window defaults to the whole output and must be non-empty and inside it. Example: for a
  // 100×50 output, {0, 0, 100, 51} is refused because y2 exceeds 50, and {10, 10, 10, 20} is
  // refused as empty.
  const OfxRectI w = request.window.value_or(OfxRectI{0, 0, out.width, out.height});
  if (w.x1 < 0 || w.y1 < 0 || w.x2 > out.width || w.y2 > out.height || w.x1 >= w.x2 || w.y1 >= w.y2) {
    return Refusal{"the render window lies outside the output image", kOfxStatErrValue};
  }
  return std::nullopt;
}

// A clip the effect lacks is skipped. A null buffer marks the clip unconnected and leaves its
// format alone. Otherwise the buffer's depth and components become both the mapped and unmapped
// format.
void setClipFormat(EffectNode& node, const std::string& clip, const ImageBuffer* buffer) {
  Clip* c = node.findClip(clip);
  if (c == nullptr) return;
  c->props.setInt(kOfxImageClipPropConnected, 0, buffer ? 1 : 0);
  if (buffer) {
    c->props.setString(kOfxImageEffectPropPixelDepth, 0, buffer->depth);
    c->props.setString(kOfxImageEffectPropComponents, 0, buffer->components);
    c->props.setString(kOfxImageClipPropUnmappedPixelDepth, 0, buffer->depth);
    c->props.setString(kOfxImageClipPropUnmappedComponents, 0, buffer->components);
  }
}

// The clips' formats and, unless the instance has a project size of its own, the project's size and
// extent (the output's size).
void describeClipsAndProject(InstanceImpl& inst, const RenderRequest& request) {
  const ImageBuffer& out = *request.output;
  EffectNode& node = *inst.node;
  // Clip and effect properties are shared with the suites, so they change only under the host
  // mutex.
  Lock lock(hostMutex());
  setClipFormat(node, kOfxImageEffectSimpleSourceClipName, request.source);
  setClipFormat(node, kOfxImageEffectOutputClipName, &out);
  // An instance with its own project size keeps it; otherwise size and extent become the output's
  // width and height.
  if (inst.projectSizeSet) return;
  node.props.setDouble(kOfxImageEffectPropProjectSize, 0, out.width);
  node.props.setDouble(kOfxImageEffectPropProjectSize, 1, out.height);
  node.props.setDouble(kOfxImageEffectPropProjectExtent, 0, out.width);
  node.props.setDouble(kOfxImageEffectPropProjectExtent, 1, out.height);
}

// The images as the plug-in sees them: host memory (the callers' buffers, or copies laid out as the
// request asks), or OpenCL buffers on the host's queue that are released with this record.
struct PlacedImages {
  std::optional<LaidOutImage> source;
  std::optional<LaidOutImage> output;
  OpenCLRuntime* cl = nullptr;
  void* clSource = nullptr;
  void* clOutput = nullptr;

  PlacedImages() = default;
  PlacedImages(const PlacedImages&) = delete;
  PlacedImages& operator=(const PlacedImages&) = delete;
  // Releases both OpenCL buffers when the record goes out of scope, including when placeImages
  // refuses partway. Copying is deleted so that no two records release the same buffers.
  ~PlacedImages() {
    clReleaseBufferObject(clSource);
    clReleaseBufferObject(clOutput);
  }
  // Null unless the OpenCL road created a runtime.
  void* queue() const { return cl != nullptr ? cl->queue : nullptr; }
};

// Picks one of three roads: laid-out host copies, the caller's buffers directly, or OpenCL buffers
// filled from them. Row bytes first come from the caller's buffers. A laid-out copy replaces them
// with its own. addressable in checkRequest has already bounded these values to the int range.
std::optional<Refusal> placeImages(const RenderRequest& request, RenderContext& render, PlacedImages& placed) {
  ImageBuffer& out = *request.output;
  if (request.source != nullptr) render.sourceBounds = sourceBounds(request);
  render.sourceRowBytes = request.source ? static_cast<int>(request.source->rowBytes()) : 0;
  render.outputRowBytes = static_cast<int>(out.rowBytes());
  if (laidOut(request)) {
    if (request.source != nullptr) {
      placed.source.emplace(*request.source, request.rowPadding, request.negativeRowBytes);
      render.sourceData = placed.source->data();
      render.sourceRowBytes = placed.source->rowBytes();
    }
    placed.output.emplace(out, request.rowPadding, request.negativeRowBytes);
    render.outputData = placed.output->data();
    render.outputRowBytes = placed.output->rowBytes();
    return std::nullopt;
  }
  if (!request.opencl) {
    // Host memory, or on the CUDA road the buffers' addresses as device memory.
    render.sourceData = request.source ? const_cast<std::byte*>(request.source->data.data()) : nullptr;
    render.outputData = out.data.data();
    return std::nullopt;
  }
  // openclRuntime reports its failure through error, which becomes part of the refusal text.
  std::string error;
  placed.cl = openclRuntime(error);
  if (placed.cl == nullptr) {
    return Refusal{"no OpenCL device for the OpenCL road: " + error, kOfxStatErrMissingHostFeature};
  }
  // The source buffer is created first, and the output buffer only if that succeeded. Either
  // failure refuses with kOfxStatErrMemory, and any buffer already made is released by the
  // record's destructor.
  if (request.source != nullptr) {
    error = clCreateFilledBuffer(*placed.cl, request.source->data.data(), request.source->data.size(),
                                 &placed.clSource);
  }
  if (error.empty()) error = clCreateFilledBuffer(*placed.cl, out.data.data(), out.data.size(), &placed.clOutput);
  if (!error.empty()) return Refusal{error, kOfxStatErrMemory};
  render.sourceData = placed.clSource;
  render.outputData = placed.clOutput;
  return std::nullopt;
}

// The output of an identity: the source at its bounds, transparent black (zero bytes) where it has no pixels.
void placeSource(const ImageBuffer& source, const OfxRectI& bounds, ImageBuffer& out) {
  std::fill(out.data.begin(), out.data.end(), std::byte{0});
  const std::size_t pixel = static_cast<std::size_t>(out.componentCount() * out.bytesPerComponent());
  const int x1 = std::max(bounds.x1, 0), x2 = std::min(bounds.x2, out.width);
  for (int y = std::max(bounds.y1, 0); y < std::min(bounds.y2, out.height) && x1 < x2; ++y) {
    const std::byte* from = source.data.data() + static_cast<std::size_t>(y - bounds.y1) * source.rowBytes() +
                            static_cast<std::size_t>(x1 - bounds.x1) * pixel;
    std::memcpy(out.data.data() + static_cast<std::size_t>(y) * out.rowBytes() + static_cast<std::size_t>(x1) * pixel,
                from, static_cast<std::size_t>(x2 - x1) * pixel);
  }
}

// The in-arguments of the identity, begin, render and end actions.
struct ActionArguments {
  // One in-argument set per action, built once before any action runs.
  PropertySet identity, begin, render, end;
};

// Every action sees the request's single time, render scale 1 and no field. Begin takes a frame
// range of {t, t} with step 1. gpuArgs adds the OpenCL flag and queue to begin, render and end,
// and adds the CUDA entries only on the CUDA road. Its trim then removes what the host would not
// know.
void buildArguments(ActionArguments& a, const RenderRequest& request, const OfxRectI& window, void* queue,
                    const HostOptions& options) {
  const double t = request.time;
  auto gpuArgs = [&](PropertySet& p) {
    p.addInt(kOfxImageEffectPropOpenCLEnabled, {request.opencl ? 1 : 0});
    // The queue is null unless the request asked for one on the OpenCL road.
    p.addPointer(kOfxImageEffectPropOpenCLCommandQueue, queue);
    if (request.cuda) {
      p.addInt(kOfxImageEffectPropCudaEnabled, {1});
      if (request.cudaStream != nullptr) p.addPointer(kOfxImageEffectPropCudaStream, request.cudaStream);
    }
    dropNewerProperties(p, options);
  };
  a.identity.addDouble(kOfxPropTime, {t});
  a.identity.addString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
  a.identity.addInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
  a.identity.addDouble(kOfxImageEffectPropRenderScale, {1, 1});

  a.begin.addDouble(kOfxImageEffectPropFrameRange, {t, t});
  a.begin.addDouble(kOfxImageEffectPropFrameStep, {1});
  a.begin.addInt(kOfxPropIsInteractive, {0});
  a.begin.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  a.begin.addInt(kOfxImageEffectPropSequentialRenderStatus, {0});
  a.begin.addInt(kOfxImageEffectPropInteractiveRenderStatus, {0});
  gpuArgs(a.begin);

  a.render.addDouble(kOfxPropTime, {t});
  a.render.addString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
  a.render.addInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
  a.render.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  a.render.addInt(kOfxImageEffectPropSequentialRenderStatus, {0});
  a.render.addInt(kOfxImageEffectPropInteractiveRenderStatus, {0});
  a.render.addInt(kOfxImageEffectPropRenderQualityDraft, {0});
  a.render.addString(kOfxImageEffectPropNoSpatialAwareness, {request.noSpatialAwareness ? "true" : "false"});
  // gpuArgs trims the whole set, so on an older host it also removes the NoSpatialAwareness entry
  // added above; that entry must be added before this call.
  gpuArgs(a.render);

  a.end.addInt(kOfxPropIsInteractive, {0});
  a.end.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  gpuArgs(a.end);
}

// Asks whether the frame is the source unchanged; if so, copies the source into the output.
OfxStatus askIdentity(InstanceImpl* inst, const RenderRequest& request, ActionArguments& a, RenderContext& render,
                      bool& identity) {
  // The out-arguments start with an empty clip name and the request's time, which the plug-in may
  // overwrite.
  PropertySet idOut;
  idOut.addString(kOfxPropName, {""});
  idOut.addDouble(kOfxPropTime, {request.time});
  const OfxStatus st = callInstance(inst, kOfxImageEffectActionIsIdentity, a.identity.handle(), idOut.handle());
  // kOfxStatReplyDefault means the frame is not an identity, so rendering goes on.
  if (st == kOfxStatReplyDefault) return kOfxStatOK;
  if (st != kOfxStatOK) return st;
  const std::string clip = PropertyView(&idOut).getString(kOfxPropName);
  ImageBuffer& out = *request.output;
  // The identity is usable only when it names the source clip, a source exists, and its depth and
  // components match the output. Any other answer is logged and returns kOfxStatErrValue.
  if (clip == kOfxImageEffectSimpleSourceClipName && request.source != nullptr &&
      request.source->depth == out.depth && request.source->components == out.components) {
    placeSource(*request.source, sourceBounds(request), out);
    identity = true;
    return kOfxStatOK;
  }
  render.messages.push_back(Message{"host", "", "the plug-in named an unusable identity clip '" + clip + "'"});
  return kOfxStatErrValue;
}

// The identity question, then begin sequence, render and end sequence, as the request asks; the
// render's status unless an earlier step failed.
OfxStatus runActions(InstanceImpl* inst, const RenderRequest& request, ActionArguments& a, RenderContext& render,
                     bool& identity) {
  // The current render is swapped in so that messages sent during the actions land in this
  // render's context. The previous value is restored afterwards, so a render started inside
  // another leaves the outer one current.
  RenderContext*& current = currentRender();
  RenderContext* previous = current;
  current = &render;
  OfxStatus st = request.askIdentity ? askIdentity(inst, request, a, render, identity) : kOfxStatOK;
  if (st == kOfxStatOK && !identity && request.sequence) {
    st = callInstance(inst, kOfxImageEffectActionBeginSequenceRender, a.begin.handle(), nullptr);
    // Any status that accepted() allows counts as success for begin sequence.
    st = accepted(st) ? kOfxStatOK : st;
  }
  if (st == kOfxStatOK && !identity) {
    st = callInstance(inst, kOfxImageEffectActionRender, a.render.handle(), nullptr);
    // End sequence runs whenever render was called, even after a failed render. Its own failure is
    // reported only if render succeeded.
    if (request.sequence) {
      const OfxStatus e = callInstance(inst, kOfxImageEffectActionEndSequenceRender, a.end.handle(), nullptr);
      if (st == kOfxStatOK && !accepted(e)) st = e;
    }
  }
  current = previous;
  return st;
}

// Reads an OpenCL or laid-out output back into the caller's buffer; a failed read, or a write into the
// padding of the rows, fails a render that had succeeded.
void readBack(const PlacedImages& placed, const RenderRequest& request, RenderContext& render, RenderResult& result) {
  // On an identity, placeSource has already written the caller's buffer, and reading back would
  // overwrite it.
  if (result.identity) return;
  ImageBuffer& out = *request.output;
  if (placed.output) {
    // The copy happens before the padding check, so the caller gets the pixels even when the
    // render is then marked failed.
    placed.output->copyTo(out);
    if (!placed.output->paddingIntact() && result.status == kOfxStatOK) {
      result.status = kOfxStatFailed;
      render.messages.push_back(Message{"host", "", "the plug-in wrote into the padding of the output rows"});
    }
    return;
  }
  // On the direct host-memory and CUDA roads, the plug-in wrote the caller's buffer itself.
  if (placed.cl == nullptr) return;
  const std::string error = clReadBuffer(*placed.cl, placed.clOutput, out.data.data(), out.data.size());
  if (!error.empty() && result.status == kOfxStatOK) {
    result.status = kOfxStatFailed;
    render.messages.push_back(Message{"host", "", error});
  }
}

// Counts and forgets the images the plug-in fetched and never released.
int forgetUnreleasedImages(RenderContext& render) {
  // Removes the registry entries for each image's property set under the host mutex. Returns how
  // many images render.images holds.
  Lock lock(hostMutex());
  for (auto& image : render.images) {
    std::erase_if(liveImagesRegistry(), [&](const auto& entry) { return entry.first == &image->props; });
  }
  return static_cast<int>(render.images.size());
}

}  // namespace

// Checks the request, sets the formats, places the images, builds the arguments, runs the actions,
// reads back, and then accounts for images left unreleased. A refusal at either early step returns
// with its status and one host message, before any action runs.
RenderResult Instance::render(const RenderRequest& request) {
  RenderResult result;
  auto refuse = [&](const Refusal& r) {
    result.status = r.status;
    result.messages.push_back(Message{"host", "", r.text});
    return result;
  };
  EffectNode& node = *impl_->node;
  if (const auto refusal = checkRequest(request, node)) return refuse(*refusal);
  const ImageBuffer& out = *request.output;
  const OfxRectI window = request.window.value_or(OfxRectI{0, 0, out.width, out.height});

  RenderContext render;
  render.instance = impl_;
  render.source = request.source;
  render.output = request.output;
  // The clip formats and project size must be set before any action, since the plug-in reads them
  // from the clip and effect properties.
  describeClipsAndProject(*impl_, request);

  PlacedImages placed;
  if (const auto refusal = placeImages(request, render, placed)) return refuse(*refusal);

  ActionArguments arguments;
  buildArguments(arguments, request, window, request.openclQueue ? placed.queue() : nullptr, *node.options);
  result.status = runActions(impl_, request, arguments, render, result.identity);

  readBack(placed, request, render, result);
  result.unreleasedImages = forgetUnreleasedImages(render);
  // The render's messages follow any host messages already in the result.
  result.messages.insert(result.messages.end(), render.messages.begin(), render.messages.end());
  return result;
}

}  // namespace vorantel::ofxhost
