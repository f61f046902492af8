// The host driving a small gain plug-in built with the support layer: loading, description, parameters,
// keyframes, renders on both roads, messages, status mapping, overlays and the command-line tool.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ofxGPURender.h"
#include "vorantel/ofxhost/Host.h"
#include "vorantel/ofxhost/ImageIO.h"

namespace {

using namespace vorantel::ofxhost;

// Id of the gain plug-in that SetUp looks up; the same bundle also holds a second plug-in,
// "org.vorantel.test.plain", so the bundle reports two.
const char* kPluginId = "org.vorantel.test.gain";

// A frame whose pixels differ in every channel, alpha included.
ImageBuffer testFrame(int w = 8, int h = 6) {
  // Red rises with x and green with y, blue is fixed and alpha cycles through 0.5, 0.55 and 0.6
  // with x % 3, so a swapped channel, a mirrored row or an alpha left untouched gives a different
  // pixel. For the default 8×6 frame, pixel (4, 0) is red 0.5, green 0, blue 0.25, alpha 0.55.
  ImageBuffer b = ImageBuffer::rgbaFloat(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* p = b.pixel(x, y);
      p[0] = static_cast<float>(x) / static_cast<float>(w);
      p[1] = static_cast<float>(y) / static_cast<float>(h);
      p[2] = 0.25f;
      p[3] = 0.5f + 0.05f * static_cast<float>(x % 3);
    }
  }
  return b;
}

// Each test gets a fresh Host with the gain bundle loaded. The bundle is owned here for the whole
// test, and plugin is a non-owning pointer that find returned from it.
struct Fixture : ::testing::Test {
  Host host;
  std::unique_ptr<Bundle> bundle;
  Plugin* plugin = nullptr;

  void SetUp() override {
    auto b = host.load(OFX_TEST_GAIN_BUNDLE);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null bundle
    // or plugin.
    ASSERT_TRUE(b) << b.error().message;
    bundle = std::move(*b);
    plugin = bundle->find(kPluginId);
    ASSERT_NE(plugin, nullptr);
  }

  // Creates an instance in the given context, filter by default. On failure it records the host's
  // message and returns nullptr, so each caller's ASSERT_TRUE(inst) stops the test. The ternary
  // reads error() only when the result really is an error.
  std::unique_ptr<Instance> instance(const std::string& context = kOfxImageEffectContextFilter) {
    auto i = plugin->createInstance(context);
    EXPECT_TRUE(i) << (i ? "" : i.error().message);
    return i ? std::move(*i) : nullptr;
  }

  // Fills only time, source, output and opencl. The render window, row padding, top-down rows and
  // source origin stay at their RenderRequest defaults, which is the packed, same-size case.
  static RenderResult render(Instance& inst, const ImageBuffer& src, ImageBuffer& out, double time = 0,
                             bool opencl = false) {
    RenderRequest r;
    r.time = time;
    r.source = &src;
    r.output = &out;
    r.opencl = opencl;
    return inst.render(r);
  }
};

using OfxHostTest = Fixture;

