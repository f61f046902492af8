// The plug-in as a host sees it after loading: identity, description, clips and parameters.

#include "PluginFixture.h"

#include <dlfcn.h>

#include <vector>

namespace plugin_test {
namespace {

// The bundle from loaded() must hold exactly one plug-in, and its major and minor versions must
// equal the first two entries of the four-part kOfxPropVersion checked in the next test, 5 and 3.
TEST(PluginLoad, OneEffectWithItsIdentity) {
  Loaded& l = loaded();
  // ASSERT rather than EXPECT, because every later line dereferences bundle or plugin; a failed
  // load stops the test here.
  ASSERT_NE(l.bundle, nullptr);
  EXPECT_EQ(l.bundle->pluginCount(), 1u);
  ASSERT_NE(l.plugin, nullptr);
  EXPECT_EQ(l.plugin->identifier(), "com.vorantel.halation.v5");
  EXPECT_EQ(l.plugin->versionMajor(), 5u);
  EXPECT_EQ(l.plugin->versionMinor(), 3u);
  EXPECT_EQ(l.plugin->apiVersion(), 1);
}

TEST(PluginLoad, DescribesTheEffect) {
  ASSERT_NE(loaded().plugin, nullptr);
  const PropertyView p = loaded().plugin->properties();
  // getInts returns every element of the multi-valued property in stored order, so all four parts
  // of the version are compared positionally.
  EXPECT_EQ(p.getInts(kOfxPropVersion), (std::vector<int>{5, 3, 2, 614}));
  EXPECT_EQ(p.getString(kOfxPropVersionLabel), "com.vorantel.halation.v5");
  // The label and short label are required to be the same string.
  EXPECT_EQ(p.getString(kOfxPropLabel), "Vorantel Halation 5.3.2");
  EXPECT_EQ(p.getString(kOfxPropShortLabel), "Vorantel Halation 5.3.2");
  EXPECT_EQ(p.getString(kOfxPropLongLabel),
            "Vorantel Halation OFX Plugin is a tool for create realistic film halation emulation.");
  EXPECT_EQ(p.getString(kOfxPropPluginDescription),
            "Vorantel Halation OFX Plugin is a tool for create realistic film halation emulation.");
  EXPECT_EQ(p.getString(kOfxImageEffectPluginPropGrouping), "Film Emulation");
  // getStrings keeps the stored order, so filter must be listed before general for the vectors to
  // compare equal.
  EXPECT_EQ(p.getStrings(kOfxImageEffectPropSupportedContexts),
            (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(p.getStrings(kOfxImageEffectPropSupportedPixelDepths), (std::vector<std::string>{kOfxBitDepthFloat}));
  // A non-null overlay entry means the descriptor advertises an overlay; the last test shows that
  // an instance of this bundle still cannot create one.
  EXPECT_NE(p.getPointer(kOfxImageEffectPluginPropOverlayInteractV1), nullptr);

  // Threading and GPU support.
  EXPECT_EQ(p.getInt(kOfxImageEffectPluginPropSingleInstance), 0);
  // The host may run frames on several threads while single-instance is off, and under
  // instance-safe rendering it may render different instances at once but never call one instance
  // from two threads together.
  EXPECT_EQ(p.getInt(kOfxImageEffectPluginPropHostFrameThreading), 1);
  EXPECT_EQ(p.getString(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
  EXPECT_EQ(p.getInt(kOfxImageEffectPropTemporalClipAccess), 0);
  EXPECT_EQ(p.getInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways), 0);
  EXPECT_EQ(p.getInt(kOfxImageEffectPropSupportsMultipleClipPARs), 0);
  EXPECT_EQ(p.getInt(kOfxImageEffectPropSupportsMultiResolution), 0);
  EXPECT_EQ(p.getInt(kOfxImageEffectPropSupportsTiles), 0);
  // These four are string properties, so they are compared against the texts "true" and "false",
  // not against ints.
  EXPECT_EQ(p.getString(kOfxImageEffectPropOpenCLRenderSupported), "true");
  EXPECT_EQ(p.getString(kOfxImageEffectPropCudaRenderSupported), "false");
  EXPECT_EQ(p.getString(kOfxImageEffectPropCudaStreamSupported), "false");
  EXPECT_EQ(p.getString(kOfxImageEffectPropNoSpatialAwareness), "true");
}

TEST(PluginLoad, SourceAndOutputClipsInBothContexts) {
  ASSERT_NE(loaded().plugin, nullptr);
  // Both contexts must declare the same two clips, source first and output second; on failure the
  // result's error message is printed.
  for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
    auto clips = loaded().plugin->clips(context);
    ASSERT_TRUE(clips) << clips.error().message;
    ASSERT_EQ(clips->size(), 2u) << context;
    EXPECT_EQ((*clips)[0].first, kOfxImageEffectSimpleSourceClipName);
    EXPECT_EQ((*clips)[1].first, kOfxImageEffectOutputClipName);
    // Each clip accepts only RGBA and has no temporal access, tiles or mask role; the name is
    // streamed so a failure tells which clip broke the rule.
    for (const auto& [name, props] : *clips) {
      EXPECT_EQ(props.getStrings(kOfxImageEffectPropSupportedComponents),
                (std::vector<std::string>{kOfxImageComponentRGBA}))
          << name;
      EXPECT_EQ(props.getInt(kOfxImageEffectPropTemporalClipAccess), 0) << name;
      EXPECT_EQ(props.getInt(kOfxImageEffectPropSupportsTiles), 0) << name;
      EXPECT_EQ(props.getInt(kOfxImageClipPropIsMask), 0) << name;
    }
  }
}

// One expected row. Only the fields the row's type uses are compared: default_value, min and max
// for doubles, default_value alone for booleans as 0 or 1, and text_default for string and
// string-choice types. secret is compared on every row, persistent only on string rows.
struct ExpectedParam {
  const char* name;
  const char* type;
  const char* label;
  const char* hint;
  const char* parent;
  double default_value;  // numeric types
  const char* text_default;  // string types
  double min, max;
  bool secret, animates, persistent;
};

TEST(PluginLoad, ParametersOfTheFeatureMask) {
  ASSERT_NE(loaded().plugin, nullptr);
  auto params = loaded().plugin->parameters();
  ASSERT_TRUE(params) << params.error().message;

  // n fills the fields a row's type never compares, so its value has no effect on the test.
  const double n = 0;  // no numeric value
  const ExpectedParam expected[] = {
      {"main_page", kOfxParamTypePage, "main_page", "", "", n, "", n, n, false, false, false},
      {"inputGroup", kOfxParamTypeGroup, "Input", "Input", "", n, "", n, n, false, false, false},
      {"cameraCAReductionAmount", kOfxParamTypeDouble, "Defringe",
       "Apply Purple Defringe (Chromatic Aberrations Reduction)", "inputGroup", 50, "", 0, 100, false, true, true},
      {"cameraCAReductionDetails", kOfxParamTypeDouble, "Defringe Radius",
       "Apply Purple Defringe (Chromatic Aberrations Details)", "inputGroup", 50, "", 0, 100, false, true, true},
      {"inputEnabled", kOfxParamTypeBoolean, "Defringe Enabled", "", "inputGroup", 0, "", n, n, false, false, true},
      {"inputVendorId", kOfxParamTypeString, "inputVendorId", "", "inputGroup", n, "", n, n, true, false, true},
      {"inputModelId", kOfxParamTypeString, "inputModelId", "", "inputGroup", n, "", n, n, true, false, true},
      {"inputFormatId", kOfxParamTypeString, "inputFormatId", "", "inputGroup", n, "", n, n, true, false, true},
      {"halationGroup", kOfxParamTypeGroup, "Halation", "Halation", "", n, "", n, n, false, false, false},
      {"halationExposureThresholdLow", kOfxParamTypeDouble, "Source Limiter", "Set Source Brightness Limiter",
       "halationGroup", 0, "", 0, 100, false, true, true},
      {"halationExposureThresholdHigh", kOfxParamTypeDouble, "Background Gain", "Set Background Gain Level",
       "halationGroup", 80, "", 0, 100, false, true, true},
      {"halationEdgeBlending", kOfxParamTypeDouble, "Smoothness", "Set Halation Smoothness", "halationGroup", 0, "",
       0, 100, false, true, true},
      {"halationDiffusion", kOfxParamTypeDouble, "Local Diffusion", "Apply Local Halation Diffusion", "halationGroup",
       15, "", 0, 100, false, true, true},
      {"halationSaveLights", kOfxParamTypeDouble, "Global Diffusion", "Apply Global Halation and Scattering",
       "halationGroup", 15, "", 0, 100, false, true, true},
      {"halationPower", kOfxParamTypeDouble, "Amplify", "Apply Halation Amplify", "halationGroup", 40, "", 0, 100,
       false, true, true},
      {"halationHue", kOfxParamTypeDouble, "Hue", "Apply Halation Hue", "halationGroup", 50, "", 0, 100, false, true,
       true},
      {"halationDefringe", kOfxParamTypeDouble, "Blue Comp.", "Set Blue Compensation under Halation",
       "halationGroup", 0, "", 0, 100, false, true, true},
      {"halationOpacity", kOfxParamTypeDouble, "Impact", "Apply Halation Impact", "halationGroup", 80, "", 0, 100,
       false, true, true},
      {"halationMaskMode", kOfxParamTypeBoolean, "Mask Mode", "", "halationGroup", 0, "", n, n, false, false, true},
      {"halationEnabled", kOfxParamTypeBoolean, "Enabled", "", "halationGroup", 1, "", n, n, false, false, true},
      {"propertiesGroup", kOfxParamTypeGroup, "Options", "Options", "", n, "", n, n, false, false, false},
      {"precisionComputation", kOfxParamTypeStrChoice, "Quality", "Choose Precision Computation", "propertiesGroup",
       n, "half", n, n, false, false, true},
  };

  // The sizes are checked first because params is then indexed by position, which assumes the
  // parameters come back in the table's definition order.
  ASSERT_EQ(params->size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const ExpectedParam& e = expected[i];
    const ParamInfo& p = (*params)[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(p.name, e.name);
    EXPECT_EQ(p.type, e.type);
    EXPECT_EQ(p.label, e.label);
    EXPECT_EQ(p.hint, e.hint);
    EXPECT_EQ(p.parent, e.parent);
    EXPECT_EQ(p.secret, e.secret);
    // Copied into a std::string so that == compares the text rather than the addresses of two char
    // pointers.
    const std::string type = e.type;
    // Doubles report one-element vectors whose display range equals the hard range, with step 1
    // and the scale type. For example, halationPower must give default {40}, min {0} and max
    // {100}.
    if (type == kOfxParamTypeDouble) {
      EXPECT_EQ(p.numericDefault, std::vector<double>{e.default_value});
      EXPECT_EQ(p.min, std::vector<double>{e.min});
      EXPECT_EQ(p.max, std::vector<double>{e.max});
      EXPECT_EQ(p.displayMin, std::vector<double>{e.min});
      EXPECT_EQ(p.displayMax, std::vector<double>{e.max});
      EXPECT_EQ(p.increment, 1);
      EXPECT_EQ(p.doubleType, kOfxParamDoubleTypeScale);
      EXPECT_TRUE(p.evaluateOnChange);
    } else if (type == kOfxParamTypeBoolean) {
      // A boolean stores its default as a number: 1 for halationEnabled and 0 for the other
      // booleans in the table.
      EXPECT_EQ(p.numericDefault, std::vector<double>{e.default_value});
      EXPECT_FALSE(p.animates);
      EXPECT_TRUE(p.evaluateOnChange);
    } else if (type == kOfxParamTypeString || type == kOfxParamTypeStrChoice) {
      EXPECT_EQ(p.stringDefault, e.text_default);
      EXPECT_FALSE(p.animates);
      EXPECT_EQ(p.persistent, e.persistent);
    }
  }

  // back() is precisionComputation, the table's last row. Its enums pair by index with its option
  // labels, so the stored default "half" is shown to the user as "Normal - fast".
  const ParamInfo& precision = params->back();
  EXPECT_EQ(precision.enums, (std::vector<std::string>{"half", "normal"}));
  EXPECT_EQ(precision.options, (std::vector<std::string>{"Normal - fast", "High - slow"}));
  EXPECT_TRUE(precision.evaluateOnChange);

  // Every parameter but the groups is on the page, in definition order.
  std::vector<std::string> on_page;
  // main_page and the three groups drop out of the 22 rows, leaving 18 names, including the secret
  // id strings.
  for (const ExpectedParam& e : expected) {
    const std::string type = e.type;
    if (type != kOfxParamTypePage && type != kOfxParamTypeGroup) on_page.emplace_back(e.name);
  }
  // Index 0 is main_page, and the size check above guarantees that it exists.
  EXPECT_EQ((*params)[0].children, on_page);
}

// The groups' long labels differ from the labels and hints compared above, so each one is read
// from that group's own property set.
TEST(PluginLoad, GroupLabels) {
  ASSERT_NE(loaded().plugin, nullptr);
  const struct {
    const char* name;
    const char* long_label;
  } groups[] = {{"inputGroup", "Processing Input Timeline"},
                {"halationGroup", "Processing Halation From Red Wave Components"},
                {"propertiesGroup", "Vorantel Common Options"}};
  for (const auto& g : groups) {
    auto props = loaded().plugin->parameterProperties(g.name);
    ASSERT_TRUE(props) << g.name;
    EXPECT_EQ(props->getString(kOfxPropLongLabel), g.long_label) << g.name;
  }
}

TEST(PluginLoad, ModuleExportsOnlyTheEntryPoints) {
  // RTLD_NOLOAD returns a handle only to a module already in the process, so this reaches the
  // bundle the fixture loaded without mapping a second copy. The dlclose below drops the reference
  // this call added.
  void* module = dlopen(loaded().bundle->binaryPath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  // The two entry points a host looks up by name must resolve.
  EXPECT_NE(dlsym(module, "OfxGetPlugin"), nullptr);
  EXPECT_NE(dlsym(module, "OfxGetNumberOfPlugins"), nullptr);
  // None of these names may be exported; dlsym returns null for a symbol the module does not make
  // visible.
  for (const char* hidden : {"VorantelKernel_cl", "VorantelKernel_cl_len", "_ZN3OFX6Plugin12getPluginIDsERSt6vectorIPNS_13PluginFactoryESaIS3_EE"}) {
    EXPECT_EQ(dlsym(module, hidden), nullptr) << hidden;
  }
  dlclose(module);
}

TEST(PluginLoad, OverlayNeedsTheVignetteSection) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  // Creation must return something other than kOfxStatOK, even though the descriptor carries an
  // overlay entry point.
  EXPECT_NE(instance->overlayCreate(), kOfxStatOK);
}

}  // namespace
}  // namespace plugin_test
