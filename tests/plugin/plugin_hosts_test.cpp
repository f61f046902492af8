// The plug-in in hosts that differ from the project's default one: an older host (before OFX 1.5), a
// render flagged without spatial awareness, parameter writes announced from inside the write, and a host
// that never enforces parameter ranges. Each test loads the bundle into hosts of its own; the plug-in
// follows the host that loaded it last, so every host describes its contexts right after loading.

#include "PluginFixture.h"
#include "vorantel/ofxhost/ImageIO.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace plugin_test {
namespace {

// Members are destroyed in reverse order, so the bundle goes before the host that loaded it;
// plugin stays null when loading or lookup fails.
struct LoadedHost {
  std::unique_ptr<Host> host;
  std::unique_ptr<Bundle> bundle;
  Plugin* plugin = nullptr;
};

// A load failure is recorded as a non-fatal failure and returns early with an empty bundle and a
// null plugin, so callers must check plugin before use.
LoadedHost load_host(const HostOptions& options) {
  LoadedHost l;
  l.host = std::make_unique<Host>(options);
  auto b = l.host->load(HALATION_BUNDLE);
  EXPECT_TRUE(b) << (b ? "" : b.error().message);
  if (!b) return l;
  l.bundle = std::move(*b);
  l.plugin = l.bundle->find(plugin_id);
  EXPECT_NE(l.plugin, nullptr);
  return l;
}

// Returns null both when the bundle had no plug-in and when createInstance fails, so each test
// needs only one ASSERT_NE on the result.
std::unique_ptr<Instance> instance_of(const LoadedHost& l) {
  if (l.plugin == nullptr) return nullptr;
  auto i = l.plugin->createInstance();
  EXPECT_TRUE(i) << (i ? "" : i.error().message);
  return i ? std::move(*i) : nullptr;
}

// The output is a fresh RGBA float buffer of the source's size, and any message the render returns
// counts as a test failure even when the status is OK.
ImageBuffer render_ok(Instance& instance, const ImageBuffer& source, bool opencl = false,
                      bool no_spatial_awareness = false) {
  ImageBuffer output = ImageBuffer::rgbaFloat(source.width, source.height);
  RenderRequest request;
  request.source = &source;
  request.output = &output;
  request.opencl = opencl;
  request.noSpatialAwareness = no_spatial_awareness;
  const RenderResult r = instance.render(request);
  EXPECT_EQ(r.status, kOfxStatOK);
  for (const Message& m : r.messages) ADD_FAILURE() << m.type << ": " << m.text;
  return output;
}

HostOptions older_host(bool opencl) {
  HostOptions o;
  o.olderHost = true;
  o.openclExtension = opencl;
  return o;
}

// Each road gets a host of its own, loaded inside the loop, so the OpenCL setting of one pass
// cannot leak into the other.
TEST(PluginHosts, OlderHostLoadsDescribesAndRendersOnBothRoads) {
  const ImageBuffer source = light_frame(160, 90, 12);
  for (const bool opencl : {false, true}) {
    SCOPED_TRACE(opencl ? "OpenCL road" : "host memory road");
    LoadedHost older = load_host(older_host(opencl));
    ASSERT_NE(older.plugin, nullptr);
    // The host refused the newer properties: none of them reached the descriptor.
    const PropertyView p = older.plugin->properties();
    EXPECT_FALSE(p.has(kOfxImageEffectPropNoSpatialAwareness));
    // The OpenCL property must be present exactly when the host offers the OpenCL extension:
    // absent for false, present for true.
    EXPECT_EQ(p.has(kOfxImageEffectPropOpenCLRenderSupported), opencl);

    auto params = older.plugin->parameters();
    ASSERT_TRUE(params) << params.error().message;
    const auto quality = std::find_if(params->begin(), params->end(),
                                      [](const ParamInfo& i) { return i.name == "precisionComputation"; });
    ASSERT_NE(quality, params->end());
    EXPECT_EQ(quality->type, kOfxParamTypeChoice);
    EXPECT_EQ(quality->options, (std::vector<std::string>{"Normal - fast", "High - slow"}));
    EXPECT_EQ(quality->numericDefault, (std::vector<double>{0}));
    EXPECT_EQ(quality->label, "Quality");
    EXPECT_EQ(quality->parent, "propertiesGroup");

    auto instance = instance_of(older);
    ASSERT_NE(instance, nullptr);
    const ImageBuffer output = render_ok(*instance, source, opencl);
    // Output pixels that still equal the source would mean the effect left the frame untouched.
    EXPECT_NE(output.data, source.data);  // halation ran
  }
}

// Two hosts are loaded into one process: the string write goes through the newer host, the index
// write through the older one, and their renders must match pixel for pixel.
TEST(PluginHosts, QualityByIndexOnAnOlderHostMatchesTheStringChoice) {
  const ImageBuffer source = light_frame(160, 90, 12);
  const char* values[] = {"half", "normal"};  // option order of "precisionComputation"

  LoadedHost newer = load_host(HostOptions{});
  auto by_string = instance_of(newer);
  ASSERT_NE(by_string, nullptr);
  LoadedHost older = load_host(older_host(false));
  auto by_index = instance_of(older);
  ASSERT_NE(by_index, nullptr);

  ImageBuffer frames[2];
  // Index 1 comes first, so the second pass writes a real change back to option 0, the default
  // checked in the older-host test, rather than rewriting an unchanged value.
  for (int index : {1, 0}) {
    SCOPED_TRACE(values[index]);
    ASSERT_TRUE(by_string->setString("precisionComputation", values[index]));
    ASSERT_TRUE(by_index->setChoice("precisionComputation", index));
    frames[index] = render_ok(*by_string, source);
    EXPECT_EQ(render_ok(*by_index, source).data, frames[index].data);
  }
  // Without this check the loop would pass even if the quality choice had no effect.
  EXPECT_NE(frames[0].data, frames[1].data);  // the two qualities are told apart
}

// Purple fringes around a white light on a dark ground: both spatial steps of this build change it.
ImageBuffer fringed_frame() { return fringed_light_frame(160, 90, 20, 66, 30, 94, 60); }

// Turning on inputEnabled with cameraCAReductionAmount at 100 switches on the second spatial step.
// The flagged render must then equal a normal render with both steps switched off, while the
// unflagged render must differ from it.
TEST(PluginHosts, RenderWithoutSpatialAwarenessLeavesOutHalationAndDefringe) {
  LoadedHost newer = load_host(HostOptions{});
  const ImageBuffer source = fringed_frame();
  for (const bool opencl : {false, true}) {
    SCOPED_TRACE(opencl ? "OpenCL road" : "host memory road");
    auto instance = instance_of(newer);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->setBool("inputEnabled", true));
    ASSERT_TRUE(instance->setDouble("cameraCAReductionAmount", 100));
    const ImageBuffer spatial = render_ok(*instance, source, opencl);
    const ImageBuffer per_pixel = render_ok(*instance, source, opencl, true);

    // The same instance is reused, so the two settings written here replace the ones used for the
    // renders above.
    ASSERT_TRUE(instance->setBool("inputEnabled", false));
    ASSERT_TRUE(instance->setBool("halationEnabled", false));
    const ImageBuffer both_off = render_ok(*instance, source, opencl);
    EXPECT_EQ(per_pixel.data, both_off.data);
    EXPECT_NE(spatial.data, both_off.data);
  }
}

