// A small gain/invert effect written with the support layer; the host tests drive it through the C API.

#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "ofxsImageEffect.h"
#include "ofxsProcessing.h"

namespace {

// Parameter values read once per render, so the pixel loop never touches a parameter. The defaults
// give a pass-through: gain 1, no inversion, alpha copied.
struct Settings {
  float gain = 1;
  bool invert = false;
  bool alpha = false;
};

// Works on packed RGBA floats, so src and dst must each hold 4*pixels floats. Colour is scaled and
// then optionally inverted: a value of 0.3 with gain 2 becomes 0.6, or 0.4 when inverted. Alpha is
// scaled only when s.alpha is set and is never inverted. Nothing is clamped, so results can leave
// 0..1.
void apply(const float* src, float* dst, std::size_t pixels, const Settings& s) {
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      const float v = src[4 * i + c] * s.gain;
      dst[4 * i + c] = s.invert ? 1.0f - v : v;
    }
    dst[4 * i + 3] = s.alpha ? src[4 * i + 3] * s.gain : src[4 * i + 3];
  }
}

// CPU road: rows of the render window on the host's threads.
class GainProcessor : public OFX::ImageProcessor {
public:
  GainProcessor(OFX::ImageEffect& effect, OFX::Image* src, const Settings& s)
      : OFX::ImageProcessor(effect), src_(src), settings_(s) {}
  // Each call covers one part of the render window, row by row, because getPixelAddress only gives
  // the start of a row. A row holds window.x2 - window.x1 pixels: x1=10 and x2=30 give 20 pixels,
  // 80 floats.
  void multiThreadProcessImages(OfxRectI window) override {
    for (int y = window.y1; y < window.y2; ++y) {
      auto* in = static_cast<const float*>(src_->getPixelAddress(window.x1, y));
      auto* out = static_cast<float*>(_dstImg->getPixelAddress(window.x1, y));
      // A null address means the row lies outside the source or destination bounds; the throw
      // stops the write before any pixel is touched.
      if (in == nullptr || out == nullptr) throw std::runtime_error("pixel outside the image");
      apply(in, out, static_cast<std::size_t>(window.x2 - window.x1), settings_);
    }
  }

private:
  // Not owned; render keeps the image in a unique_ptr that outlives the processor.
  OFX::Image* src_;
  Settings settings_;
};

class GainEffect : public OFX::ImageEffect {
public:
  // Handles are fetched once, by the names describeInContext defines; a name missing there makes
  // the fetch fail at construction.
  explicit GainEffect(OfxImageEffectHandle handle) : OFX::ImageEffect(handle) {
    src_ = fetchClip(kOfxImageEffectSimpleSourceClipName);
    dst_ = fetchClip(kOfxImageEffectOutputClipName);
    gain_ = fetchDoubleParam("gain");
    invert_ = fetchBooleanParam("invert");
    note_ = fetchStringParam("note");
    channels_ = fetchStrChoiceParam("channels");
    failMode_ = fetchStrChoiceParam("failMode");
  }

  // Every change is logged as "name:reason", so tests can see which reason the host gave. Any
  // reason other than a plugin edit or a time change is reported as "user".
  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override {
    const char* reason = args.reason == OFX::eChangePluginEdit ? "plugin"
                         : args.reason == OFX::eChangeTime     ? "time"
                                                               : "user";
    sendMessage(OFX::Message::eMessageLog, "changed", name + ":" + reason);
    // If the host reports the note change back here, it matches neither branch, so no loop
    // follows.
    if (name == "gain" && gain_->getValueAtTime(args.time) > 5) {
      note_->setValue("loud");
    }
    if (name == "reset") {
      // The edit block groups both writes into one change named "reset". They restore count to 3
      // and centre to 0.5,0.5, the described defaults.
      beginEditBlock("reset");
      fetchIntParam("count")->setValue(3);
      fetchDouble2DParam("centre")->setValue(0.5, 0.5);
      endEditBlock();
    }
  }

