#pragma once
// The project's OFX host: loads plug-in bundles with dlopen, offers the host suites, describes and
// instantiates image effects, sets their parameters and renders frames from host memory or as an
// OpenCL host. Everything reaches the plug-in through the OFX C API only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxImageEffect.h"

namespace vorantel::ofxhost {

namespace detail {
struct PropertySet;
struct EffectNode;
struct BundleImpl;
struct PluginImpl;
struct InstanceImpl;
struct HostImpl;
}  // namespace detail

struct HostError {
  std::string message;
  OfxStatus status = kOfxStatFailed;
};

template <class T>
using Result = std::expected<T, HostError>;

// A message the plug-in sent through the message suite.
struct Message {
  std::string type;  // "OfxMessageError", "OfxMessageWarning", ...
  std::string id;
  std::string text;
};

// Read access to one of the host's property sets.
class PropertyView {
public:
  explicit PropertyView(const detail::PropertySet* set = nullptr) : set_(set) {}
  bool has(const std::string& name) const;
  int dimension(const std::string& name) const;
  // How many times the property was written through the property suite (by the plug-in) since the set was made.
  int suiteWrites(const std::string& name) const;
  std::string getString(const std::string& name, int index = 0) const;
  int getInt(const std::string& name, int index = 0) const;
  double getDouble(const std::string& name, int index = 0) const;
  void* getPointer(const std::string& name, int index = 0) const;
  std::vector<std::string> getStrings(const std::string& name) const;
  std::vector<int> getInts(const std::string& name) const;
  std::vector<double> getDoubles(const std::string& name) const;

private:
  const detail::PropertySet* set_;
};

// A frame in host memory. Rows are bottom-up as OFX images are: row 0 is the bottom of the frame.
struct ImageBuffer {
  int width = 0;
  int height = 0;
  std::string depth = kOfxBitDepthFloat;          // kOfxBitDepthByte / Short / Half / Float
  std::string components = kOfxImageComponentRGBA;  // RGBA / RGB / Alpha
  std::vector<std::byte> data;