// Each case gets a fresh instance, so thresholds written by one case cannot shift the starting
// values of the next.
TEST(PluginHosts, LimiterAndGainStayOrderedWhenWritesAreAnnouncedInside) {
  HostOptions options;
  options.announceWritesInside = true;
  LoadedHost inside = load_host(options);
  const ThresholdCase cases[] = {
      {0, 50, "halationExposureThresholdLow", 70, 70, 70},
      {60, 80, "halationExposureThresholdHigh", 40, 40, 40},
      {10, 80, "halationExposureThresholdLow", 20, 20, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.changed << " := " << c.value);
    auto instance = instance_of(inside);
    ASSERT_NE(instance, nullptr);
    // The writes hang for ever if the plug-in re-enters a held lock.
    ASSERT_NO_FATAL_FAILURE(expect_thresholds(*instance, c));
  }
}

// All four channels of every pixel are checked; one NaN or infinity anywhere makes the result
// false.
bool all_finite(const ImageBuffer& image) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        if (!std::isfinite(image.pixel(x, y)[c])) return false;
      }
    }
  }
  return true;
}

// With range checks turned off the host passes wild values straight to the plug-in. Each case
// renders once with the wild value and once with the value it should act as; the two renders must
// be identical.
TEST(PluginHosts, ValuesOutsideTheRangeAreClampedAndNonFiniteOnesTakeTheDefault) {
  HostOptions options;
  options.enforceRanges = false;
  LoadedHost loose = load_host(options);
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // Ranges are 0..100; a value that is not finite takes the parameter's default.
  const struct {
    const char* name;
    double value;
    double renders_as;  // negative: the default
  } cases[] = {
      {"halationDiffusion", inf, -1},          {"halationDiffusion", -inf, -1},
      {"halationDiffusion", nan, -1},          {"halationDiffusion", 250, 100},
      {"halationSaveLights", inf, -1},         {"halationSaveLights", nan, -1},
      {"halationEdgeBlending", -1e300, 0},     {"halationOpacity", nan, -1},
      {"cameraCAReductionDetails", inf, -1},   {"cameraCAReductionDetails", 1e9, 100},
  };
  const ImageBuffer source = fringed_frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " = " << c.value);
    auto instance = instance_of(loose);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->setBool("inputEnabled", true));
    ASSERT_TRUE(instance->setDouble("cameraCAReductionAmount", 100));
    // For a clamped case the expected value is the bound, for example 250 on halationDiffusion
    // acts as 100 and -1e300 on halationEdgeBlending acts as 0. For a non-finite case it is the
    // value read before any write, which on a fresh instance is the default.
    const double fallback = c.renders_as >= 0 ? c.renders_as : *instance->getDouble(c.name);
    ASSERT_TRUE(instance->setDouble(c.name, c.value));
    const ImageBuffer wild = render_ok(*instance, source);
    EXPECT_TRUE(all_finite(wild));
    // Writing the fallback back is legal within the range, so this second render is the reference
    // for the wild one.
    ASSERT_TRUE(instance->setDouble(c.name, fallback));
    EXPECT_EQ(wild.data, render_ok(*instance, source).data);
  }
}

