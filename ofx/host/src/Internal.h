#pragma once
// Internal records of the host: property sets, parameters, clips, effect nodes and the suites.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "vorantel/ofxhost/Host.h"

namespace vorantel::ofxhost::detail {

// One lock for every host record: suite calls take it briefly, actions run without it.
std::recursive_mutex& hostMutex();

// A copy of a text that lives as long as the process: what the host hands out as a C string.
const char* intern(const std::string& text);

enum class PropType { Pointer, String, Double, Int };

struct Value {
  void* p = nullptr;
  std::string s;
  double d = 0;
  int i = 0;
};

struct Property {
  PropType type = PropType::Int;
  int fixedDimension = -1;  // -1: the dimension grows as values are appended
  std::vector<Value> values;
  std::vector<Value> defaults;
  int suiteWrites = 0;  // successful writes through the property suite (the plug-in's), for tests to count
};

constexpr std::uint32_t kPropMagic = 0x50524f50;
constexpr std::uint32_t kParamMagic = 0x5041524d;
constexpr std::uint32_t kParamSetMagic = 0x50534554;
constexpr std::uint32_t kClipMagic = 0x434c4950;
constexpr std::uint32_t kEffectMagic = 0x45464654;
constexpr std::uint32_t kInteractMagic = 0x494e5452;

// A closed property set: only properties the host defined can be read or written.
struct PropertySet {
  std::uint32_t magic = kPropMagic;
  std::map<std::string, Property> props;

  ~PropertySet() { magic = 0; }
  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static PropertySet* from(OfxPropertySetHandle h);

  // Definitions; a dimension of -1 makes a growing property that starts with the given values.
  void addInt(const std::string& name, std::vector<int> values, int dimension = 0);
  void addDouble(const std::string& name, std::vector<double> values, int dimension = 0);
  void addString(const std::string& name, std::vector<std::string> values, int dimension = 0);
  void addPointer(const std::string& name, void* value);
  // Host-side writes, defining the property when it is missing.
  void setInt(const std::string& name, int index, int value);
  void setDouble(const std::string& name, int index, double value);
  void setString(const std::string& name, int index, const std::string& value);
  void setPointer(const std::string& name, int index, void* value);
  const Property* find(const std::string& name) const;
};

struct Key {
  double time = 0;
  std::vector<double> num;
  std::string str;
};

struct EffectNode;
struct InstanceImpl;

struct Param {
  std::uint32_t magic = kParamMagic;
  std::string name;
  std::string type;
  PropertySet props;
  EffectNode* owner = nullptr;
  // Values on the instance side.
  std::vector<double> num;
  std::string str;
  std::vector<Key> keys;

  ~Param() { magic = 0; }
  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  static Param* from(OfxParamHandle h);
};

struct ParamSet {
  std::uint32_t magic = kParamSetMagic;
  EffectNode* owner = nullptr;
  PropertySet props;
  std::vector<std::unique_ptr<Param>> params;  // definition order

  ~ParamSet() { magic = 0; }
  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
  static ParamSet* from(OfxParamSetHandle h);
  Param* find(const std::string& name) const;
};

struct Clip {
  std::uint32_t magic = kClipMagic;
  std::string name;
  PropertySet props;
  EffectNode* owner = nullptr;

  ~Clip() { magic = 0; }
  OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
  static Clip* from(OfxImageClipHandle h);
};

enum class NodeKind { Descriptor, ContextDescriptor, Instance };

struct EffectNode {
  std::uint32_t magic = kEffectMagic;
  NodeKind kind = NodeKind::Descriptor;
  const HostOptions* options = nullptr;  // of the host that made the node
  PropertySet props;
  ParamSet params;
  std::vector<std::unique_ptr<Clip>> clips;
  InstanceImpl* instance = nullptr;

  EffectNode() { params.owner = this; }
  ~EffectNode() { magic = 0; }
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  static EffectNode* from(OfxImageEffectHandle h);
  Clip* findClip(const std::string& name) const;
};

struct InteractNode {
  std::uint32_t magic = kInteractMagic;
  PropertySet props;
  int redraws = 0;
  ~InteractNode() { magic = 0; }
  OfxInteractHandle handle() { return reinterpret_cast<OfxInteractHandle>(this); }
  static InteractNode* from(OfxInteractHandle h);
};

// An image handed to the plug-in by clipGetImage.
struct ImageRecord {
  PropertySet props;
};

// What clipGetImage serves on the thread that runs a render.
struct RenderContext {
  InstanceImpl* instance = nullptr;
  const ImageBuffer* source = nullptr;
  ImageBuffer* output = nullptr;
  void* sourceData = nullptr;  // host pointer (the bottom row), cl_mem or device pointer
  void* outputData = nullptr;
  OfxRectI sourceBounds{0, 0, 0, 0};
  int sourceRowBytes = 0;
  int outputRowBytes = 0;
  std::vector<Message> messages;
  std::vector<std::unique_ptr<ImageRecord>> images;
  int imageCounter = 0;
};

// A host-memory image laid out as a request asks (RenderRequest::rowPadding and negativeRowBytes): a copy of
// a buffer's rows with padding after each, bottom-up or top-down in memory.
class LaidOutImage {
public:
  LaidOutImage(const ImageBuffer& buffer, int padding, bool topDown);
  void* data() { return row(0); }  // the bottom row, as OfxImagePropData addresses it
  int rowBytes() const { return rowBytes_; }
  // Copies the rows back into a buffer of the same size.
  void copyTo(ImageBuffer& buffer) const;
  bool paddingIntact() const;

private:
  std::byte* row(int y);
  const std::byte* row(int y) const;
  std::vector<std::byte> storage_;
  std::size_t pixelBytes_ = 0;
  int height_ = 0;
  int rowBytes_ = 0;
};

struct OpenCLRuntime;

struct HostImpl {
  HostOptions options;
  PropertySet props;
  OfxHost ofxHost{};
};

struct PluginImpl {
  BundleImpl* bundle = nullptr;
  OfxPlugin* plugin = nullptr;
  std::string identifier;
  std::unique_ptr<EffectNode> descriptor;
  std::map<std::string, std::unique_ptr<EffectNode>> contexts;
  std::unique_ptr<Plugin> facade;
  bool loaded = false;
};

struct BundleImpl {
  HostImpl* host = nullptr;
  std::string bundlePath;
  std::string binaryPath;
  void* library = nullptr;
  std::vector<std::unique_ptr<PluginImpl>> plugins;
};

struct InstanceImpl {
  PluginImpl* plugin = nullptr;
  std::unique_ptr<EffectNode> node;
  std::vector<Message> messages;
  std::unique_ptr<InteractNode> overlayDescriptor;
  std::unique_ptr<InteractNode> overlay;
  OfxPluginEntryPoint* overlayEntry = nullptr;
  bool overlayCreated = false;
  bool projectSizeSet = false;  // set by Instance::setProjectSize; renders then keep it
};

// Suites.
const OfxPropertySuiteV1* propertySuite();
const OfxImageEffectSuiteV1* imageEffectSuite();
const OfxParameterSuiteV1* parameterSuite();
const OfxMultiThreadSuiteV1* multiThreadSuite();
const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version);
void fillHostProperties(PropertySet& props, const HostOptions& options);
// An older host (HostOptions::olderHost) does not know the properties OFX 1.5 and 1.5.1 added: removes them.
void dropNewerProperties(PropertySet& props, const HostOptions& options);
// True when the host defines properties of that name (false for the newer ones on an older host).
bool knowsProperty(const HostOptions& options, const std::string& name);