  static ImageBuffer rgbaFloat(int width, int height);
  int componentCount() const;
  int bytesPerComponent() const;
  std::size_t rowBytes() const;
  // Float RGBA access (only for float RGBA buffers).
  float* pixel(int x, int y);
  const float* pixel(int x, int y) const;
};

// Description of one parameter, as the plug-in defined it.
struct ParamInfo {
  std::string name;
  std::string type;  // kOfxParamType...
  std::string label;
  std::string hint;
  std::string parent;
  bool secret = false;
  bool enabled = true;
  bool animates = false;
  bool persistent = false;
  bool evaluateOnChange = false;
  std::vector<double> numericDefault;  // numeric types
  std::string stringDefault;           // string and str-choice types
  std::vector<double> min, max, displayMin, displayMax;
  double increment = 0;
  std::string doubleType;
  std::vector<std::string> options;  // choice labels
  std::vector<std::string> enums;    // str-choice values
  std::vector<std::string> children;  // page children
};

struct RenderRequest {
  double time = 0;
  const ImageBuffer* source = nullptr;  // null: the source clip has no image
  ImageBuffer* output = nullptr;
  std::optional<OfxRectI> window;  // default: the whole output; must lie inside it
  bool opencl = false;             // render as an OpenCL host: images are cl_mem buffers on the host's queue
  // With opencl: false hands the buffers with a null "OfxImageEffectPropOpenCLCommandQueue", as a faulty host may.
  bool openclQueue = true;
  bool sequence = true;            // wrap the render in begin/end sequence render
  bool askIdentity = true;         // ask the plug-in first whether the frame is its source unchanged
  // Flag the render without spatial awareness ("OfxImageEffectPropNoSpatialAwareness" = "true" in the render
  // arguments, as hosts do to bake an effect into a LUT): each output pixel may depend only on the same input
  // pixel. Only for plug-ins that declare it, and only on a host that knows the property (OFX 1.5.1).
  bool noSpatialAwareness = false;
  // How the host lays out host-memory images (GPU images stay packed), as hosts may: rowPadding bytes after
  // each row's pixels (kOfxImagePropRowBytes then exceeds the packed width), and rows stored top-down in memory
  // (negative kOfxImagePropRowBytes; the data pointer still addresses the bottom row, the last in memory). The
  // padding holds not-a-number bytes, and a plug-in that writes into the output's padding fails the render.
  int rowPadding = 0;
  bool negativeRowBytes = false;
  // Where the source lies in the output's pixel coordinates: its bounds are (x, y, x + width, y + height) of
  // the source buffer, whose size may then differ from the output's. Unset: (0, 0), and the sizes must match.
  std::optional<OfxPointI> sourceOrigin;
  // Render as a CUDA host: "OfxImageEffectPropCudaEnabled" = 1 and the buffers' own addresses handed over as
  // device memory, which the caller's CUDA driver must reach (a test's stand-in driver: the host has no CUDA
  // of its own). The stream is optional: null leaves "OfxImageEffectPropCudaStream" out.
  bool cuda = false;
  void* cudaStream = nullptr;
};

struct RenderResult {
  OfxStatus status = kOfxStatOK;
  std::vector<Message> messages;  // sent by the plug-in during this render; the host's own errors have type "host"
  int unreleasedImages = 0;       // images the plug-in fetched and never released
  bool identity = false;          // the plug-in declared the frame an identity; the host copied the source
};

class Instance;
class Bundle;

// The persistent parameter values of an instance, as a host saves them with a project: value and keys
// per parameter, by name.
struct SavedValues {
  struct Value {
    std::string type;
    std::vector<double> numbers;
    std::string text;
    std::vector<std::pair<double, std::vector<double>>> keys;  // time, value
  };
  std::vector<std::pair<std::string, Value>> params;
};

class Plugin {
public:
  const std::string& identifier() const;
  unsigned int versionMajor() const;
  unsigned int versionMinor() const;
  int apiVersion() const;
  // The effect descriptor's properties after the describe action.
  PropertyView properties() const;
  // Describes the effect in a context (once) and returns its parameters in definition order.
  Result<std::vector<ParamInfo>> parameters(const std::string& context = kOfxImageEffectContextFilter);
  // Clip descriptors of a context: name and properties, in definition order.
  Result<std::vector<std::pair<std::string, PropertyView>>> clips(
      const std::string& context = kOfxImageEffectContextFilter);
  Result<PropertyView> parameterProperties(const std::string& name,
                                           const std::string& context = kOfxImageEffectContextFilter);
  Result<std::unique_ptr<Instance>> createInstance(const std::string& context = kOfxImageEffectContextFilter);
  // An instance whose parameters start from saved values (those of parameters the plug-in still defines
  // with the same type), as when a host reopens a project.
  Result<std::unique_ptr<Instance>> createInstance(const SavedValues& saved,
                                                   const std::string& context = kOfxImageEffectContextFilter);

  explicit Plugin(detail::PluginImpl* impl) : impl_(impl) {}

private:
  detail::PluginImpl* impl_;
};

class Instance {
public:
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  Plugin& plugin();
  PropertyView properties() const;
  Result<PropertyView> clipProperties(const std::string& clip) const;
  Result<PropertyView> paramProperties(const std::string& name) const;
  std::vector<std::string> paramNames() const;
  Result<std::string> paramType(const std::string& name) const;

  // User edits: each sends the instance-changed actions (reason user edited) at time 0.
  Result<void> setDouble(const std::string& name, double value);
  Result<void> setInt(const std::string& name, int value);
  Result<void> setBool(const std::string& name, bool value);
  Result<void> setString(const std::string& name, const std::string& value);  // string and str-choice
  Result<void> setChoice(const std::string& name, int index);
  Result<void> setDouble2D(const std::string& name, double x, double y);
  // The same, chosen by the parameter's type: a number sets double, integer, choice (index) and boolean
  // parameters; a text sets string and str-choice parameters and is parsed for any other (setFromText).
  Result<void> setParam(const std::string& name, double value);
  Result<void> setParam(const std::string& name, int value);
  Result<void> setParam(const std::string& name, bool value);
  Result<void> setParam(const std::string& name, const std::string& value);
  Result<void> setParam(const std::string& name, const char* value) { return setParam(name, std::string(value)); }
  // A press of a push button: the instance-changed actions alone.
  Result<void> pressButton(const std::string& name);
  // A keyframe of a numeric parameter; values between keys are linearly interpolated.
  Result<void> setKey(const std::string& name, double time, double value);
  // Parses a text as the parameter's type (the tool's --set): numbers, true/false/on/off/yes/no/1/0,
  // choice option index or label, str-choice value or label, "x,y" for 2D parameters.
  Result<void> setFromText(const std::string& name, const std::string& text);

