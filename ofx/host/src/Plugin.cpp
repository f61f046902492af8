// Plug-ins: contexts described on demand, parameter listings, instance creation.

#include <algorithm>

#include "Internal.h"

namespace vorantel::ofxhost {

using namespace detail;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

// Keeps one ContextDescriptor node per context in impl->contexts. On the first request it checks
// the supported-contexts list, copies the descriptor's properties plus the context name, and runs
// DescribeInContext. Only a successful describe is cached, so a failing context is tried again on
// the next call.
Result<EffectNode*> describedContext(PluginImpl* impl, const std::string& context) {
  auto it = impl->contexts.find(context);
  if (it != impl->contexts.end()) return it->second.get();
  PropertyView desc(&impl->descriptor->props);
  const auto contexts = desc.getStrings(kOfxImageEffectPropSupportedContexts);
  // An unsupported context fails before any node is built or any plug-in action runs.
  if (std::find(contexts.begin(), contexts.end(), context) == contexts.end()) {
    return fail("plug-in '" + impl->identifier + "' does not support the context " + context,
                kOfxStatErrUnsupported);
  }
  auto node = std::make_unique<EffectNode>();
  node->kind = NodeKind::ContextDescriptor;
  node->options = impl->descriptor->options;
  {
    Lock lock(hostMutex());
    node->props = impl->descriptor->props;
    node->props.addString(kOfxImageEffectPropContext, {context});
  }
  // The action's in-arguments carry the context name as well; it is already in the node's own
  // properties.
  PropertySet in;
  in.addString(kOfxImageEffectPropContext, {context});
  const OfxStatus st = callPlugin(impl->plugin, kOfxImageEffectActionDescribeInContext, node->handle(), in.handle(),
                                  nullptr);
  // On failure the node is destroyed with its unique_ptr and nothing is cached.
  if (st != kOfxStatOK) {
    return fail("plug-in '" + impl->identifier + "' failed to describe itself in " + context + ": " + statusName(st),
                st);
  }
  // The raw pointer is taken before the move; the node stays at the same address inside the map.
  EffectNode* result = node.get();
  impl->contexts.emplace(context, std::move(node));
  return result;
}
}  // namespace

namespace detail {
// A property that is absent reads as an empty string, 0 or an empty vector through PropertyView,
// so missing flags come out false.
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
  // Int values are widened to double; any other property type is read from its d member. A missing
  // property gives an empty vector.
  auto numbers = [&](const char* name) {
    std::vector<double> out;
    const Property* prop = p.props.find(name);
    if (prop) {
      for (const auto& x : prop->values) out.push_back(prop->type == PropType::Int ? x.i : x.d);
    }
    return out;
  };
  // Text types report their default as a string, other valued types as numbers; types without a
  // value leave both defaults empty.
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
}  // namespace detail

const std::string& Plugin::identifier() const { return impl_->identifier; }
unsigned int Plugin::versionMajor() const { return impl_->plugin->pluginVersionMajor; }
unsigned int Plugin::versionMinor() const { return impl_->plugin->pluginVersionMinor; }
int Plugin::apiVersion() const { return impl_->plugin->apiVersion; }
PropertyView Plugin::properties() const { return PropertyView(&impl_->descriptor->props); }

Result<std::vector<ParamInfo>> Plugin::parameters(const std::string& context) {
  // The context is described, or fetched from the cache, before the lock is taken for the
  // parameter walk.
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
  // Each view points into the cached descriptor's clip properties, so it reflects that node's
  // current state.
  for (const auto& c : (*node)->clips) out.emplace_back(c->name, PropertyView(&c->props));
  return out;
}

Result<PropertyView> Plugin::parameterProperties(const std::string& name, const std::string& context) {
  auto node = describedContext(impl_, context);
  if (!node) return std::unexpected(node.error());
  Param* p = (*node)->params.find(name);
  // An unknown name gives kOfxStatErrUnknown; the view returned points into the cached descriptor
  // node.
  if (p == nullptr) return fail("no parameter '" + name + "'", kOfxStatErrUnknown);
  return PropertyView(&p->props);
}

namespace {

// Saved values of parameters the plug-in still defines with the same type, as a reopened project gives them.
void restoreValues(EffectNode& node, const SavedValues& saved) {
  // Entries whose name is missing or whose type changed are skipped. Numbers are replaced only
  // when their count matches the current value's, while text is always copied. Keys are always
  // cleared, then each saved key is kept only when its count matches, and it gets empty text. For
  // example, saving {1, 2, 3} for a Double2D holding two numbers keeps the initial pair but still
  // drops the old keys.
  for (const auto& [name, value] : saved.params) {
    Param* p = node.params.find(name);
    if (p == nullptr || p->type != value.type) continue;
    if (value.numbers.size() == p->num.size()) p->num = value.numbers;
    p->str = value.text;
    p->keys.clear();
    for (const auto& [time, numbers] : value.keys) {
      if (numbers.size() == p->num.size()) p->keys.push_back(Key{time, numbers, {}});
    }
  }
}

}  // namespace

Result<std::unique_ptr<Instance>> Plugin::createInstance(const std::string& context) {
  // Equivalent to passing an empty set of saved values.
  return createInstance(SavedValues{}, context);
}

// Builds the instance node from the described context: it copies the descriptor's properties and
// adds fixed project values (1920×1080, 25 fps, duration 1). Each clip is given float RGBA,
// premultiplied and connected, and each parameter is copied, retyped and initialised before the
// saved values are applied. The CreateInstance action runs after the lock is released, and a
// status that accepted rejects discards the whole InstanceImpl.
Result<std::unique_ptr<Instance>> Plugin::createInstance(const SavedValues& saved, const std::string& context) {
  auto described = describedContext(impl_, context);
  if (!described) return std::unexpected(described.error());
  EffectNode* desc = *described;
  auto inst = std::make_unique<InstanceImpl>();
  inst->plugin = impl_;
  inst->node = std::make_unique<EffectNode>();
  EffectNode& node = *inst->node;
  node.kind = NodeKind::Instance;
  node.options = desc->options;
  // This back pointer is what setValues reads to pass the instance to paramEditedByPlugin.
  node.instance = inst.get();
  {
    Lock lock(hostMutex());
    // Copies are taken while holding hostMutex, the same lock every suite function takes.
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
      // The frame range is a single frame at 0, consistent with the one-frame effect duration set
      // on the node.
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
      // Initial values are set before restoreValues runs, so saved values overwrite them and
      // unmatched entries leave the defaults alone.
      initialiseValue(*param);
      node.params.params.push_back(std::move(param));
    }
    restoreValues(node, saved);
  }
  // The action is sent only once the node, its clips and its parameters are complete.
  const OfxStatus st = callInstance(inst.get(), kOfxActionCreateInstance, nullptr, nullptr);
  if (!accepted(st)) {
    return fail("plug-in '" + impl_->identifier + "' failed to create an instance: " + statusName(st), st);
  }
  // Ownership of the InstanceImpl moves to the Instance through release.
  return std::make_unique<Instance>(inst.release());
}

}  // namespace vorantel::ofxhost