  // A note of "identity" makes every frame the source unchanged.
  bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& clip, double& time) override {
    // Read without a time because note is described as not animating.
    if (note_->getValue() != "identity") return false;
    clip = src_;
    time = args.time;
    return true;
  }

  // failMode selects a test path before any image is fetched; "none" and "thumbnail" fall through
  // to the real render.
  void render(const OFX::RenderArguments& args) override {
    std::string mode;
    failMode_->getValue(mode);
    if (mode == "suite") OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    if (mode == "memory") OFX::throwSuiteStatusException(kOfxStatErrMemory);
    if (mode == "runtime") throw std::runtime_error("boom");
    // An int is not a std::exception, so this checks how the support layer handles an unknown
    // exception type.
    if (mode == "unknown") throw 42;
    // Catches its own suite exception and reports its text as an error message, then returns
    // without fetching or writing any image.
    if (mode == "suiteText") {
      try {
        OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
      } catch (const OFX::Exception::Suite& e) {
        sendMessage(OFX::Message::eMessageError, e.what(), e.what());
      }
      return;
    }
    if (mode == "message") {
      sendMessage(OFX::Message::eMessageError, "failId", "failure text 100%");
      return;
    }
    // Logs count, centre and the chosen mode index with its option and option count; with the
    // defaults this gives count=3, centre=0.5,0.5, index 0 and 2 options.
    if (mode == "params") {
      const int count = fetchIntParam("count")->getValueAtTime(args.time);
      double x = 0, y = 0;
      fetchDouble2DParam("centre")->getValueAtTime(args.time, x, y);
      OFX::ChoiceParam* choice = fetchChoiceParam("mode");
      const int index = choice->getValueAtTime(args.time);
      std::ostringstream text;
      text << "count=" << count << " centre=" << x << "," << y << " mode=" << index << ":" << choice->getOption(index)
           << "/" << choice->getNOptions();
      sendMessage(OFX::Message::eMessageLog, "params", text.str());
      return;
    }
    if (mode == "thumbnail") {
      // Throws PropertyUnknownToHost on a host without the property.
      const int thumbnail = src_->getPropertySet().propGetInt("kOfxImageClipPropThumbnail");
      sendMessage(OFX::Message::eMessageLog, "thumbnail", std::to_string(thumbnail));
    }

    // Gain and invert are read at args.time so animation follows the frame; channels does not
    // animate and is read without a time.
    Settings s;
    s.gain = static_cast<float>(gain_->getValueAtTime(args.time));
    s.invert = invert_->getValueAtTime(args.time);
    s.alpha = channels_->getValue() == "rgba";

    // apply reads four floats per pixel, so any other depth or layout is rejected before images
    // are fetched.
    if (dst_->getPixelDepth() != OFX::eBitDepthFloat || dst_->getPixelComponents() != OFX::ePixelComponentRGBA) {
      OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    }
    // The unique_ptrs release both images on every exit, including the throws below.
    std::unique_ptr<OFX::Image> src(src_->fetchImage(args.time));
    std::unique_ptr<OFX::Image> dst(dst_->fetchImage(args.time));
    if (!src || !dst) OFX::throwSuiteStatusException(kOfxStatFailed);
    const OfxRectI b = dst->getBounds();
    // Computed in size_t so a large image cannot overflow int: 1920x1080 gives 2,073,600 pixels,
    // 8,294,400 floats. The source buffer is read with this same size.
    const std::size_t pixels = static_cast<std::size_t>(b.x2 - b.x1) * static_cast<std::size_t>(b.y2 - b.y1);

    // Here pixel data is a cl_mem rather than a host pointer. The whole image is copied to host
    // memory, processed by apply and written back. Both transfers are blocking, so the vectors
    // stay alive until the transfers end.
    if (args.isEnabledOpenCLRender) {
      // Images are buffers on the host's queue.
      auto queue = static_cast<cl_command_queue>(args.pOpenCLCmdQ);
      auto in = static_cast<cl_mem>(src->getPixelData());
      auto out = static_cast<cl_mem>(dst->getPixelData());
      std::vector<float> host(4 * pixels), result(4 * pixels);
      if (clEnqueueReadBuffer(queue, in, CL_TRUE, 0, host.size() * sizeof(float), host.data(), 0, nullptr,
                              nullptr) != CL_SUCCESS) {
        throw std::runtime_error("cannot read the source buffer");
      }
      apply(host.data(), result.data(), pixels, s);
      if (clEnqueueWriteBuffer(queue, out, CL_TRUE, 0, result.size() * sizeof(float), result.data(), 0, nullptr,
                               nullptr) != CL_SUCCESS) {
        throw std::runtime_error("cannot write the output buffer");
      }
      return;
    }
    // The processor splits renderWindow over the host's threads and calls multiThreadProcessImages
    // for each part; the destination and window must be set before process.
    GainProcessor processor(*this, src.get(), s);
    processor.setDstImg(dst.get());
    processor.setRenderWindow(args.renderWindow);
    processor.setGPURenderArgs(args);
    processor.process();
  }