TEST_F(OfxHostTest, DescribesThePlugin) {
  // Two plug-ins: the gain effect and the plain one used by HonoursWhatThePluginSupports.
  EXPECT_EQ(bundle->pluginCount(), 2u);
  EXPECT_EQ(plugin->versionMajor(), 1u);
  EXPECT_EQ(plugin->versionMinor(), 2u);
  const PropertyView p = plugin->properties();
  EXPECT_EQ(p.getString(kOfxPropLabel), "Test Gain");
  EXPECT_EQ(p.getString(kOfxPropShortLabel), "Gain");
  EXPECT_EQ(p.getString(kOfxPropLongLabel), "Test Gain Effect");
  // The full version property has four numbers, and versionMajor and versionMinor above match its
  // first two.
  EXPECT_EQ(p.getInts(kOfxPropVersion), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(p.getString(kOfxPropVersionLabel), "gain-1.2");
  EXPECT_EQ(p.getString(kOfxImageEffectPluginPropGrouping), "Test");
  EXPECT_EQ(p.getStrings(kOfxImageEffectPropSupportedContexts),
            (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(p.getStrings(kOfxImageEffectPropSupportedPixelDepths), (std::vector<std::string>{kOfxBitDepthFloat}));
  EXPECT_EQ(p.getString(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
  EXPECT_EQ(p.getInt(kOfxImageEffectPluginPropHostFrameThreading), 1);
  EXPECT_EQ(p.getInt(kOfxImageEffectPropSupportsTiles), 0);
  // The GPU support properties are strings "true" or "false", not ints, so they are compared as
  // text.
  EXPECT_EQ(p.getString(kOfxImageEffectPropOpenCLRenderSupported), "true");
  EXPECT_EQ(p.getString(kOfxImageEffectPropCudaRenderSupported), "false");
  EXPECT_EQ(p.getString(kOfxImageEffectPropNoSpatialAwareness), "true");
  EXPECT_NE(p.getPointer(kOfxImageEffectPluginPropOverlayInteractV1), nullptr);
  // The file path the host gives back is exactly the path that was passed to load.
  EXPECT_EQ(p.getString(kOfxPluginPropFilePath), OFX_TEST_GAIN_BUNDLE);

  auto clips = plugin->clips();
  ASSERT_TRUE(clips);
  ASSERT_EQ(clips->size(), 2u);
  // Both clips of the filter context must accept only RGBA and must refuse tiles, like the plug-in
  // itself.
  for (const auto& [name, props] : *clips) {
    EXPECT_EQ(props.getStrings(kOfxImageEffectPropSupportedComponents),
              (std::vector<std::string>{kOfxImageComponentRGBA}))
        << name;
    EXPECT_EQ(props.getInt(kOfxImageEffectPropSupportsTiles), 0) << name;
  }
}

TEST_F(OfxHostTest, HonoursWhatThePluginSupports) {
  // The plain plug-in declares no OpenCL support and only the filter context.
  Plugin* plain = bundle->find("org.vorantel.test.plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->properties().getString(kOfxImageEffectPropOpenCLRenderSupported), "false");
  auto general = plain->createInstance(kOfxImageEffectContextGeneral);
  // Asking for an undeclared context fails at instance creation, and the message names both the
  // plug-in and the context.
  ASSERT_FALSE(general);
  EXPECT_EQ(general.error().message,
            "plug-in 'org.vorantel.test.plain' does not support the context OfxImageEffectContextGeneral");
  auto inst = plain->createInstance();
  ASSERT_TRUE(inst) << inst.error().message;
  const ImageBuffer src = testFrame();
  ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
  // The OpenCL road is refused before any pixels are produced, with status kOfxStatErrUnsupported
  // and one message.
  const RenderResult r = render(**inst, src, out, 0, true);
  EXPECT_EQ(r.status, kOfxStatErrUnsupported);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].text, "the plug-in does not support OpenCL rendering");
  // The refusal leaves the instance usable: the next render through host memory succeeds.
  EXPECT_EQ(render(**inst, src, out).status, kOfxStatOK);
}

TEST_F(OfxHostTest, ListsParametersAsDefined) {
  auto params = plugin->parameters();
  ASSERT_TRUE(params) << params.error().message;
  struct Row {
    const char* name;
    const char* type;
    const char* label;
    std::vector<double> numeric;
    const char* text;
    const char* parent;
    bool persistent;
    bool secret;
  };
  // Expected parameters in definition order, since parameters() is compared row by row. Indexes 0,
  // 2, 5 and 9 below rely on this order.
  const Row rows[] = {
      {"main", kOfxParamTypePage, "main", {}, "", "", false, false},
      {"controls", kOfxParamTypeGroup, "Controls", {}, "", "", false, false},
      {"gain", kOfxParamTypeDouble, "Gain", {1}, "", "controls", true, false},
      {"invert", kOfxParamTypeBoolean, "Invert", {0}, "", "controls", true, false},
      {"note", kOfxParamTypeString, "Note", {}, "hello", "", true, false},
      {"channels", kOfxParamTypeStrChoice, "Channels", {}, "rgb", "", true, false},
      {"failMode", kOfxParamTypeStrChoice, "Fail Mode", {}, "none", "", false, true},
      {"count", kOfxParamTypeInteger, "Count", {3}, "", "", true, false},
      {"centre", kOfxParamTypeDouble2D, "Centre", {0.5, 0.5}, "", "", true, false},
      {"mode", kOfxParamTypeChoice, "Mode", {0}, "", "", true, false},
      {"reset", kOfxParamTypePushButton, "Reset", {}, "", "", false, false},
  };
  ASSERT_EQ(params->size(), std::size(rows));
  for (std::size_t i = 0; i < params->size(); ++i) {
    const ParamInfo& p = (*params)[i];
    const Row& r = rows[i];
    EXPECT_EQ(p.name, r.name);
    EXPECT_EQ(p.type, r.type) << r.name;
    EXPECT_EQ(p.label, r.label) << r.name;
    EXPECT_EQ(p.numericDefault, r.numeric) << r.name;
    EXPECT_EQ(p.stringDefault, r.text) << r.name;
    EXPECT_EQ(p.parent, r.parent) << r.name;
    // Pages, groups and push buttons hold no value, so their persistent flag is not checked.
    if (p.type != kOfxParamTypePage && p.type != kOfxParamTypeGroup && p.type != kOfxParamTypePushButton) {
      EXPECT_EQ(p.persistent, r.persistent) << r.name;
    }
    // Only failMode is secret. It still appears in the tool's listing.
    EXPECT_EQ(p.secret, r.secret) << r.name;
  }
  const ParamInfo& gain = (*params)[2];
  EXPECT_EQ(gain.min, std::vector<double>{0});
  EXPECT_EQ(gain.max, std::vector<double>{10});
  EXPECT_EQ(gain.displayMax, std::vector<double>{4});
  EXPECT_DOUBLE_EQ(gain.increment, 0.1);
  EXPECT_EQ(gain.doubleType, kOfxParamDoubleTypeScale);
  EXPECT_EQ(gain.hint, "Multiplies the colour");
  const ParamInfo& channels = (*params)[5];
  EXPECT_EQ(channels.enums, (std::vector<std::string>{"rgb", "rgba"}));
  EXPECT_EQ(channels.options, (std::vector<std::string>{"Colour only", "Colour and alpha"}));
  // The page lists gain and invert as its children even though their parent is the "controls"
  // group.
  EXPECT_EQ((*params)[0].children, (std::vector<std::string>{"gain", "invert", "note", "channels"}));
  const ParamInfo& mode = (*params)[9];
  EXPECT_EQ(mode.options, (std::vector<std::string>{"A", "B"}));
  // The mode hint is expected to be the plug-in's text followed by a blank line and one "label:
  // text" line per option.
  EXPECT_EQ(mode.hint, "Pick one\n\nA: first\nB: second");
  // Properties that ParamInfo does not carry are read from the raw property set of the parameter.
  auto centre = plugin->parameterProperties("centre");
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->getString(kOfxParamPropDoubleType), kOfxParamDoubleTypeXYAbsolute);
  EXPECT_EQ(centre->getString(kOfxParamPropDefaultCoordinateSystem), kOfxParamCoordinatesNormalised);
}

TEST_F(OfxHostTest, HostDescriptionReachesThePlugin) {
  // The host name, label and version {17, 1, 0} given here are what the plug-in sees. Its
  // description shows the name and only the major version, 17.
  Host other(HostOptions{"DaVinciResolveLite", "Other", {17, 1, 0}});
  auto b = other.load(OFX_TEST_GAIN_BUNDLE);
  ASSERT_TRUE(b) << b.error().message;
  // The check is made on this host's own load, not on the fixture's host.
  EXPECT_EQ((*b)->plugin(0).properties().getString(kOfxPropPluginDescription), "host=DaVinciResolveLite v17");
}

TEST_F(OfxHostTest, OlderHostKnowsNoNewerPropertiesAndNoStringChoices) {
  HostOptions options;
  options.olderHost = true;
  Host older(options);
  // An older host reports API version 1.4 and drops the string-choice and GPU properties, but
  // keeps the property for multiple clip depths.
  EXPECT_EQ(older.properties().getInts(kOfxPropAPIVersion), (std::vector<int>{1, 4}));
  for (const char* name : {kOfxParamHostPropSupportsStrChoice, kOfxImageEffectPropOpenCLRenderSupported,
                           kOfxImageEffectPropCudaRenderSupported}) {
    EXPECT_FALSE(older.properties().has(name)) << name;
  }
  EXPECT_TRUE(older.properties().has(kOfxImageEffectPropSupportsMultipleClipDepths));
  auto b = older.load(OFX_TEST_GAIN_BUNDLE);
  ASSERT_TRUE(b) << b.error().message;
  // Against the older host the plug-in also leaves out the no-spatial-awareness property.
  EXPECT_FALSE((*b)->plugin(0).properties().has(kOfxImageEffectPropNoSpatialAwareness));
  // The test plug-in defines string choices without a fallback: describing it in a context fails.
  auto params = (*b)->plugin(0).parameters();
  ASSERT_FALSE(params);
  // The failure is a status, kOfxStatErrUnsupported, not a crash or an empty list.
  EXPECT_EQ(params.error().status, kOfxStatErrUnsupported);
}

TEST_F(OfxHostTest, RendersFromHostMemory) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->setDouble("gain", 2));
  // With channels at the default "rgb" alpha would pass through unchanged. "rgba" makes the gain
  // apply to alpha as well.
  ASSERT_TRUE(inst->setString("channels", "rgba"));
  const ImageBuffer src = testFrame();
  ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
  const RenderResult r = render(*inst, src, out);
  ASSERT_EQ(r.status, kOfxStatOK);
  // Every image the plug-in fetched during the render was released again.
  EXPECT_EQ(r.unreleasedImages, 0);
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < src.width; ++x) {
      // Traced at pixel (4, 0): red 0.5 becomes 1.0, blue 0.25 becomes 0.5 and alpha 0.55 becomes
      // 1.1. There is no clamping to 1.
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(out.pixel(x, y)[c], 2 * src.pixel(x, y)[c]);
    }
  }
}

