// The host and its bundles: loading a binary and describing its plug-ins.

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include "Internal.h"

namespace vorantel::ofxhost {

using namespace detail;
namespace fs = std::filesystem;

namespace detail {
// Wraps a message and status as the error side of a Result, so callers can return it directly.
std::unexpected<HostError> fail(std::string message, OfxStatus status) {
  return std::unexpected(HostError{std::move(message), status});
}

// kOfxStatReplyDefault counts as success as well as kOfxStatOK; load uses this, while describe
// demands kOfxStatOK alone.
bool accepted(OfxStatus st) { return st == kOfxStatOK || st == kOfxStatReplyDefault; }

OfxStatus callPlugin(OfxPlugin* plugin, const char* action, const void* handle, OfxPropertySetHandle in,
                     OfxPropertySetHandle out) {
  return callEntryPoint(plugin->mainEntry, handle, action, in, out);
}

// Names are looked up by the status value, so the array order must follow the codes 0 to 14; any
// other value gives a fixed text.
const char* statusName(OfxStatus status) {
  static const char* const names[] = {
      "kOfxStatOK",           "kOfxStatFailed",       "kOfxStatErrFatal",       "kOfxStatErrUnknown",
      "kOfxStatErrMissingHostFeature", "kOfxStatErrUnsupported", "kOfxStatErrExists", "kOfxStatErrFormat",
      "kOfxStatErrMemory",    "kOfxStatErrBadHandle", "kOfxStatErrBadIndex",    "kOfxStatErrValue",
      "kOfxStatReplyYes",     "kOfxStatReplyNo",      "kOfxStatReplyDefault"};
  return (status >= 0 && status <= 14) ? names[status] : "unknown status";
}
}  // namespace detail

// ---------------------------------------------------------------- Host

Host::Host(HostOptions options) : impl_(std::make_unique<HostImpl>()) {
  // Options are stored before the host properties are filled from them. The property set's handle
  // goes into the OfxHost record that load hands to the plug-ins.
  impl_->options = std::move(options);
  fillHostProperties(impl_->props, impl_->options);
  impl_->ofxHost.host = impl_->props.handle();
  impl_->ofxHost.fetchSuite = fetchSuite;
  startOpenCLDriver();
}

Host::~Host() = default;

PropertyView Host::properties() const { return PropertyView(&impl_->props); }

// Each call asks openclRuntime again and discards its error text; only whether a runtime came back
// matters.
bool Host::openclAvailable() {
  std::string error;
  return openclRuntime(error) != nullptr;
}

std::string Host::openclDeviceName() {
  std::string error;
  OpenCLRuntime* cl = openclRuntime(error);
  return cl ? cl->deviceName : std::string();
}

// Accepts a NAME.ofx.bundle directory or the binary itself, e.g. '/p/Blur.ofx.bundle' gives the
// binary '/p/Blur.ofx.bundle/Contents/Linux-x86-64/Blur.ofx'.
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
    // A directory path with a trailing slash has an empty filename, so the name comes from the
    // parent instead.
    if (name.empty()) name = p.parent_path().filename().string();
    const std::string suffix = ".ofx.bundle";
    // The name must be longer than the suffix, so a directory named just '.ofx.bundle' is refused.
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
    // A binary given directly is checked two levels up for Contents:
    // '/p/B.ofx.bundle/Contents/Linux-x86-64/B.ofx' gives bundle path '/p/B.ofx.bundle'. Otherwise
    // the binary's own directory is used.
    const fs::path contents = p.parent_path().parent_path();
    bundle->bundlePath = contents.filename() == "Contents" ? contents.parent_path().string() : p.parent_path().string();
  }

  // Clears any earlier error, so the dlerror call after a failed dlopen reports this load.
  dlerror();
  // RTLD_NODELETE keeps the library mapped even after the dlclose in the destructor.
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
  // OfxSetHost is optional; when exported, it receives the host record before any plug-in is
  // fetched.
  if (auto setHost = reinterpret_cast<OfxSetHostFunc>(dlsym(bundle->library, "OfxSetHost"))) {
    setHost(&impl_->ofxHost);
  }
  const int n = count();
  // Plug-ins that are not image effects of the expected API version are skipped, not refused; only
  // an empty result after the loop fails.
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
    // setHost must come before load, and load before describe; a failed load returns at once with
    // the plug-in's status.
    const OfxStatus loadStatus = callPlugin(plugin, kOfxActionLoad, nullptr, nullptr, nullptr);
    if (!accepted(loadStatus)) {
      return fail("plug-in '" + impl->identifier + "' failed to load: " + statusName(loadStatus), loadStatus);
    }
    impl->loaded = true;
    // The descriptor is a Descriptor-kind node, which clipDefine accepts while refusing
    // Instance-kind nodes.
    impl->descriptor = std::make_unique<EffectNode>();
    impl->descriptor->kind = NodeKind::Descriptor;
    impl->descriptor->options = &impl_->options;
    defineEffectDescriptorProperties(impl->descriptor->props, bundle->bundlePath, impl_->options);
    const OfxStatus describeStatus =
        callPlugin(plugin, kOfxActionDescribe, impl->descriptor->handle(), nullptr, nullptr);
    // Describe must return exactly kOfxStatOK. Its load already succeeded, so a failed plug-in is
    // unloaded before returning.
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
  // Ownership of the BundleImpl passes to the Bundle, whose destructor unloads the plug-ins and
  // closes the library.
  return std::make_unique<Bundle>(bundle.release());
}

// ---------------------------------------------------------------- Bundle

Bundle::Bundle(BundleImpl* impl) : impl_(impl) {}

// Each plug-in's contexts are cleared before its unload action runs. The library is closed only
// after the loop, and only plug-ins marked loaded get kOfxActionUnload.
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
// at() throws std::out_of_range for an index at or past pluginCount().
Plugin& Bundle::plugin(std::size_t index) { return *impl_->plugins.at(index)->facade; }
Plugin* Bundle::find(const std::string& identifier) {
  for (auto& p : impl_->plugins) {
    if (p->identifier == identifier) return p->facade.get();
  }
  return nullptr;
}

}  // namespace vorantel::ofxhost