private:
  OFX::Clip* src_;
  OFX::Clip* dst_;
  OFX::DoubleParam* gain_;
  OFX::BooleanParam* invert_;
  OFX::StringParam* note_;
  OFX::StrChoiceParam* channels_;
  OFX::StrChoiceParam* failMode_;
};

class PenInteract : public OFX::OverlayInteract {
public:
  PenInteract(OfxInteractHandle handle, OFX::ImageEffect* effect) : OFX::OverlayInteract(handle, effect) {}
  // Writes the pen position into note with each coordinate truncated to int: (12.7, 40.2) becomes
  // "pen 12,40". Returning true reports the event as handled.
  bool penDown(const OFX::PenArgs& args) override {
    _effect->fetchStringParam("note")->setValue("pen " + std::to_string(static_cast<int>(args.penPosition.x)) + "," +
                                                std::to_string(static_cast<int>(args.penPosition.y)));
    requestRedraw();
    return true;
  }
};

// Binds PenInteract as the overlay that describe attaches to the effect.
class PenOverlayDescriptor : public OFX::DefaultEffectOverlayDescriptor<PenOverlayDescriptor, PenInteract> {};

template <class Self>
class GainFactoryBase : public OFX::PluginFactoryHelper<Self> {
public:
  GainFactoryBase(const std::string& id) : OFX::PluginFactoryHelper<Self>(id, 1, 2) {}

  // Caches the host name once; describe reads it, so load must run first.
  void load() override { hostName_ = OFX::getImageEffectHostDescription()->hostName; }