TEST_F(OfxHostTest, RendersOnlyTheRenderWindow) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->setDouble("gain", 2));
  const ImageBuffer src = testFrame();
  ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
  RenderRequest r;
  r.source = &src;
  r.output = &out;
  // The window is half-open, covering x 2..4 and y 1..3. Pixels outside it keep the zeros of the
  // freshly made output buffer.
  r.window = OfxRectI{2, 1, 5, 4};
  ASSERT_EQ(inst->render(r).status, kOfxStatOK);
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < src.width; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
      EXPECT_FLOAT_EQ(out.pixel(x, y)[0], inside ? 2 * src.pixel(x, y)[0] : 0.0f) << x << "," << y;
    }
  }
  // A window one column wider than the image is refused with kOfxStatErrValue and a single message
  // of type "host".
  r.window = OfxRectI{0, 0, src.width + 1, src.height};
  const RenderResult outside = inst->render(r);
  EXPECT_EQ(outside.status, kOfxStatErrValue);
  ASSERT_EQ(outside.messages.size(), 1u);
  EXPECT_EQ(outside.messages[0].type, "host");
}

TEST_F(OfxHostTest, IdentityFramesAreCopiedByTheHost) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->setDouble("gain", 2));
  // The note "identity" makes the plug-in report an identity frame. The host then copies the
  // source as it is, so the gain of 2 is never applied.
  ASSERT_TRUE(inst->setString("note", "identity"));
  const ImageBuffer src = testFrame();
  ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
  const RenderResult r = render(*inst, src, out);
  EXPECT_EQ(r.status, kOfxStatOK);
  EXPECT_TRUE(r.identity);
  // Byte-for-byte equal to the source, which shows that no gain was applied.
  EXPECT_EQ(out.data, src.data);
}