// ---------------------------------------------------------------- the tool's host modes

std::pair<int, std::string> run_tool(const std::string& args) {
  // Redirecting stderr into stdout lets the checks see error text alongside normal output.
  const std::string command = std::string(OFX_HOST_TOOL) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  // A failed popen, or a tool that did not exit normally, for example one killed by a signal,
  // reports -1 instead of an exit code.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(PluginHosts, ToolActsAsTheseHosts) {
  const std::string input = std::string(PLUGIN_TEST_WORK_DIR) + "/hosts-in.png";
  const std::string output = std::string(PLUGIN_TEST_WORK_DIR) + "/hosts-out.png";
  ASSERT_TRUE(writeImageFile(input, light_frame(64, 48, 8), 16));
  // The leading space separates the flags from the bundle, input and output paths appended after
  // them.
  const std::string files = std::string(" ") + HALATION_BUNDLE + " " + input + " " + output;
  const struct {
    const char* flags;
    int status;
    const char* says;
  } cases[] = {
      {"--older-host", 0, ""},
      {"--older-host --opencl", 0, ""},
      {"--no-spatial-awareness", 0, ""},
      {"--announce-edits-inside --set halationExposureThresholdLow=90", 0, ""},
      {"--no-range-checks --set halationDiffusion=inf --set halationSaveLights=nan", 0, ""},
      {"--set halationDiffusion=inf", 1, "expected a number"},
      {"--older-host --no-spatial-awareness", 1, "cannot flag a render without spatial awareness"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const auto [status, said] = run_tool(std::string(c.flags) + files);
    EXPECT_EQ(status, c.status) << said;
    // An empty expected string is found at position 0 of any output, so those cases check only the
    // exit status.
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace plugin_test
