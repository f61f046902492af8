// Rendering a frame through an instance, on the CPU or OpenCL road.

#include <algorithm>
#include <cstring>

#include "Internal.h"

namespace vorantel::ofxhost {

using namespace detail;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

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

bool validBuffer(const ImageBuffer& b) {
  return b.width > 0 && b.height > 0 && b.data.size() >= b.rowBytes() * static_cast<std::size_t>(b.height);
}
}  // namespace

RenderResult Instance::render(const RenderRequest& request) {
  RenderResult result;
  auto failed = [&](const std::string& text, OfxStatus status) {
    result.status = status;
    result.messages.push_back(Message{"host", "", text});
    return result;
  };
  if (request.output == nullptr || !validBuffer(*request.output)) {
    return failed("render needs an output image", kOfxStatErrValue);
  }
  if (request.source != nullptr &&
      (!validBuffer(*request.source) || request.source->width != request.output->width ||
       request.source->height != request.output->height)) {
    return failed("source and output images differ in size", kOfxStatErrValue);
  }
  const HostOptions& options = *impl_->node->options;
  if (request.opencl && !knowsProperty(options, kOfxImageEffectPropOpenCLEnabled)) {
    return failed("this host has no OpenCL road (an older host without the OpenCL extension)", kOfxStatErrUnsupported);
  }
  if (request.noSpatialAwareness && !knowsProperty(options, kOfxImageEffectPropNoSpatialAwareness)) {
    return failed("this host cannot flag a render without spatial awareness (an older host)", kOfxStatErrUnsupported);
  }
  if (request.noSpatialAwareness &&
      PropertyView(&impl_->node->props).getString(kOfxImageEffectPropNoSpatialAwareness) != "true") {
    return failed("the plug-in does not declare OfxImageEffectPropNoSpatialAwareness", kOfxStatErrUnsupported);
  }
  if (request.opencl &&
      PropertyView(&impl_->node->props).getString(kOfxImageEffectPropOpenCLRenderSupported) != "true") {
    return failed("the plug-in does not support OpenCL rendering", kOfxStatErrUnsupported);
  }
  ImageBuffer& out = *request.output;
  const OfxRectI window = request.window.value_or(OfxRectI{0, 0, out.width, out.height});
  if (window.x1 < 0 || window.y1 < 0 || window.x2 > out.width || window.y2 > out.height || window.x1 >= window.x2 ||
      window.y1 >= window.y2) {
    return failed("the render window lies outside the output image", kOfxStatErrValue);
  }

  RenderContext render;
  render.instance = impl_;
  render.source = request.source;
  render.output = &out;
  {
    Lock lock(hostMutex());
    setClipFormat(*impl_->node, kOfxImageEffectSimpleSourceClipName, request.source);
    setClipFormat(*impl_->node, kOfxImageEffectOutputClipName, &out);
    impl_->node->props.setDouble(kOfxImageEffectPropProjectSize, 0, out.width);
    impl_->node->props.setDouble(kOfxImageEffectPropProjectSize, 1, out.height);
    impl_->node->props.setDouble(kOfxImageEffectPropProjectExtent, 0, out.width);
    impl_->node->props.setDouble(kOfxImageEffectPropProjectExtent, 1, out.height);
  }

  OpenCLRuntime* cl = nullptr;
  void* clSource = nullptr;
  void* clOutput = nullptr;
  if (request.opencl) {
    std::string clError;
    cl = openclRuntime(clError);
    if (cl == nullptr) {
      return failed("no OpenCL device for the OpenCL road: " + clError, kOfxStatErrMissingHostFeature);
    }
    std::string error;
    if (request.source != nullptr) {
      error = clCreateFilledBuffer(*cl, request.source->data.data(), request.source->data.size(), &clSource);
    }
    if (error.empty()) error = clCreateFilledBuffer(*cl, out.data.data(), out.data.size(), &clOutput);
    if (!error.empty()) {
      clReleaseBufferObject(clSource);
      clReleaseBufferObject(clOutput);
      return failed(error, kOfxStatErrMemory);
    }
    render.sourceData = clSource;
    render.outputData = clOutput;
  } else {
    render.sourceData = request.source ? const_cast<std::byte*>(request.source->data.data()) : nullptr;
    render.outputData = out.data.data();
  }

  auto gpuArgs = [&](PropertySet& p) {
    p.addInt(kOfxImageEffectPropOpenCLEnabled, {request.opencl ? 1 : 0});
    p.addPointer(kOfxImageEffectPropOpenCLCommandQueue, request.opencl ? cl->queue : nullptr);
    dropNewerProperties(p, options);
  };
  PropertySet begin;
  begin.addDouble(kOfxImageEffectPropFrameRange, {request.time, request.time});
  begin.addDouble(kOfxImageEffectPropFrameStep, {1});
  begin.addInt(kOfxPropIsInteractive, {0});
  begin.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  begin.addInt(kOfxImageEffectPropSequentialRenderStatus, {0});
  begin.addInt(kOfxImageEffectPropInteractiveRenderStatus, {0});
  gpuArgs(begin);
  PropertySet args;
  args.addDouble(kOfxPropTime, {request.time});
  args.addString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
  args.addInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
  args.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  args.addInt(kOfxImageEffectPropSequentialRenderStatus, {0});
  args.addInt(kOfxImageEffectPropInteractiveRenderStatus, {0});
  args.addInt(kOfxImageEffectPropRenderQualityDraft, {0});
  args.addString(kOfxImageEffectPropNoSpatialAwareness, {request.noSpatialAwareness ? "true" : "false"});
  gpuArgs(args);
  PropertySet end;
  end.addInt(kOfxPropIsInteractive, {0});
  end.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  gpuArgs(end);

  RenderContext*& current = currentRender();
  RenderContext* previous = current;
  current = &render;
  OfxStatus st = kOfxStatOK;
  if (request.askIdentity) {
    PropertySet in;
    in.addDouble(kOfxPropTime, {request.time});
    in.addString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
    in.addInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    in.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
    PropertySet idOut;
    idOut.addString(kOfxPropName, {""});
    idOut.addDouble(kOfxPropTime, {request.time});
    st = callInstance(impl_, kOfxImageEffectActionIsIdentity, in.handle(), idOut.handle());
    if (st == kOfxStatOK) {
      const std::string clip = PropertyView(&idOut).getString(kOfxPropName);
      if (clip == kOfxImageEffectSimpleSourceClipName && request.source != nullptr &&
          request.source->depth == out.depth && request.source->components == out.components) {
        out.data = request.source->data;
        result.identity = true;
      } else {
        st = kOfxStatErrValue;
        render.messages.push_back(Message{"host", "", "the plug-in named an unusable identity clip '" + clip + "'"});
      }
    } else if (st == kOfxStatReplyDefault) {
      st = kOfxStatOK;
    }
  }
  if (st == kOfxStatOK && !result.identity && request.sequence) {
    st = callInstance(impl_, kOfxImageEffectActionBeginSequenceRender, begin.handle(), nullptr);
    st = accepted(st) ? kOfxStatOK : st;
  }
  if (st == kOfxStatOK && !result.identity) {
    st = callInstance(impl_, kOfxImageEffectActionRender, args.handle(), nullptr);
    if (request.sequence) {
      const OfxStatus e = callInstance(impl_, kOfxImageEffectActionEndSequenceRender, end.handle(), nullptr);
      if (st == kOfxStatOK && !accepted(e)) st = e;
    }
  }
  current = previous;
  result.status = st;

  if (cl != nullptr) {
    const std::string error =
        result.identity ? std::string() : clReadBuffer(*cl, clOutput, out.data.data(), out.data.size());
    clReleaseBufferObject(clSource);
    clReleaseBufferObject(clOutput);
    if (!error.empty() && result.status == kOfxStatOK) {
      result.status = kOfxStatFailed;
      render.messages.push_back(Message{"host", "", error});
    }
  }
  {
    Lock lock(hostMutex());
    result.unreleasedImages = static_cast<int>(render.images.size());
    for (auto& image : render.images) {
      std::erase_if(liveImagesRegistry(), [&](const auto& entry) { return entry.first == &image->props; });
    }
  }
  result.messages.insert(result.messages.end(), render.messages.begin(), render.messages.end());
  return result;
}

}  // namespace vorantel::ofxhost