// Rows padded with not-a-number bytes or stored top-down reach the plug-in as OFX describes them: the gain
// plug-in, which steps from row to row by the row bytes, renders each as it renders packed rows.
TEST_F(OfxHostTest, PaddedAndTopDownRowsRenderAsPackedRows) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->setDouble("gain", 2));
  const ImageBuffer src = testFrame();
  ImageBuffer packed = ImageBuffer::rgbaFloat(src.width, src.height);
  // The packed render is the reference that every padded or top-down layout must reproduce
  // exactly.
  ASSERT_EQ(render(*inst, src, packed).status, kOfxStatOK);
  const struct {
    int padding;
    bool negative;
  } layouts[] = {{40, false}, {0, true}, {12, true}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(testing::Message() << l.padding << (l.negative ? " top-down" : ""));
    ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
    RenderRequest r;
    r.source = &src;
    r.output = &out;
    r.rowPadding = l.padding;
    r.negativeRowBytes = l.negative;
    const RenderResult result = inst->render(r);
    ASSERT_EQ(result.status, kOfxStatOK) << (result.messages.empty() ? "" : result.messages[0].text);
    EXPECT_EQ(out.data, packed.data);
  }
  // GPU images are packed buffers.
  ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
  RenderRequest gpu;
  gpu.source = &src;
  gpu.output = &out;
  gpu.opencl = true;
  gpu.rowPadding = 16;
  // Padding together with the OpenCL road is refused with kOfxStatErrValue.
  EXPECT_EQ(inst->render(gpu).status, kOfxStatErrValue);
}

// A source at other bounds than the output's: an identity frame is the source at its coordinates,
// transparent black around it.
TEST_F(OfxHostTest, IdentityPlacesASourceAtItsBounds) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->setString("note", "identity"));
  // A 5×4 source placed at (4, -1) inside an 8×6 output covers columns 4..8 and rows -1..2.
  // Clipped to the output, that is x >= 4 and y < 3.
  const ImageBuffer src = testFrame(5, 4);
  ImageBuffer out = ImageBuffer::rgbaFloat(8, 6);
  RenderRequest r;
  r.source = &src;
  r.output = &out;
  r.sourceOrigin = OfxPointI{4, -1};
  const RenderResult result = inst->render(r);
  ASSERT_EQ(result.status, kOfxStatOK);
  EXPECT_TRUE(result.identity);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const bool inside = x >= 4 && y < 3;
      for (int c = 0; c < 4; ++c) {
        // Traced: output (4, 0) takes source (0, 1), because the origin shifts x by -4 and y by
        // +1. Every other pixel must be transparent black.
        EXPECT_EQ(out.pixel(x, y)[c], inside ? src.pixel(x - 4, y + 1)[c] : 0.0f) << x << "," << y << "," << c;
      }
    }
  }
  r.sourceOrigin.reset();  // then the sizes must match
  // With the origin cleared, the 5×4 source against the 8×6 output is a size mismatch and is
  // refused.
  EXPECT_EQ(inst->render(r).status, kOfxStatErrValue);
}

TEST_F(OfxHostTest, OpenCLRoadMatchesHostMemoryRoad) {
  // The test is skipped rather than failed on machines without an OpenCL device.
  if (!host.openclAvailable()) GTEST_SKIP() << "no OpenCL device";
  auto inst = instance();
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->setBool("invert", true));
  ASSERT_TRUE(inst->setDouble("gain", 0.5));
  const ImageBuffer src = testFrame(16, 9);
  ImageBuffer cpu = ImageBuffer::rgbaFloat(16, 9), gpu = ImageBuffer::rgbaFloat(16, 9);
  ASSERT_EQ(render(*inst, src, cpu).status, kOfxStatOK);
  // Both roads must give identical bytes, not just close values.
  const RenderResult r = render(*inst, src, gpu, 0, true);
  ASSERT_EQ(r.status, kOfxStatOK) << (r.messages.empty() ? "" : r.messages[0].text);
  EXPECT_EQ(cpu.data, gpu.data);
  // Traced: inverted at gain 0.5, source red 0.5 at (4, 0) gives 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(gpu.pixel(4, 0)[0], 1.0f - 0.5f * src.pixel(4, 0)[0]);
}

TEST_F(OfxHostTest, KeyframesInterpolate) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->setKey("gain", 0, 1));
  ASSERT_TRUE(inst->setKey("gain", 10, 3));
  ASSERT_TRUE(inst->setKey("invert", 4, 1));
  ASSERT_TRUE(inst->setKey("invert", 8, 0));
  EXPECT_EQ(*inst->keyCount("gain"), 2u);
  struct Case {
    double time, gain;
    bool invert;
  };
  // Gain keys (0, 1) and (10, 3) interpolate linearly: 2.5 gives 1.5, 5 gives 2 and 8 gives 2.6.
  // Before the first key and after the last the value holds, so -5 gives 1 and 20 gives 3. The
  // boolean keys step: invert is true up to and including 5, and false from 8.
  for (const Case c : {Case{-5, 1, true}, Case{0, 1, true}, Case{2.5, 1.5, true}, Case{5, 2, true},
                       Case{8, 2.6, false}, Case{20, 3, false}}) {
    EXPECT_DOUBLE_EQ(*inst->getDouble("gain", c.time), c.gain) << c.time;
    EXPECT_EQ(*inst->getBool("invert", c.time), c.invert) << c.time;
  }
  // The plug-in reads the value at the render time.
  ASSERT_TRUE(inst->setKey("invert", 4, 0));
  const ImageBuffer src = testFrame();
  ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
  ASSERT_EQ(render(*inst, src, out, 5).status, kOfxStatOK);
  EXPECT_FLOAT_EQ(out.pixel(3, 2)[0], 2 * src.pixel(3, 2)[0]);
}

