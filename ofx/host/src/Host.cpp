// Host, bundles, plug-ins and instances.

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "Internal.h"

namespace vorantel::ofxhost {

using namespace detail;
namespace fs = std::filesystem;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

std::unexpected<HostError> fail(std::string message, OfxStatus status = kOfxStatFailed) {
  return std::unexpected(HostError{std::move(message), status});
}

bool accepted(OfxStatus st) { return st == kOfxStatOK || st == kOfxStatReplyDefault; }

OfxStatus callPlugin(OfxPlugin* plugin, const char* action, const void* handle, OfxPropertySetHandle in,
                     OfxPropertySetHandle out) {
  return callEntryPoint(plugin->mainEntry, handle, action, in, out);
}
}  // namespace

namespace detail {
const char* statusName(OfxStatus status) {
  static const char* const names[] = {
      "kOfxStatOK",           "kOfxStatFailed",       "kOfxStatErrFatal",       "kOfxStatErrUnknown",
      "kOfxStatErrMissingHostFeature", "kOfxStatErrUnsupported", "kOfxStatErrExists", "kOfxStatErrFormat",
      "kOfxStatErrMemory",    "kOfxStatErrBadHandle", "kOfxStatErrBadIndex",    "kOfxStatErrValue",
      "kOfxStatReplyYes",     "kOfxStatReplyNo",      "kOfxStatReplyDefault"};
  return (status >= 0 && status <= 14) ? names[status] : "unknown status";
}
}  // namespace detail

// ---------------------------------------------------------------- ImageBuffer

ImageBuffer ImageBuffer::rgbaFloat(int width, int height) {
  ImageBuffer b;
  b.width = width;
  b.height = height;
  b.data.resize(b.rowBytes() * static_cast<std::size_t>(std::max(height, 0)));
  return b;
}
int ImageBuffer::componentCount() const {
  return components == kOfxImageComponentRGBA ? 4 : components == kOfxImageComponentRGB ? 3 : 1;
}
int ImageBuffer::bytesPerComponent() const {
  return depth == kOfxBitDepthByte ? 1 : (depth == kOfxBitDepthShort || depth == kOfxBitDepthHalf) ? 2 : 4;
}
std::size_t ImageBuffer::rowBytes() const {
  return static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(componentCount()) *
         static_cast<std::size_t>(bytesPerComponent());
}
float* ImageBuffer::pixel(int x, int y) {
  return reinterpret_cast<float*>(data.data() + static_cast<std::size_t>(y) * rowBytes()) + 4 * x;
}
const float* ImageBuffer::pixel(int x, int y) const {
  return reinterpret_cast<const float*>(data.data() + static_cast<std::size_t>(y) * rowBytes()) + 4 * x;
}

// ---------------------------------------------------------------- Host

Host::Host(HostOptions options) : impl_(std::make_unique<HostImpl>()) {
  impl_->options = std::move(options);
  fillHostProperties(impl_->props, impl_->options);
  impl_->ofxHost.host = impl_->props.handle();
  impl_->ofxHost.fetchSuite = fetchSuite;
}

Host::~Host() = default;

PropertyView Host::properties() const { return PropertyView(&impl_->props); }

bool Host::openclAvailable() {
  std::string error;
  return openclRuntime(error) != nullptr;
}

std::string Host::openclDeviceName() {
  std::string error;
  OpenCLRuntime* cl = openclRuntime(error);
  return cl ? cl->deviceName : std::string();
}