// Current render of this thread (set by render, carried into multi-thread suite workers).
RenderContext*& currentRender();

// OpenCL road.
struct OpenCLRuntime {
  void* platform = nullptr;
  void* device = nullptr;
  void* context = nullptr;
  void* queue = nullptr;
  std::string deviceName;
  ~OpenCLRuntime();
};
// The process-wide OpenCL context and queue, made on first use and kept until the process ends: plug-ins
// key their caches by queue, so a queue address must never come back for another queue. Null when there
// is no device; error then says why.
OpenCLRuntime* openclRuntime(std::string& error);
// Makes the OpenCL driver's first calls (platforms and their devices), once per process. Some drivers
// crash when two threads make their first calls at the same moment; a host cannot order its own first
// calls with a plug-in's, so it makes them before any plug-in is loaded.
void startOpenCLDriver();
// Buffer helpers; return an error text or "".
std::string clCreateFilledBuffer(OpenCLRuntime& cl, const void* data, std::size_t bytes, void** buffer);
std::string clReadBuffer(OpenCLRuntime& cl, void* buffer, void* data, std::size_t bytes);
void clReleaseBufferObject(void* buffer);

}  // namespace vorantel::ofxhost::detail

namespace vorantel::ofxhost::detail {

struct TypeInfo {
  int dimension = 0;  // number of numeric values; 0 for text values
  bool isInt = false;
  bool isText = false;
  bool interpolates = false;  // linear between keys; otherwise a key holds until the next one
  bool hasValue = false;
  bool known = false;
};
TypeInfo typeInfo(const std::string& type);

// Property sets of the host's records.
void defineParamProperties(PropertySet& props, const std::string& type, const std::string& name);
void defineEffectDescriptorProperties(PropertySet& props, const std::string& bundlePath, const HostOptions& options);
void defineClipDescriptorProperties(PropertySet& props, const std::string& name);

// Parameter values on the instance side.
std::vector<double> numericAt(const Param& p, double time);
std::string textAt(const Param& p, double time);
// Sets a value (at a time: a keyframe); checks ranges, choice indices and str-choice values.
OfxStatus setNumeric(Param& p, const std::vector<double>& values, const double* time);
OfxStatus setText(Param& p, const std::string& value, const double* time);
void initialiseValue(Param& p);

// Actions on an instance: a plug-in edit made inside an action is announced to the plug-in once the
// outermost action on that thread has returned, so the plug-in is never re-entered.
OfxStatus callInstance(InstanceImpl* inst, const char* action, OfxPropertySetHandle in, OfxPropertySetHandle out);
OfxStatus sendParamChanged(InstanceImpl* inst, const std::string& name, const char* reason, double time);
void paramEditedByPlugin(InstanceImpl* inst, const std::string& name);

}  // namespace vorantel::ofxhost::detail
namespace vorantel::ofxhost::detail { void dropPending(InstanceImpl* inst); }
namespace vorantel::ofxhost::detail {
// Calls any entry point of a plug-in (effect or interact) as an action, with the same deferral of plug-in edits.
OfxStatus callEntryPoint(OfxPluginEntryPoint* entry, const void* handle, const char* action, OfxPropertySetHandle in,
                         OfxPropertySetHandle out);
const char* statusName(OfxStatus status);
// A failed host call as the public classes report it.
std::unexpected<HostError> fail(std::string message, OfxStatus status = kOfxStatFailed);
bool accepted(OfxStatus st);
OfxStatus callPlugin(OfxPlugin* plugin, const char* action, const void* handle, OfxPropertySetHandle in,
                     OfxPropertySetHandle out);
ParamInfo paramInfo(const Param& p);
}  // namespace vorantel::ofxhost::detail
namespace vorantel::ofxhost::detail { std::map<PropertySet*, RenderContext*>& liveImagesRegistry(); }