TEST_F(OfxHostTest, RejectsInvalidValues) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  // The gain range is 0..10 (see the tool listing), so 11 is rejected.
  EXPECT_FALSE(inst->setDouble("gain", 11));  // above the range
  EXPECT_FALSE(inst->setDouble("gain", std::nan("")));
  EXPECT_FALSE(inst->setString("channels", "cmyk"));
  EXPECT_FALSE(inst->setDouble("missing", 1));
  EXPECT_FALSE(inst->setBool("gain", true));
  // None of the failed sets above changed the value: gain is still its default of 1.
  EXPECT_DOUBLE_EQ(*inst->getDouble("gain"), 1);
  const std::pair<const char*, const char*> texts[] = {{"gain", "abc"}, {"invert", "maybe"}, {"channels", "x"}};
  for (const auto& [name, text] : texts) {
    auto r = inst->setFromText(name, text);
    ASSERT_FALSE(r) << name;
    // Each text error names the offending text and the parameter. The check finds it as a
    // substring, so further detail may follow.
    EXPECT_NE(r.error().message.find(std::string("invalid value '") + text + "' for parameter '" + name + "'"),
              std::string::npos)
        << r.error().message;
  }
  // A string choice also accepts its option label, and stores the matching enum, "rgba". A boolean
  // accepts "on".
  ASSERT_TRUE(inst->setFromText("channels", "Colour and alpha"));
  EXPECT_EQ(*inst->getString("channels"), "rgba");
  ASSERT_TRUE(inst->setFromText("invert", "on"));
  EXPECT_TRUE(*inst->getBool("invert"));
}

TEST_F(OfxHostTest, IntegerPointAndChoiceValuesReachThePlugin) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  // The failMode "params" makes the plug-in report the values it reads during render as one
  // message.
  ASSERT_TRUE(inst->setString("failMode", "params"));
  ASSERT_TRUE(inst->setInt("count", 7));
  ASSERT_TRUE(inst->setDouble2D("centre", 0.25, 0.75));
  ASSERT_TRUE(inst->setFromText("mode", "B"));
  const ImageBuffer src = testFrame();
  ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
  RenderResult r = render(*inst, src, out);
  ASSERT_EQ(r.status, kOfxStatOK);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].text, "count=7 centre=0.25,0.75 mode=1:B/2");
  // Count's range is 0..10, and mode has only indexes 0 and 1, so index 2 is out of range.
  EXPECT_FALSE(inst->setInt("count", 11));
  EXPECT_FALSE(inst->setChoice("mode", 2));
  // The button makes the plug-in put both back inside one edit block.
  ASSERT_TRUE(inst->pressButton("reset"));
  EXPECT_EQ(*inst->getInt("count"), 3);
  EXPECT_EQ(*inst->getDouble2D("centre"), (std::pair<double, double>{0.5, 0.5}));
}

// setParam converts by the parameter's type. The whole number 3 is accepted for a double, 4.0 for
// an integer, 1 as a choice index, and "0.1,0.2" is parsed as a 2D value.
TEST_F(OfxHostTest, SetParamFollowsTheParameterType) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->setParam("gain", 2.5));
  ASSERT_TRUE(inst->setParam("gain", 3));
  ASSERT_TRUE(inst->setParam("count", 4.0));
  ASSERT_TRUE(inst->setParam("mode", 1));
  ASSERT_TRUE(inst->setParam("invert", true));
  ASSERT_TRUE(inst->setParam("channels", "rgba"));
  ASSERT_TRUE(inst->setParam("centre", "0.1,0.2"));
  EXPECT_DOUBLE_EQ(*inst->getDouble("gain"), 3);
  EXPECT_EQ(*inst->getInt("count"), 4);
  EXPECT_EQ(*inst->getInt("mode"), 1);
  EXPECT_TRUE(*inst->getBool("invert"));
  EXPECT_EQ(*inst->getString("channels"), "rgba");
  EXPECT_EQ(*inst->getDouble2D("centre"), (std::pair<double, double>{0.1, 0.2}));
  // Conversions that would lose or mix meaning are refused: a fraction for an integer, a boolean
  // for a double, and a number for a string.
  EXPECT_FALSE(inst->setParam("count", 1.5));
  EXPECT_FALSE(inst->setParam("gain", true));
  EXPECT_FALSE(inst->setParam("note", 1));
}

TEST_F(OfxHostTest, PluginEditsAreAnnouncedAfterTheAction) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  // Messages from instance creation are dropped first, so only the announcements of this edit are
  // collected.
  inst->clearMessages();
  ASSERT_TRUE(inst->setDouble("gain", 6));
  // A gain of 6 makes the plug-in write "loud" into note from within its change handling.
  EXPECT_EQ(*inst->getString("note"), "loud");
  std::vector<std::string> changes;
  for (const Message& m : inst->messages()) {
    if (m.id == "changed") changes.push_back(m.text);
  }
  // The user's change is announced first, then the plug-in's own edit, each tagged with who made
  // it.
  EXPECT_EQ(changes, (std::vector<std::string>{"gain:user", "note:plugin"}));
}

