#pragma once
// Image effects: factories, effect and clip descriptors, effect instances, clips, images and the
// arguments of the actions the layer dispatches.

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ofxsCore.h"
#include "ofxsInteract.h"
#include "ofxsMessage.h"
#include "ofxsParam.h"

namespace OFX {

class ImageEffect;
class ImageEffectDescriptor;

// ---------------------------------------------------------------- factories

class PluginFactory {
public:
  virtual ~PluginFactory() = default;
  virtual void load() {}
  virtual void unload() {}
  virtual void describe(ImageEffectDescriptor& desc) = 0;
  virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
  virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
  virtual const std::string& getID() const = 0;
  virtual const std::string& getUID() const = 0;
  virtual unsigned int getMajorVersion() const = 0;
  virtual unsigned int getMinorVersion() const = 0;
  virtual OfxPluginEntryPoint* getMainEntry() = 0;
};

typedef std::vector<PluginFactory*> PluginFactoryArray;

namespace Plugin {
// Defined by the plug-in: appends its factories. Called once per process, on the first use of
// OfxGetNumberOfPlugins or OfxGetPlugin.
void getPluginIDs(PluginFactoryArray& ids);
}  // namespace Plugin

namespace Private {
// Dispatches one action to the factory whose unique id is uid; never lets an exception out.
OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, const char* uid);
// The host calls each plug-in of a module through a main entry of its own, which is all that tells
// the plug-ins apart. A factory claims one for its unique id: the same entry for the same id, a new
// one for a new id (at most maxMainEntries per module; past that, null).
inline constexpr int maxMainEntries = 16;
OfxPluginEntryPoint* claimMainEntry(const std::string& uid);
}  // namespace Private

template <class FACTORY>
class PluginFactoryHelper : public PluginFactory {
public:
  PluginFactoryHelper(const std::string& id, unsigned int majorVersion, unsigned int minorVersion)
      : id_(id), major_(majorVersion), minor_(minorVersion) {
    std::ostringstream uid;
    uid << id << majorVersion << minorVersion;
    uid_ = uid.str();
    mainEntry_ = Private::claimMainEntry(uid_);
  }
  const std::string& getID() const override { return id_; }
  const std::string& getUID() const override { return uid_; }
  unsigned int getMajorVersion() const override { return major_; }
  unsigned int getMinorVersion() const override { return minor_; }
  OfxPluginEntryPoint* getMainEntry() override { return mainEntry_; }

private:
  std::string id_;
  std::string uid_;
  unsigned int major_;
  unsigned int minor_;
  OfxPluginEntryPoint* mainEntry_ = nullptr;
};

// ---------------------------------------------------------------- descriptors

class ClipDescriptor {
public:
  ClipDescriptor(const std::string& name, OfxPropertySetHandle props);
  const std::string& getName() const { return name_; }
  PropertySet& getPropertySet() { return props_; }
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void addSupportedComponent(PixelComponentEnum components);
  void setTemporalClipAccess(bool v);
  void setSupportsTiles(bool v);
  void setIsMask(bool v);
  void setOptional(bool v);
  void setFieldExtraction(FieldEnum field);

private:
  std::string name_;
  PropertySet props_;
};

class ImageEffectDescriptor : public ParamSetDescriptor {
public:
  explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
  ~ImageEffectDescriptor() override;

  PropertySet& getPropertySet() { return props_; }
  OfxImageEffectHandle getHandle() const { return handle_; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setVersion(int major, int minor, int micro, int build, const std::string& versionLabel);
  void setPluginGrouping(const std::string& grouping);
  void setPluginDescription(const std::string& description);
  void addSupportedContext(ContextEnum context);
  void addSupportedBitDepth(BitDepthEnum depth);
  void setSingleInstance(bool v);
  void setHostFrameThreading(bool v);
  void setSupportsMultiResolution(bool v);
  void setSupportsTiles(bool v);
  void setTemporalClipAccess(bool v);
  void setRenderTwiceAlways(bool v);
  void setSupportsMultipleClipDepths(bool v);
  void setSupportsMultipleClipPARs(bool v);
  void setRenderThreadSafety(RenderSafetyEnum safety);
  // GPU render support, as the "true"/"false" strings of the GPU properties; ignored by hosts without them.
  void setSupportsOpenCLRender(bool v);
  void setSupportsCudaRender(bool v);
  void setSupportsCudaStream(bool v);
  void setSupportsMetalRender(bool v);
  // Takes ownership of the descriptor and publishes its entry point.
  void setOverlayInteractDescriptor(EffectOverlayDescriptor* desc);

  ClipDescriptor* defineClip(const std::string& name);

private:
  OfxImageEffectHandle handle_;
  PropertySet props_;
  std::map<std::string, std::unique_ptr<ClipDescriptor>> clips_;
  std::unique_ptr<EffectOverlayDescriptor> overlay_;
};

// ---------------------------------------------------------------- images and clips

class Image {
public:
  // Takes over an image the host handed out; the destructor gives it back.
  explicit Image(OfxPropertySetHandle props);
  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  PropertySet& getPropertySet() { return props_; }
  void* getPixelData() const { return data_; }
  const OfxRectI& getBounds() const { return bounds_; }
  const OfxRectI& getRegionOfDefinition() const { return rod_; }
  int getRowBytes() const { return rowBytes_; }
  BitDepthEnum getPixelDepth() const { return depth_; }
  PixelComponentEnum getPixelComponents() const { return components_; }
  OfxPointD getRenderScale() const { return renderScale_; }
  double getPixelAspectRatio() const { return par_; }
  FieldEnum getField() const { return field_; }
  std::string getUniqueIdentifier() const { return uid_; }
  // Address of pixel (x, y) in host memory; null outside the bounds.
  void* getPixelAddress(int x, int y) const;

private:
  PropertySet props_;
  void* data_ = nullptr;
  OfxRectI bounds_{0, 0, 0, 0};
  OfxRectI rod_{0, 0, 0, 0};
  int rowBytes_ = 0;
  BitDepthEnum depth_ = eBitDepthNone;
  PixelComponentEnum components_ = ePixelComponentNone;
  OfxPointD renderScale_{1, 1};
  double par_ = 1;
  FieldEnum field_ = eFieldNone;
  std::string uid_;
};

class Clip {
public:
  Clip(ImageEffect* effect, const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props);