  void describe(OFX::ImageEffectDescriptor& desc) override {
    desc.setLabels("Test Gain", "Gain", "Test Gain Effect");
    desc.setVersion(1, 2, 3, 4, "gain-1.2");
    desc.setPluginGrouping("Test");
    // The description carries the host name and major version, so tests can see which host
    // described the plug-in.
    desc.setPluginDescription("host=" + hostName_ + " v" +
                              std::to_string(OFX::getImageEffectHostDescription()->versionMajor));
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    desc.setSingleInstance(false);
    desc.setHostFrameThreading(true);
    desc.setSupportsTiles(false);
    desc.setSupportsMultiResolution(false);
    desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);
    desc.setSupportsOpenCLRender(true);
    desc.getPropertySet().propSetString(kOfxImageEffectPropNoSpatialAwareness, "true", false);
    desc.setOverlayInteractDescriptor(new PenOverlayDescriptor);
  }

  // The context argument is ignored, so every context gets the same two RGBA-only, untiled clips
  // and the same parameters.
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) override {
    for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
      OFX::ClipDescriptor* clip = desc.defineClip(name);
      clip->addSupportedComponent(OFX::ePixelComponentRGBA);
      clip->setSupportsTiles(false);
      clip->setTemporalClipAccess(false);
      clip->setIsMask(false);
    }
    OFX::PageParamDescriptor* page = desc.definePageParam("main");
    OFX::GroupParamDescriptor* group = desc.defineGroupParam("controls");
    group->setLabels("Controls", "Controls", "Gain Controls");

    OFX::DoubleParamDescriptor* gain = desc.defineDoubleParam("gain");
    gain->setLabels("Gain", "Gain", "Gain");
    gain->setHint("Multiplies the colour");
    gain->setDefault(1);
    gain->setRange(0, 10);
    gain->setDisplayRange(0, 4);
    gain->setIncrement(0.1);
    gain->setDoubleType(OFX::eDoubleTypeScale);
    gain->setParent(*group);
    page->addChild(*gain);

    OFX::BooleanParamDescriptor* invert = desc.defineBooleanParam("invert");
    invert->setLabels("Invert", "Invert", "Invert");
    invert->setDefault(false);
    invert->setParent(*group);
    page->addChild(*invert);

    OFX::StringParamDescriptor* note = desc.defineStringParam("note");
    note->setLabels("Note", "Note", "Note");
    note->setDefault("hello");
    note->setAnimates(false);
    page->addChild(*note);

    OFX::StrChoiceParamDescriptor* channels = desc.defineStrChoiceParam("channels");
    channels->setLabels("Channels", "Channels", "Channels");
    channels->appendOption("rgb", "Colour only");
    channels->appendOption("rgba", "Colour and alpha");
    channels->setDefault("rgb");
    channels->setAnimates(false);
    channels->setIsPersistant(true);
    page->addChild(*channels);

    // Holds the test failure modes, with "none" as the default. It is hidden and not persistent,
    // so a chosen failure is not saved with a project.
    OFX::StrChoiceParamDescriptor* fail = desc.defineStrChoiceParam("failMode");
    fail->setLabels("Fail Mode", "Fail Mode", "Fail Mode");
    for (const char* mode : {"none", "suite", "memory", "runtime", "unknown", "suiteText", "message", "thumbnail"}) {
      fail->appendOption(mode);
    }
    fail->appendOption("params");
    fail->setDefault("none");
    fail->setIsPersistant(false);
    fail->setIsSecret(true);

    OFX::IntParamDescriptor* count = desc.defineIntParam("count");
    count->setLabel("Count");
    count->setDefault(3);
    count->setRange(0, 10);
    count->setDisplayRange(0, 10);
    OFX::Double2DParamDescriptor* centre = desc.defineDouble2DParam("centre");
    centre->setLabel("Centre");
    centre->setDefault(0.5, 0.5);
    centre->setDoubleType(OFX::eDoubleTypeXYAbsolute);
    centre->setDefaultCoordinateSystem(OFX::eCoordinatesNormalised);
    // Uses the host's own overlay handle only where the host reports having one.
    centre->setUseHostOverlayHandle(centre->getHostHasNativeOverlayHandle());
    OFX::ChoiceParamDescriptor* choice = desc.defineChoiceParam("mode");
    choice->setLabel("Mode");
    choice->setHint("Pick one");
    choice->appendOption("A", "first");
    choice->appendOption("B", "second");
    choice->setDefault(0);
    OFX::PushButtonParamDescriptor* reset = desc.definePushButtonParam("reset");
    reset->setLabel("Reset");
  }

  // One effect class serves every context and both factories.
  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
    return new GainEffect(handle);
  }

private:
  std::string hostName_;
};

class GainFactory : public GainFactoryBase<GainFactory> {
public:
  GainFactory() : GainFactoryBase<GainFactory>("org.vorantel.test.gain") {}
};

// The same effect for the filter context only and without OpenCL rendering.
class PlainFactory : public GainFactoryBase<PlainFactory> {
public:
  PlainFactory() : GainFactoryBase<PlainFactory>("org.vorantel.test.plain") {}
  // The base describe runs first and has already added the filter and general contexts.
  // addSupportedContext appends, so the list is reset before only filter is added back, and OpenCL
  // is turned off.
  void describe(OFX::ImageEffectDescriptor& desc) override {
    GainFactoryBase<PlainFactory>::describe(desc);
    desc.getPropertySet().propReset(kOfxImageEffectPropSupportedContexts);
    desc.addSupportedContext(OFX::eContextFilter);
    desc.setSupportsOpenCLRender(false);
  }
};

}  // namespace

namespace OFX::Plugin {
// The static factories live for the whole process, so the pointers handed out stay valid; gain is
// listed before plain.
void getPluginIDs(PluginFactoryArray& ids) {
  static GainFactory gain;
  static PlainFactory plain;
  ids.push_back(&gain);
  ids.push_back(&plain);
}
}  // namespace OFX::Plugin