TEST_F(OfxHostTest, MapsPluginFailuresToStatuses) {
  // The plug-in's failure modes mapped to the status the render returns. A missing suite maps to
  // kOfxStatErrUnsupported, and reading an unknown clip property fails as kOfxStatFailed.
  const std::pair<const char*, OfxStatus> cases[] = {
      {"none", kOfxStatOK},          {"suite", kOfxStatErrUnsupported}, {"memory", kOfxStatErrMemory},
      {"runtime", kOfxStatFailed},   {"unknown", kOfxStatErrUnknown},   {"thumbnail", kOfxStatFailed},
  };
  auto inst = instance();
  ASSERT_TRUE(inst);
  const ImageBuffer src = testFrame();
  for (const auto& [mode, status] : cases) {
    ASSERT_TRUE(inst->setString("failMode", mode));
    ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
    const RenderResult r = render(*inst, src, out);
    EXPECT_EQ(r.status, status) << mode;
    // Images are released even when the render fails.
    EXPECT_EQ(r.unreleasedImages, 0) << mode;
  }
  // A host that has the clip property lets the read succeed.
  ASSERT_TRUE(inst->setClipIntProperty(kOfxImageEffectSimpleSourceClipName, "kOfxImageClipPropThumbnail", 1));
  ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
  const RenderResult r = render(*inst, src, out);
  EXPECT_EQ(r.status, kOfxStatOK);
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages.back().text, "1");
}

TEST_F(OfxHostTest, RecordsMessages) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  const ImageBuffer src = testFrame();
  ImageBuffer out = ImageBuffer::rgbaFloat(src.width, src.height);
  // "message" posts an error whose text ends in a percent sign, which must arrive unchanged.
  // "suiteText" uses a status name as both id and text.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"message", "failId", "failure text 100%"},
      {"suiteText", "kOfxStatErrUnsupported", "kOfxStatErrUnsupported"},
  };
  for (const auto& [mode, id, text] : cases) {
    ASSERT_TRUE(inst->setString("failMode", mode));
    const RenderResult r = render(*inst, src, out);
    // Posting an error message does not fail the render.
    EXPECT_EQ(r.status, kOfxStatOK);
    ASSERT_EQ(r.messages.size(), 1u) << mode;
    EXPECT_EQ(r.messages[0].type, kOfxMessageError);
    EXPECT_EQ(r.messages[0].id, id);
    EXPECT_EQ(r.messages[0].text, text);
  }
}

TEST_F(OfxHostTest, UnsupportedOutputDepthIsRefused) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  const ImageBuffer src = testFrame();
  ImageBuffer out;
  out.width = src.width;
  out.height = src.height;
  // rowBytes follows the depth, so the buffer is sized for 16-bit channels before the render.
  out.depth = kOfxBitDepthShort;
  out.data.resize(out.rowBytes() * static_cast<std::size_t>(out.height));
  // The plug-in supports only float depth, so the short output is refused. The output clip still
  // reports the depth it was given.
  EXPECT_EQ(render(*inst, src, out).status, kOfxStatErrUnsupported);
  EXPECT_EQ(inst->clipProperties(kOfxImageEffectOutputClipName)->getString(kOfxImageEffectPropPixelDepth),
            kOfxBitDepthShort);
}