  const std::string& name() const { return name_; }
  const std::string& getName() const { return name_; }
  OfxImageClipHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }

  BitDepthEnum getPixelDepth() const;
  PixelComponentEnum getPixelComponents() const;
  BitDepthEnum getUnmappedPixelDepth() const;
  PixelComponentEnum getUnmappedPixelComponents() const;
  bool isConnected() const;
  double getPixelAspectRatio() const;
  double getFrameRate() const;
  OfxRectD getRegionOfDefinition(double t) const;
  // The image at time t (the caller deletes it); null when the host has none (kOfxStatFailed).
  Image* fetchImage(double t);
  Image* fetchImage(double t, const OfxRectD& bounds);

private:
  ImageEffect* effect_;
  std::string name_;
  OfxImageClipHandle handle_;
  PropertySet props_;
};

// ---------------------------------------------------------------- action arguments

struct RenderArguments {
  double time = 0;
  OfxPointD renderScale{1, 1};
  OfxRectI renderWindow{0, 0, 0, 0};
  FieldEnum fieldToRender = eFieldNone;
  bool sequentialRenderStatus = false;
  bool interactiveRenderStatus = false;
  bool renderQualityDraft = false;
  bool isEnabledOpenGLRender = false;
  bool isEnabledCudaRender = false;
  void* pCudaStream = nullptr;
  bool isEnabledMetalRender = false;
  void* pMetalCmdQ = nullptr;
  bool isEnabledOpenCLRender = false;
  void* pOpenCLCmdQ = nullptr;
  // The host flagged the render without spatial awareness (OFX 1.5.1): each output pixel may depend
  // only on the same input pixel, as when the host bakes the effect into a LUT.
  bool noSpatialAwareness = false;
};

struct InstanceChangedArgs {
  InstanceChangeReason reason = eChangeUserEdit;
  double time = 0;
  OfxPointD renderScale{1, 1};
};

struct IsIdentityArguments {
  double time = 0;
  OfxPointD renderScale{1, 1};
  OfxRectI renderWindow{0, 0, 0, 0};
  FieldEnum fieldToRender = eFieldNone;
};

struct RegionOfDefinitionArguments {
  double time = 0;
  OfxPointD renderScale{1, 1};
};

struct BeginSequenceRenderArguments {
  OfxRangeD frameRange{0, 0};
  double frameStep = 1;
  bool isInteractive = false;
  OfxPointD renderScale{1, 1};
  bool isEnabledOpenCLRender = false;
  void* pOpenCLCmdQ = nullptr;
  bool isEnabledCudaRender = false;
  void* pCudaStream = nullptr;
};

struct EndSequenceRenderArguments {
  bool isInteractive = false;
  OfxPointD renderScale{1, 1};
};

// ---------------------------------------------------------------- effect instance

class ImageEffect : public ParamSet {
public:
  explicit ImageEffect(OfxImageEffectHandle handle);
  ~ImageEffect() override;

  OfxImageEffectHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }
  ContextEnum getContext() const { return context_; }

  Clip* fetchClip(const std::string& name);
  OfxPointD getProjectSize() const;
  OfxPointD getProjectOffset() const;
  OfxPointD getProjectExtent() const;
  double getProjectPixelAspectRatio() const;
  double getFrameRate() const;
  bool abort() const;

  // Sends a message through the host's message suite; never throws.
  Message::MessageReplyEnum sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                        const std::string& msg);

  // Actions; the defaults leave the host's default behaviour.
  virtual void render(const RenderArguments& args) = 0;
  virtual bool isIdentity(const IsIdentityArguments& args, Clip*& identityClip, double& identityTime);
  virtual bool getRegionOfDefinition(const RegionOfDefinitionArguments& args, OfxRectD& rod);
  virtual void beginSequenceRender(const BeginSequenceRenderArguments& args);
  virtual void endSequenceRender(const EndSequenceRenderArguments& args);
  virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
  virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);
  virtual void purgeCaches();
  virtual void syncPrivateData();

private:
  OfxImageEffectHandle handle_;
  PropertySet props_;
  ContextEnum context_ = eContextNone;
  std::mutex clipsMutex_;  // render threads may fetch clips while another action does
  std::map<std::string, std::unique_ptr<Clip>> clips_;
};

namespace Private {
// The instance behind an effect handle (its kOfxPropInstanceData), or null.
ImageEffect* retrieveImageEffectPointer(OfxImageEffectHandle handle);
}  // namespace Private

}  // namespace OFX