  Result<double> getDouble(const std::string& name, double time = 0) const;
  Result<int> getInt(const std::string& name, double time = 0) const;  // int, boolean, choice
  Result<bool> getBool(const std::string& name, double time = 0) const;
  Result<std::string> getString(const std::string& name, double time = 0) const;
  Result<std::pair<double, double>> getDouble2D(const std::string& name, double time = 0) const;
  Result<unsigned int> keyCount(const std::string& name) const;

  // Defines (or sets) an integer property on a clip, for properties a host may add.
  Result<void> setClipIntProperty(const std::string& clip, const std::string& property, int value);
  // Sets an integer property of a parameter, as the host's user interface does (secret, enabled).
  Result<void> setParamIntProperty(const std::string& name, const std::string& property, int value);

  // The project's size in canonical pixels (kOfxImageEffectPropProjectSize and its extent); 1920 x 1080
  // until set. A render without a size of its own uses the output image's size.
  void setProjectSize(double width, double height);
  // The values of the parameters the plug-in marked persistent.
  SavedValues saveValues() const;
  // The effect handle the plug-in sees, for test-only entry points of a plug-in.
  OfxImageEffectHandle handle() const;

  RenderResult render(const RenderRequest& request);

  // Every message sent for this instance outside renders and inside them.
  std::vector<Message> messages() const;
  void clearMessages();

  // Overlay interact of the effect: create it, then drive pen and focus actions.
  OfxStatus overlayCreate();
  OfxStatus overlayPen(const std::string& action, double x, double y, double time = 0);
  OfxStatus overlayAction(const std::string& action, double time = 0);
  int overlayRedraws() const;

  explicit Instance(detail::InstanceImpl* impl);

private:
  friend class Plugin;
  detail::InstanceImpl* impl_;
};

class Bundle {
public:
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  const std::string& bundlePath() const;
  const std::string& binaryPath() const;
  std::size_t pluginCount() const;
  Plugin& plugin(std::size_t index);
  Plugin* find(const std::string& identifier);

  explicit Bundle(detail::BundleImpl* impl);

private:
  detail::BundleImpl* impl_;
};

struct HostOptions {
  std::string name = "org.vorantel.ofxhost";
  std::string label = "Vorantel OFX Host";
  int version[3] = {1, 0, 0};
  // Act as a host built on the standard's host library before OFX 1.5: its property sets reject the effect and
  // host properties OFX 1.5 and 1.5.1 added (GPU rendering, string choices, spatial awareness, colour management),
  // it reports API version 1.4 and it has no string-valued choices.
  bool olderHost = false;
  // With olderHost: keep the OpenCL render properties, as the extension some hosts offered before OFX 1.5.
  bool openclExtension = false;
  // Announce a parameter write of the plug-in to it from inside the write (instance changed, reason plug-in
  // edited), as the API allows; by default the announcement waits until the outermost action has returned.
  bool announceWritesInside = false;
  // Check parameter writes against the parameters' ranges (a value outside or not a number is refused). Off,
  // the host keeps any number it is given, as hosts that never enforce ranges do.
  bool enforceRanges = true;
  // Draw the host's own overlay handle for 2D double parameters ("OfxParamPropHasHostOverlayHandle" 1).
  bool hostOverlayHandle = false;
  // Keep keyframes for the plug-in. Off, the parameter suite's keyframe functions (count, key time, key index,
  // delete one, delete all) answer kOfxStatErrMissingHostFeature, as the standard's host library does for a host
  // that adds no keyframes of its own.
  bool keyframes = true;
};

class Host {
public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads a bundle ("NAME.ofx.bundle", found as Contents/Linux-x86-64/NAME.ofx) or a binary directly,
  // lists its plug-ins, and loads and describes each one.
  Result<std::unique_ptr<Bundle>> load(const std::string& path);
  PropertyView properties() const;
  // True when an OpenCL device is there for the OpenCL road. Its context and queue are made on first
  // use and shared by every host of the process for its whole life.
  bool openclAvailable();
  std::string openclDeviceName();

private:
  std::unique_ptr<detail::HostImpl> impl_;
};

}  // namespace vorantel::ofxhost