TEST_F(OfxHostTest, ConcurrentRendersAndEditsOnOneInstance) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->setDouble("gain", 3));
  const ImageBuffer src = testFrame(32, 16);
  ImageBuffer expected = ImageBuffer::rgbaFloat(32, 16);
  // The reference is rendered before any thread starts, with gain 3, which no thread changes.
  ASSERT_EQ(render(*inst, src, expected).status, kOfxStatOK);
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  // Edits that do not change the picture run beside the renders (the plug-in reads the note every frame).
  threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      // Note and count change while renders run. Count cycles 0..9, inside its 0..10 range, so
      // every set should succeed.
      if (!inst->setString("note", i % 2 ? "a" : "b") || !inst->setInt("count", i % 10)) ++mismatches[0];
    }
  });
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        ImageBuffer out = ImageBuffer::rgbaFloat(32, 16);
        const RenderResult r = render(*inst, src, out);
        // A render thread counts a failed status, an unreleased image or any pixel that differs
        // from the reference.
        if (r.status != kOfxStatOK || r.unreleasedImages != 0 || out.data != expected.data) ++mismatches[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(OfxHostTest, OverlayInteract) {
  auto inst = instance();
  ASSERT_TRUE(inst);
  ASSERT_EQ(inst->overlayCreate(), kOfxStatOK);
  // Pen down at (3, 4) makes the plug-in write the position into note and ask for one redraw.
  EXPECT_EQ(inst->overlayPen(kOfxInteractActionPenDown, 3, 4), kOfxStatOK);
  EXPECT_EQ(*inst->getString("note"), "pen 3,4");
  EXPECT_EQ(inst->overlayRedraws(), 1);
  // Pen motion is left unhandled by the plug-in, so it replies with kOfxStatReplyDefault.
  EXPECT_EQ(inst->overlayPen(kOfxInteractActionPenMotion, 5, 5), kOfxStatReplyDefault);
  EXPECT_EQ(inst->overlayAction(kOfxInteractActionGainFocus), kOfxStatOK);
}

TEST_F(OfxHostTest, ModuleExportsOnlyTheEntryPoints) {
  const std::string binary = bundle->binaryPath();
  // RTLD_NOLOAD only returns a handle if the binary is already loaded, which host.load did. The
  // dlclose below drops the reference this call added.
  void* lib = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(dlsym(lib, "OfxGetPlugin"), nullptr);
  EXPECT_NE(dlsym(lib, "OfxGetNumberOfPlugins"), nullptr);
  // These two internal symbols must not be visible from outside the module.
  for (const char* hidden : {"_ZN3OFX25throwSuiteStatusExceptionEi", "_ZN3OFX6Plugin12getPluginIDsERSt6vectorIPNS_13PluginFactoryESaIS3_EE"}) {
    EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
  }
  dlclose(lib);
}

TEST(OfxHostLoad, FailuresSayWhatWentWrong) {
  const std::string work = OFX_TEST_WORK_DIR;
  const std::string notLibrary = work + "/Text.ofx";
  // A text file with the .ofx name must fail when the loader tries to open it, not earlier on its
  // name.
  std::ofstream(notLibrary) << "not a library";
  const std::string notBundle = work + "/plain-directory";
  std::filesystem::create_directories(notBundle);
  // Each failure is matched as a substring of the error message: a missing path, a library without
  // the entry point, a file that is not a library, and a directory that is not a bundle.
  const std::pair<std::string, std::string> cases[] = {
      {work + "/missing.ofx.bundle", "no such bundle or plug-in file"},
      {OFX_TEST_NO_EXPORTS_BUNDLE, "is not an OFX plug-in: it does not export OfxGetNumberOfPlugins"},
      {notLibrary, "cannot load '" + notLibrary + "'"},
      {notBundle, "is a directory but not an OFX bundle"},
  };
  Host host;
  for (const auto& [path, text] : cases) {
    auto b = host.load(path);
    ASSERT_FALSE(b) << path;
    EXPECT_NE(b.error().message.find(text), std::string::npos) << b.error().message;
  }
}

// ---------------------------------------------------------------- image files and the tool

std::pair<int, std::string> runTool(const std::string& args) {
  // stderr is merged into stdout so the error text can be checked.
  const std::string command = std::string(OFX_TEST_TOOL) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof(buffer), pipe)) output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  // The status is the process's exit code, or -1 if popen failed or the tool did not exit
  // normally.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(OfxImageFiles, RowsAreBottomUpInMemoryAndTopDownInFiles) {
  ImageBuffer image = ImageBuffer::rgbaFloat(3, 2);
  for (int x = 0; x < 3; ++x) {
    float* bottom = image.pixel(x, 0);
    float* top = image.pixel(x, 1);
    bottom[0] = 1, bottom[3] = 1;  // red at the bottom
    top[2] = 1, top[3] = 1;        // blue at the top
  }
  const std::string path = std::string(OFX_TEST_WORK_DIR) + "/rows.png";
  // Memory row 0 is the bottom row, so it must be written as the last row of the file.
  ASSERT_TRUE(writeImageFile(path, image, 8));
  const cv::Mat file = cv::imread(path, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(file.type(), CV_8UC4);
  // OpenCV reads pixels as BGRA, so (255, 0, 0, 255) is blue: the top row of the file.
  EXPECT_EQ(file.at<cv::Vec4b>(0, 0), cv::Vec4b(255, 0, 0, 255));  // first file row (top): blue, in BGRA
  EXPECT_EQ(file.at<cv::Vec4b>(1, 0), cv::Vec4b(0, 0, 255, 255));
  auto back = readImageFile(path);
  ASSERT_TRUE(back);
  // 0 and 1 survive 8-bit quantisation exactly, so reading the file back gives the original data.
  EXPECT_EQ(back->image.data, image.data);
}

TEST(OfxImageFiles, FilesWithoutAlphaReadAsOpaqueRgba) {
  struct Case {
    const char* name;
    cv::Mat mat;
    std::array<float, 4> first;  // the top-left pixel, which is the last row in memory
  };
  // In BGR order, red 255 reads as 1.0, green 51 as 0.2 and blue 0 as 0. With no alpha channel,
  // alpha is 1.
  cv::Mat bgr(2, 2, CV_8UC3, cv::Scalar(0, 51, 255));  // B, G, R
  cv::Mat gray16(2, 2, CV_16UC1, cv::Scalar(65535));
  // A float TIFF keeps 2.0 without clamping and keeps its own alpha, 0.75. Only the channel order
  // is swapped.
  cv::Mat bgra32(2, 2, CV_32FC4, cv::Scalar(0.25, 0.5, 2.0, 0.75));
  const Case cases[] = {
      {"rgb8.png", bgr, {1.0f, 0.2f, 0.0f, 1.0f}},
      {"gray16.png", gray16, {1.0f, 1.0f, 1.0f, 1.0f}},
      {"bgra32.tif", bgra32, {2.0f, 0.5f, 0.25f, 0.75f}},
  };
  for (const Case& c : cases) {
    const std::string path = std::string(OFX_TEST_WORK_DIR) + "/" + c.name;
    ASSERT_TRUE(cv::imwrite(path, c.mat)) << c.name;
    auto file = readImageFile(path);
    ASSERT_TRUE(file) << file.error().message;
    // Row 1 of a two-row image in memory is the top row of the file.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(file->image.pixel(0, 1)[k], c.first[k]) << c.name << " " << k;
  }
}