Result<std::unique_ptr<Bundle>> Host::load(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  if (!fs::exists(p, ec)) {
    return fail("no such bundle or plug-in file: '" + path + "'");
  }
  auto bundle = std::make_unique<BundleImpl>();
  bundle->host = impl_.get();
  if (fs::is_directory(p, ec)) {
    std::string name = p.filename().string();
    if (name.empty()) name = p.parent_path().filename().string();
    const std::string suffix = ".ofx.bundle";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return fail("'" + path + "' is a directory but not an OFX bundle (NAME.ofx.bundle)");
    }
    name = name.substr(0, name.size() - suffix.size());
    bundle->bundlePath = p.string();
    bundle->binaryPath = (p / "Contents" / "Linux-x86-64" / (name + ".ofx")).string();
    if (!fs::exists(bundle->binaryPath, ec)) {
      return fail("bundle '" + path + "' has no binary " + bundle->binaryPath);
    }
  } else {
    bundle->binaryPath = p.string();
    const fs::path contents = p.parent_path().parent_path();
    bundle->bundlePath = contents.filename() == "Contents" ? contents.parent_path().string() : p.parent_path().string();
  }

  dlerror();
  bundle->library = dlopen(bundle->binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (bundle->library == nullptr) {
    const char* e = dlerror();
    return fail("cannot load '" + bundle->binaryPath + "': " + (e ? e : "unknown error"));
  }
  auto count = reinterpret_cast<OfxGetNumberOfPluginsFunc>(dlsym(bundle->library, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxGetPluginFunc>(dlsym(bundle->library, "OfxGetPlugin"));
  if (count == nullptr || get == nullptr) {
    dlclose(bundle->library);
    return fail("'" + bundle->binaryPath + "' is not an OFX plug-in: it does not export " +
                (count == nullptr ? "OfxGetNumberOfPlugins" : "OfxGetPlugin"));
  }
  if (auto setHost = reinterpret_cast<OfxSetHostFunc>(dlsym(bundle->library, "OfxSetHost"))) {
    setHost(&impl_->ofxHost);
  }
  const int n = count();
  for (int i = 0; i < n; ++i) {
    OfxPlugin* plugin = get(i);
    if (plugin == nullptr || plugin->pluginApi == nullptr || plugin->mainEntry == nullptr ||
        std::strcmp(plugin->pluginApi, kOfxImageEffectPluginApi) != 0 ||
        plugin->apiVersion != kOfxImageEffectPluginApiVersion) {
      continue;  // only image effects of API version 1 are ours
    }
    auto impl = std::make_unique<PluginImpl>();
    impl->bundle = bundle.get();
    impl->plugin = plugin;
    impl->identifier = plugin->pluginIdentifier ? plugin->pluginIdentifier : "";
    if (plugin->setHost) plugin->setHost(&impl_->ofxHost);
    const OfxStatus loadStatus = callPlugin(plugin, kOfxActionLoad, nullptr, nullptr, nullptr);
    if (!accepted(loadStatus)) {
      return fail("plug-in '" + impl->identifier + "' failed to load: " + statusName(loadStatus), loadStatus);
    }
    impl->loaded = true;
    impl->descriptor = std::make_unique<EffectNode>();
    impl->descriptor->kind = NodeKind::Descriptor;
    defineEffectDescriptorProperties(impl->descriptor->props, bundle->bundlePath);
    const OfxStatus describeStatus =
        callPlugin(plugin, kOfxActionDescribe, impl->descriptor->handle(), nullptr, nullptr);
    if (describeStatus != kOfxStatOK) {
      callPlugin(plugin, kOfxActionUnload, nullptr, nullptr, nullptr);
      return fail("plug-in '" + impl->identifier + "' failed to describe itself: " + statusName(describeStatus),
                  describeStatus);
    }
    impl->facade = std::make_unique<Plugin>(impl.get());
    bundle->plugins.push_back(std::move(impl));
  }
  if (bundle->plugins.empty()) {
    return fail("'" + bundle->binaryPath + "' holds no OFX image-effect plug-in");
  }
  return std::make_unique<Bundle>(bundle.release());
}

// ---------------------------------------------------------------- Bundle

Bundle::Bundle(BundleImpl* impl) : impl_(impl) {}

Bundle::~Bundle() {
  for (auto& p : impl_->plugins) {
    p->contexts.clear();
    if (p->loaded) callPlugin(p->plugin, kOfxActionUnload, nullptr, nullptr, nullptr);
  }
  if (impl_->library != nullptr) dlclose(impl_->library);
  delete impl_;
}

const std::string& Bundle::bundlePath() const { return impl_->bundlePath; }
const std::string& Bundle::binaryPath() const { return impl_->binaryPath; }
std::size_t Bundle::pluginCount() const { return impl_->plugins.size(); }
Plugin& Bundle::plugin(std::size_t index) { return *impl_->plugins.at(index)->facade; }
Plugin* Bundle::find(const std::string& identifier) {
  for (auto& p : impl_->plugins) {
    if (p->identifier == identifier) return p->facade.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------- Plugin

namespace {
Result<EffectNode*> describedContext(PluginImpl* impl, const std::string& context) {
  auto it = impl->contexts.find(context);
  if (it != impl->contexts.end()) return it->second.get();
  PropertyView desc(&impl->descriptor->props);
  const auto contexts = desc.getStrings(kOfxImageEffectPropSupportedContexts);
  if (std::find(contexts.begin(), contexts.end(), context) == contexts.end()) {
    return fail("plug-in '" + impl->identifier + "' does not support the context " + context,
                kOfxStatErrUnsupported);
  }
  auto node = std::make_unique<EffectNode>();
  node->kind = NodeKind::ContextDescriptor;
  {
    Lock lock(hostMutex());
    node->props = impl->descriptor->props;
    node->props.addString(kOfxImageEffectPropContext, {context});
  }
  PropertySet in;
  in.addString(kOfxImageEffectPropContext, {context});
  const OfxStatus st = callPlugin(impl->plugin, kOfxImageEffectActionDescribeInContext, node->handle(), in.handle(),
                                  nullptr);
  if (st != kOfxStatOK) {
    return fail("plug-in '" + impl->identifier + "' failed to describe itself in " + context + ": " + statusName(st),
                st);
  }
  EffectNode* result = node.get();
  impl->contexts.emplace(context, std::move(node));
  return result;
}

ParamInfo paramInfo(const Param& p) {
  PropertyView v(&p.props);
  ParamInfo info;
  info.name = p.name;
  info.type = p.type;
  info.label = v.getString(kOfxPropLabel);
  info.hint = v.getString(kOfxParamPropHint);
  info.parent = v.getString(kOfxParamPropParent);
  info.secret = v.getInt(kOfxParamPropSecret) != 0;
  info.enabled = v.getInt(kOfxParamPropEnabled) != 0;
  info.animates = v.getInt(kOfxParamPropAnimates) != 0;
  info.persistent = v.getInt(kOfxParamPropPersistant) != 0;
  info.evaluateOnChange = v.getInt(kOfxParamPropEvaluateOnChange) != 0;
  const TypeInfo t = typeInfo(p.type);
  auto numbers = [&](const char* name) {
    std::vector<double> out;
    const Property* prop = p.props.find(name);
    if (prop) {
      for (const auto& x : prop->values) out.push_back(prop->type == PropType::Int ? x.i : x.d);
    }
    return out;
  };
  if (t.isText) {
    info.stringDefault = v.getString(kOfxParamPropDefault);
  } else if (t.hasValue) {
    info.numericDefault = numbers(kOfxParamPropDefault);
  }
  info.min = numbers(kOfxParamPropMin);
  info.max = numbers(kOfxParamPropMax);
  info.displayMin = numbers(kOfxParamPropDisplayMin);
  info.displayMax = numbers(kOfxParamPropDisplayMax);
  info.increment = v.getDouble(kOfxParamPropIncrement);
  info.doubleType = v.getString(kOfxParamPropDoubleType);
  info.options = v.getStrings(kOfxParamPropChoiceOption);
  info.enums = v.getStrings(kOfxParamPropChoiceEnum);
  info.children = v.getStrings(kOfxParamPropPageChild);
  return info;
}
}  // namespace

const std::string& Plugin::identifier() const { return impl_->identifier; }
unsigned int Plugin::versionMajor() const { return impl_->plugin->pluginVersionMajor; }
unsigned int Plugin::versionMinor() const { return impl_->plugin->pluginVersionMinor; }
int Plugin::apiVersion() const { return impl_->plugin->apiVersion; }
PropertyView Plugin::properties() const { return PropertyView(&impl_->descriptor->props); }

Result<std::vector<ParamInfo>> Plugin::parameters(const std::string& context) {
  auto node = describedContext(impl_, context);
  if (!node) return std::unexpected(node.error());
  Lock lock(hostMutex());
  std::vector<ParamInfo> out;
  for (const auto& p : (*node)->params.params) out.push_back(paramInfo(*p));
  return out;
}

Result<std::vector<std::pair<std::string, PropertyView>>> Plugin::clips(const std::string& context) {
  auto node = describedContext(impl_, context);
  if (!node) return std::unexpected(node.error());
  std::vector<std::pair<std::string, PropertyView>> out;
  for (const auto& c : (*node)->clips) out.emplace_back(c->name, PropertyView(&c->props));
  return out;
}

Result<PropertyView> Plugin::parameterProperties(const std::string& name, const std::string& context) {
  auto node = describedContext(impl_, context);
  if (!node) return std::unexpected(node.error());
  Param* p = (*node)->params.find(name);
  if (p == nullptr) return fail("no parameter '" + name + "'", kOfxStatErrUnknown);
  return PropertyView(&p->props);
}

Result<std::unique_ptr<Instance>> Plugin::createInstance(const std::string& context) {
  auto described = describedContext(impl_, context);
  if (!described) return std::unexpected(described.error());
  EffectNode* desc = *described;
  auto inst = std::make_unique<InstanceImpl>();
  inst->plugin = impl_;
  inst->node = std::make_unique<EffectNode>();
  EffectNode& node = *inst->node;
  node.kind = NodeKind::Instance;
  node.instance = inst.get();
  {
    Lock lock(hostMutex());
    node.props = desc->props;
    node.props.setString(kOfxPropType, 0, kOfxTypeImageEffectInstance);
    node.props.addPointer(kOfxPropInstanceData, nullptr);
    node.props.addDouble(kOfxImageEffectPropProjectSize, {1920, 1080});
    node.props.addDouble(kOfxImageEffectPropProjectOffset, {0, 0});
    node.props.addDouble(kOfxImageEffectPropProjectExtent, {1920, 1080});
    node.props.addDouble(kOfxImageEffectPropProjectPixelAspectRatio, {1});
    node.props.addDouble(kOfxImageEffectInstancePropEffectDuration, {1});
    node.props.addDouble(kOfxImageEffectPropFrameRate, {25});
    node.props.addInt(kOfxPropIsInteractive, {0});
    for (const auto& c : desc->clips) {
      auto clip = std::make_unique<Clip>();
      clip->name = c->name;
      clip->owner = &node;
      clip->props = c->props;
      PropertySet& p = clip->props;
      p.addString(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
      p.addString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
      p.addString(kOfxImageClipPropUnmappedPixelDepth, {kOfxBitDepthFloat});
      p.addString(kOfxImageClipPropUnmappedComponents, {kOfxImageComponentRGBA});
      p.addString(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
      p.addDouble(kOfxImagePropPixelAspectRatio, {1});
      p.addDouble(kOfxImageEffectPropFrameRate, {25});
      p.addDouble(kOfxImageEffectPropFrameRange, {0, 0});
      p.addDouble(kOfxImageEffectPropUnmappedFrameRate, {25});
      p.addDouble(kOfxImageEffectPropUnmappedFrameRange, {0, 0});
      p.addString(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
      p.addInt(kOfxImageClipPropConnected, {1});
      p.addInt(kOfxImageClipPropContinuousSamples, {0});
      node.clips.push_back(std::move(clip));
    }
    for (const auto& d : desc->params.params) {
      auto param = std::make_unique<Param>();
      param->name = d->name;
      param->type = d->type;
      param->owner = &node;
      param->props = d->props;
      param->props.setString(kOfxPropType, 0, kOfxTypeParameterInstance);
      initialiseValue(*param);
      node.params.params.push_back(std::move(param));
    }
  }
  const OfxStatus st = callInstance(inst.get(), kOfxActionCreateInstance, nullptr, nullptr);
  if (!accepted(st)) {
    return fail("plug-in '" + impl_->identifier + "' failed to create an instance: " + statusName(st), st);
  }
  return std::make_unique<Instance>(inst.release());
}

// ---------------------------------------------------------------- Instance

Instance::Instance(InstanceImpl* impl) : impl_(impl) {}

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
  const OfxStatus st = sendParamChanged(inst, name, kOfxChangeUserEdited, 0);
  if (st != kOfxStatOK) {
    return fail("the plug-in failed on the change of '" + name + "': " + statusName(st), st);
  }
  return {};
}
}  // namespace

Result<void> Instance::setDouble(const std::string& name, double value) {
  return userEdit(impl_, name, [&](Param& p) { return setNumeric(p, {value}, nullptr); });
}
Result<void> Instance::setInt(const std::string& name, int value) {
  return userEdit(impl_, name, [&](Param& p) { return setNumeric(p, {static_cast<double>(value)}, nullptr); });
}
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
Result<void> Instance::setParam(const std::string& name, double value) {
  auto type = paramType(name);
  if (!type) return std::unexpected(type.error());
  if (*type == kOfxParamTypeDouble) return setDouble(name, value);
  if (value != std::floor(value)) {
    return fail("parameter '" + name + "' of type " + *type + " takes no fraction", kOfxStatErrValue);
  }
  return setParam(name, static_cast<int>(value));
}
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
Result<void> Instance::setParam(const std::string& name, const std::string& value) {
  auto type = paramType(name);
  if (!type) return std::unexpected(type.error());
  if (*type == kOfxParamTypeString || *type == kOfxParamTypeStrChoice) return setString(name, value);
  return setFromText(name, value);
}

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

bool parseDouble(const std::string& text, double& out) {
  const char* b = text.data();
  const char* e = b + text.size();
  auto [ptr, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && ptr == e && std::isfinite(out);
}
}  // namespace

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
  auto inRange = [&](double value, std::size_t i) {
    return i >= min.size() || i >= max.size() || (value >= min[i] && value <= max[i]);
  };
  auto rangeText = [&](std::size_t i) {
    std::ostringstream s;
    s << "outside the range " << min[i] << ".." << max[i];
    return s.str();
  };
  double d = 0;
  if (type == kOfxParamTypeDouble) {
    if (!parseDouble(text, d)) return bad("expected a number");
    if (!inRange(d, 0)) return bad(rangeText(0));
    auto r = setDouble(name, d);
    return r ? r : bad(r.error().message);
  }
  if (type == kOfxParamTypeInteger) {
    if (!parseDouble(text, d) || d != std::floor(d)) return bad("expected an integer");
    if (!inRange(d, 0)) return bad(rangeText(0));
    auto r = setInt(name, static_cast<int>(d));
    return r ? r : bad(r.error().message);
  }
  if (type == kOfxParamTypeBoolean) {
    const std::string t = lower(text);
    if (t == "true" || t == "on" || t == "yes" || t == "1") return setBool(name, true);
    if (t == "false" || t == "off" || t == "no" || t == "0") return setBool(name, false);
    return bad("expected true or false");
  }
  if (type == kOfxParamTypeChoice) {
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (options[i] == text) return setChoice(name, static_cast<int>(i));
    }
    if (parseDouble(text, d) && d == std::floor(d) && d >= 0 && d < static_cast<double>(options.size())) {
      return setChoice(name, static_cast<int>(d));
    }
    return bad("expected an option index or label");
  }
  if (type == kOfxParamTypeStrChoice) {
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
    const auto comma = text.find(',');
    double x = 0, y = 0;
    if (comma == std::string::npos || !parseDouble(text.substr(0, comma), x) ||
        !parseDouble(text.substr(comma + 1), y)) {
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
Result<unsigned int> Instance::keyCount(const std::string& name) const {
  Lock lock(hostMutex());
  Param* p = impl_->node->params.find(name);
  if (p == nullptr) return fail("unknown parameter '" + name + "'", kOfxStatErrUnknown);
  return static_cast<unsigned int>(p->keys.size());
}

Result<void> Instance::setClipIntProperty(const std::string& clip, const std::string& property, int value) {
  Lock lock(hostMutex());
  Clip* c = impl_->node->findClip(clip);
  if (c == nullptr) return fail("no clip '" + clip + "'", kOfxStatErrUnknown);
  c->props.setInt(property, 0, value);
  return {};
}

std::vector<Message> Instance::messages() const {
  Lock lock(hostMutex());
  return impl_->messages;
}
void Instance::clearMessages() {
  Lock lock(hostMutex());
  impl_->messages.clear();
}

// ---------------------------------------------------------------- render

namespace {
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

// ---------------------------------------------------------------- overlay

OfxStatus Instance::overlayCreate() {
  if (impl_->overlayCreated) return kOfxStatOK;
  auto entry = reinterpret_cast<OfxPluginEntryPoint*>(
      PropertyView(&impl_->node->props).getPointer(kOfxImageEffectPluginPropOverlayInteractV1));
  if (entry == nullptr) return kOfxStatErrUnsupported;
  impl_->overlayEntry = entry;
  impl_->overlayDescriptor = std::make_unique<InteractNode>();
  impl_->overlayDescriptor->props.addInt(kOfxInteractPropHasAlpha, {0});
  impl_->overlayDescriptor->props.addInt(kOfxInteractPropBitDepth, {8});
  OfxStatus st = callEntryPoint(entry, impl_->overlayDescriptor->handle(), kOfxActionDescribe, nullptr, nullptr);
  if (!accepted(st)) return st;
  impl_->overlay = std::make_unique<InteractNode>();
  PropertySet& p = impl_->overlay->props;
  p.addPointer(kOfxPropEffectInstance, impl_->node->handle());
  p.addPointer(kOfxPropInstanceData, nullptr);
  p.addDouble(kOfxInteractPropPixelScale, {1, 1});
  p.addDouble(kOfxInteractPropBackgroundColour, {0, 0, 0});
  p.addDouble(kOfxInteractPropSuggestedColour, {1, 1, 1});
  p.addInt(kOfxInteractPropViewportSize, {1920, 1080});
  p.addInt(kOfxInteractPropHasAlpha, {0});
  p.addInt(kOfxInteractPropBitDepth, {8});
  p.addString(kOfxInteractPropSlaveToParam, {}, -1);
  p.addPointer(kOfxInteractPropDrawContext, nullptr);
  st = callEntryPoint(entry, impl_->overlay->handle(), kOfxActionCreateInstance, nullptr, nullptr);
  impl_->overlayCreated = accepted(st);
  if (!impl_->overlayCreated) impl_->overlay.reset();
  return st;
}

namespace {
OfxStatus overlayCall(InstanceImpl* inst, const std::string& action, double x, double y, double time) {
  if (!inst->overlayCreated) return kOfxStatErrBadHandle;
  PropertySet in;
  in.addPointer(kOfxPropEffectInstance, inst->node->handle());
  in.addDouble(kOfxPropTime, {time});
  in.addDouble(kOfxImageEffectPropRenderScale, {1, 1});
  in.addDouble(kOfxInteractPropPixelScale, {1, 1});
  in.addDouble(kOfxInteractPropBackgroundColour, {0, 0, 0});
  in.addInt(kOfxInteractPropViewportSize, {1920, 1080});
  in.addDouble(kOfxInteractPropPenPosition, {x, y});
  in.addInt(kOfxInteractPropPenViewportPosition, {static_cast<int>(x), static_cast<int>(y)});
  in.addDouble(kOfxInteractPropPenPressure, {1});
  in.addInt(kOfxPropKeySym, {0});
  in.addString(kOfxPropKeyString, {""});
  in.addPointer(kOfxInteractPropDrawContext, nullptr);
  return callEntryPoint(inst->overlayEntry, inst->overlay->handle(), action.c_str(), in.handle(), nullptr);
}
}  // namespace

OfxStatus Instance::overlayPen(const std::string& action, double x, double y, double time) {
  return overlayCall(impl_, action, x, y, time);
}
OfxStatus Instance::overlayAction(const std::string& action, double time) {
  return overlayCall(impl_, action, 0, 0, time);
}
int Instance::overlayRedraws() const {
  Lock lock(hostMutex());
  return impl_->overlay ? impl_->overlay->redraws : 0;
}

}  // namespace vorantel::ofxhost