TEST(OfxHostTool, RoundTripsThroughAnIdentityRender) {
  const std::string work = OFX_TEST_WORK_DIR;
  const ImageBuffer image = testFrame(10, 7);
  const std::pair<const char*, int> cases[] = {{"in8.png", 8}, {"in16.png", 16}, {"in32.tif", 32}};
  for (const auto& [name, bits] : cases) {
    const std::string in = work + "/" + name;
    const std::string out = work + "/out_" + name;
    ASSERT_TRUE(writeImageFile(in, image, bits));
    auto input = readImageFile(in);
    ASSERT_TRUE(input) << input.error().message;
    EXPECT_EQ(input->bitsPerChannel, bits);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 10; ++x) {
        // Only the file's quantisation separates it from the frame.
        const float step = bits == 8 ? 0.51f / 255 : bits == 16 ? 0.51f / 65535 : 0.0f;
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(input->image.pixel(x, y)[k], image.pixel(x, y)[k], step) << name;
      }
    }
    // Three roads through the tool: host memory, OpenCL, and padded top-down rows with an explicit
    // source origin.
    for (const char* road : {"", "--opencl", "--row-padding 40 --negative-row-bytes --source-origin 0,0"}) {
      std::filesystem::remove(out);
      const auto [code, text] =
          runTool(std::string(road) + " --set gain=1 " + OFX_TEST_GAIN_BUNDLE + " " + in + " " + out);
      // The OpenCL road is skipped when the tool reports that there is no device.
      if (code != 0 && text.find("no OpenCL device") != std::string::npos) continue;
      ASSERT_EQ(code, 0) << text;
      auto result = readImageFile(out);
      ASSERT_TRUE(result) << result.error().message;
      // The output keeps the input's bit depth and its exact quantised values.
      EXPECT_EQ(result->bitsPerChannel, bits) << name << road;
      EXPECT_EQ(result->image.data, input->image.data) << name << road;
    }
  }
}

TEST(OfxHostTool, ListsParameters) {
  const auto [code, text] = runTool(std::string("--list-params ") + OFX_TEST_GAIN_BUNDLE);
  ASSERT_EQ(code, 0) << text;
  // Tab-separated columns. Choices show their enums or labels joined by "|", a boolean default
  // shows as false, numeric ranges show as lo..hi, and "-" means no value. The secret failMode is
  // still listed.
  EXPECT_EQ(text,
            "name\ttype\tlabel\tdefault\trange\n"
            "main\tPage\tmain\t-\t-\n"
            "controls\tGroup\tControls\t-\t-\n"
            "gain\tDouble\tGain\t1\t0..10\n"
            "invert\tBoolean\tInvert\tfalse\t-\n"
            "note\tString\tNote\thello\t-\n"
            "channels\tStrChoice\tChannels\trgb\trgb|rgba\n"
            "failMode\tStrChoice\tFail Mode\tnone\tnone|suite|memory|runtime|unknown|suiteText|message|thumbnail|params\n"
            "count\tInteger\tCount\t3\t0..10\n"
            "centre\tDouble2D\tCentre\t0.5,0.5\t-\n"
            "mode\tChoice\tMode\tA\tA|B\n"
            "reset\tPushButton\tReset\t-\t-\n");
}

TEST(OfxHostTool, FailsWithAClearMessage) {
  const std::string work = OFX_TEST_WORK_DIR;
  const std::string in = work + "/tool_in.png";
  ASSERT_TRUE(writeImageFile(in, testFrame(), 8));
  const std::string bundle = OFX_TEST_GAIN_BUNDLE;
  struct Case {
    std::string args;
    int code;
    std::string text;
  };
  // Exit code 2 marks a command-line usage error, and exit code 1 marks a failure during loading,
  // setting values, reading an image, rendering or writing the output.
  const Case cases[] = {
      {bundle + " " + in, 2, "expected BUNDLE INPUT OUTPUT"},
      {"--set gain " + bundle + " " + in + " " + work + "/o.png", 2, "--set needs NAME=VALUE"},
      {"--set gain=50 " + bundle + " " + in + " " + work + "/o.png", 1,
       "error: invalid value '50' for parameter 'gain': outside the range 0..10"},
      {"--set nope=1 " + bundle + " " + in + " " + work + "/o.png", 1, "error: unknown parameter 'nope'"},
      {"--set failMode=runtime " + bundle + " " + in + " " + work + "/o.png", 1, "error: render failed with kOfxStatFailed"},
      {"--set failMode=message " + bundle + " " + in + " " + work + "/o.png", 1,
       "error: the plug-in reported an error: failure text 100%"},
      {bundle + " " + work + "/missing.png " + work + "/o.png", 1, "error: cannot read image"},
      {bundle + " " + in + " " + work + "/o.jpg", 1, "unsupported output format '.jpg'"},
      {work + "/none.ofx.bundle " + in + " " + work + "/o.png", 1, "error: no such bundle or plug-in file"},
  };
  for (const Case& c : cases) {
    const auto [code, text] = runTool(c.args);
    EXPECT_EQ(code, c.code) << c.args << "\n" << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.args << "\n" << text;
  }
}

}  // namespace
