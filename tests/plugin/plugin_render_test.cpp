// Frames rendered through the host: halation, pass-through, the two render roads, failures.

#include "PluginFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace plugin_test {
namespace {

// Largest rounding error of a value in 0..1 stored as a half float.
constexpr float half_tolerance = 1.0f / 1024.0f;

float max_difference(const ImageBuffer& a, const ImageBuffer& b, int channel) {
  float worst = 0.0f;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) worst = std::max(worst, std::fabs(a.pixel(x, y)[channel] - b.pixel(x, y)[channel]));
  }
  return worst;
}

float max_difference(const ImageBuffer& a, const ImageBuffer& b) {
  float worst = 0.0f;
  for (int c = 0; c < 4; ++c) worst = std::max(worst, max_difference(a, b, c));
  return worst;
}

ImageBuffer render_ok(Instance& instance, const ImageBuffer& source, bool opencl = false) {
  ImageBuffer output = ImageBuffer::rgbaFloat(source.width, source.height);
  const RenderResult r = render(instance, source, output, opencl);
  EXPECT_EQ(r.status, kOfxStatOK);
  for (const Message& m : r.messages) ADD_FAILURE() << m.type << ": " << m.text;
  EXPECT_EQ(r.unreleasedImages, 0);
  return output;
}

// How far a channel's gain reaches into the dark to the right of the light, in pixels.
int reach(const ImageBuffer& source, const ImageBuffer& output, int channel) {
  const int y = source.height / 2;
  int farthest = 0;
  for (int x = source.width / 2; x < source.width; ++x) {
    if (source.pixel(x, y)[0] < 0.5f && output.pixel(x, y)[channel] - source.pixel(x, y)[channel] > 2e-3f) {
      farthest = x;
    }
  }
  return farthest;
}

TEST(PluginRender, DefaultFrameGainsHalation) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  // The glow is sized against the frame height: the defaults need a frame of some size to show it.
  const ImageBuffer source = light_frame(640, 360, 40);
  const ImageBuffer output = render_ok(*instance, source);

  float red_gain = 0.0f;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const float* s = source.pixel(x, y);
      const float* o = output.pixel(x, y);
      EXPECT_NEAR(o[2], s[2], half_tolerance) << x << "," << y;  // no blue halation
      EXPECT_EQ(o[3], s[3]) << x << "," << y;
      if (s[0] < 0.5f) {
        // In the dark around the light: red is added, green less, nothing is taken away.
        EXPECT_GE(o[0] - s[0], o[1] - s[1] - half_tolerance) << x << "," << y;
        EXPECT_GE(o[1] - s[1], -half_tolerance) << x << "," << y;
        red_gain += o[0] - s[0];
      }
    }
  }
  EXPECT_GT(red_gain, 1.0f);
  const int red = reach(source, output, 0);
  const int green = reach(source, output, 1);
  EXPECT_GT(red, source.width / 2 + 20);  // past the light's edge
  EXPECT_GT(red, green);
}

TEST(PluginRender, HalationOffLeavesTheSourceAsTheWhiteBalanceDoes) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setBool("halationEnabled", false));
  ASSERT_TRUE(instance->setString("precisionComputation", "normal"));

  ImageBuffer source = light_frame();
  // Out-of-range values leave the neutral white balance clamped to 0..1.
  source.pixel(0, 0)[0] = 1.5f;
  source.pixel(1, 0)[1] = -0.25f;
  ImageBuffer expected = source;
  expected.pixel(0, 0)[0] = 1.0f;
  expected.pixel(1, 0)[1] = 0.0f;

  for (bool opencl : {false, true}) {
    SCOPED_TRACE(opencl ? "OpenCL host" : "host memory");
    const ImageBuffer output = render_ok(*instance, source, opencl);
    EXPECT_LE(max_difference(output, expected), 1e-5f);
  }
}

TEST(PluginRender, OpenCLRoadAgreesWithHostMemoryRoad) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = light_frame(96, 64, 8);
  const ImageBuffer in_memory = render_ok(*instance, source, false);
  const ImageBuffer on_device = render_ok(*instance, source, true);
  EXPECT_LE(max_difference(in_memory, on_device), 2 * half_tolerance);
}

TEST(PluginRender, PrecisionChoiceKeepsTheResult) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = light_frame();
  const ImageBuffer half = render_ok(*instance, source);
  ASSERT_TRUE(instance->setString("precisionComputation", "normal"));
  const ImageBuffer full = render_ok(*instance, source);
  EXPECT_LE(max_difference(half, full), 4 * half_tolerance);
}

TEST(PluginRender, GainAndLimiterStayOrdered) {
  const ThresholdCase cases[] = {
      {0, 50, "halationExposureThresholdLow", 70, 70, 70},   // the gain follows the limiter up
      {60, 80, "halationExposureThresholdHigh", 40, 40, 40},  // the limiter follows the gain down
      {30, 80, "halationExposureThresholdHigh", 30, 30, 30},  // equal values move nothing
      {10, 80, "halationExposureThresholdLow", 20, 20, 80},   // in order: nothing moves
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.changed << " := " << c.value);
    auto instance = make_instance();
    ASSERT_NE(instance, nullptr);
    ASSERT_NO_FATAL_FAILURE(expect_thresholds(*instance, c));
  }
}

TEST(PluginRender, ParametersAreReadAtTheRenderTime) {
  auto instance = make_instance(kOfxImageEffectContextGeneral);
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setKey("halationOpacity", 0, 0));
  ASSERT_TRUE(instance->setKey("halationOpacity", 10, 100));
  const ImageBuffer source = light_frame(640, 360, 40);
  ImageBuffer at_start = ImageBuffer::rgbaFloat(source.width, source.height);
  ImageBuffer at_end = ImageBuffer::rgbaFloat(source.width, source.height);
  ASSERT_EQ(render(*instance, source, at_start, false, 0).status, kOfxStatOK);
  ASSERT_EQ(render(*instance, source, at_end, false, 10).status, kOfxStatOK);
  EXPECT_LE(max_difference(at_start, source), half_tolerance);  // impact 0: the source
  EXPECT_GT(max_difference(at_end, source, 0), 0.05f);
}

TEST(PluginRender, MaskModeFollowsTheEnableSwitch) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = light_frame();
  for (bool enabled : {false, true}) {
    ASSERT_TRUE(instance->setBool("halationEnabled", enabled));
    render_ok(*instance, source);
    auto mask = instance->paramProperties("halationMaskMode");
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->getInt(kOfxParamPropEnabled), enabled ? 1 : 0);
  }
}

TEST(PluginRender, UnsupportedOutputFailsWithTheStatusName) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = light_frame();
  for (const char* depth : {kOfxBitDepthShort, kOfxBitDepthByte}) {
    ImageBuffer output;
    output.width = source.width;
    output.height = source.height;
    output.depth = depth;
    output.data.assign(output.rowBytes() * static_cast<std::size_t>(output.height), std::byte{7});
    const RenderResult r = render(*instance, source, output);
    EXPECT_EQ(r.status, kOfxStatFailed) << depth;
    ASSERT_EQ(r.messages.size(), 1u) << depth;
    EXPECT_EQ(r.messages[0].type, kOfxMessageError);
    EXPECT_EQ(r.messages[0].id, "");  // the text is said once
    EXPECT_EQ(r.messages[0].text, "kOfxStatErrUnsupported");
    EXPECT_TRUE(std::all_of(output.data.begin(), output.data.end(), [](std::byte b) { return b == std::byte{7}; }));
  }
}

TEST(PluginRender, HostPreviewWindowsPassTheSourceThrough) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const struct {
    int width, height;
    bool skipped;
  } cases[] = {{200, 180, true}, {550, 500, true}, {180, 200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const ImageBuffer source = light_frame(c.width, c.height, 40);
    const ImageBuffer output = render_ok(*instance, source);
    if (c.skipped) {
      EXPECT_EQ(output.data, source.data);
    } else {
      EXPECT_GT(max_difference(output, source, 0), 0.05f);
    }
  }
}

// Each layout renders as the packed frame of the same pixels: the output rows at the host's stride, the
// padding untouched (the host checks), a source of other bounds at its coordinates with transparent black
// around it.
TEST(PluginRender, HostImageLayoutsRenderAsPackedFrames) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const int width = 96, height = 64;
  const ImageBuffer full = light_frame(width, height, 12);
  const ImageBuffer small = light_frame(layout_source_width, layout_source_height, 12);
  for (const LayoutCase& c : layout_cases) {
    SCOPED_TRACE(c.name);
    const ImageBuffer& source = c.origin ? small : full;
    const ImageBuffer expected = render_ok(*instance, c.origin ? placed_frame(small, *c.origin, width, height) : full);
    ImageBuffer output = ImageBuffer::rgbaFloat(width, height);
    const RenderResult r = render_laid_out(*instance, c, source, output);
    EXPECT_EQ(r.status, kOfxStatOK);
    for (const Message& m : r.messages) ADD_FAILURE() << m.type << ": " << m.text;
    EXPECT_EQ(max_difference(output, expected), 0.0f);
  }
}

TEST(PluginRender, ThumbnailsRenderWithoutHalation) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = light_frame(640, 360, 40);
  ASSERT_TRUE(instance->setClipIntProperty(kOfxImageEffectSimpleSourceClipName, "kOfxImageClipPropThumbnail", 1));
  const ImageBuffer thumbnail = render_ok(*instance, source);
  EXPECT_LE(max_difference(thumbnail, source), half_tolerance);
  // Only that frame: the instance keeps halation on.
  ASSERT_TRUE(instance->setClipIntProperty(kOfxImageEffectSimpleSourceClipName, "kOfxImageClipPropThumbnail", 0));
  EXPECT_GT(max_difference(render_ok(*instance, source), source, 0), 0.05f);
}

// This host has no "kOfxImageClipPropThumbnail" unless a test adds it: the render goes on without it, and
// the log says so in a sentence.
TEST(PluginRender, HostWithoutTheThumbnailPropertyIsLogged) {
  const char* log_file = std::getenv("VORANTEL_LOGFILE");
  if (log_file == nullptr) GTEST_SKIP() << "run by CTest, which names the log file";
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  (void)render_ok(*instance, light_frame());
  std::stringstream log;
  log << std::ifstream(log_file).rdbuf();
  EXPECT_NE(log.str().find("Host: the property kOfxImageClipPropThumbnail is not readable; going on without it"),
            std::string::npos);
}

// GPU buffers belong to the host's context: a host that enables OpenCL rendering but hands no command queue
// gets a failed render, never a crash or the buffers left as they were with a success.
TEST(PluginRender, OpenCLWithoutACommandQueueFails) {
  if (!loaded().host.openclAvailable()) GTEST_SKIP() << "no OpenCL device";
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = light_frame();
  ImageBuffer output = ImageBuffer::rgbaFloat(source.width, source.height);
  RenderRequest request;
  request.source = &source;
  request.output = &output;
  request.opencl = true;
  request.openclQueue = false;
  const RenderResult r = instance->render(request);
  EXPECT_EQ(r.status, kOfxStatFailed);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].type, kOfxMessageError);
  EXPECT_EQ(r.messages[0].text, "OpenCL rendering without a command queue");
  EXPECT_EQ(r.unreleasedImages, 0);
}

TEST(PluginRender, MissingSourceImageFails) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = light_frame();
  RenderRequest request;
  // No source image at all.
  ImageBuffer full = ImageBuffer::rgbaFloat(source.width, source.height);
  request.source = nullptr;
  request.output = &full;
  const RenderResult missing = instance->render(request);
  EXPECT_EQ(missing.status, kOfxStatFailed);
  ASSERT_EQ(missing.messages.size(), 1u);
  EXPECT_EQ(missing.messages[0].text, "Source image is missing");
}

TEST(PluginRender, DefringeRunsWhenSwitchedOn) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setBool("halationEnabled", false));
  ASSERT_TRUE(instance->setString("precisionComputation", "normal"));
  // Purple fringes around a white light on a dark ground.
  const ImageBuffer source = fringed_light_frame(320, 180, 40, 138, 68, 182, 112);
  const ImageBuffer off = render_ok(*instance, source);
  EXPECT_LE(max_difference(off, source), 1e-5f);
  ASSERT_TRUE(instance->setBool("inputEnabled", true));
  ASSERT_TRUE(instance->setDouble("cameraCAReductionAmount", 100));
  const ImageBuffer on = render_ok(*instance, source);
  EXPECT_GT(max_difference(on, source), 0.01f);
}

TEST(PluginRender, TallThinFrameGainsHalation) {
  // Scaled to the working height, two columns would be less than one texel wide.
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = light_frame(2, 3000, 200);
  const ImageBuffer output = render_ok(*instance, source);
  // Just past the lit rows the dark gains red.
  const int y = source.height / 2 + 110;
  ASSERT_LT(source.pixel(0, y)[0], 0.5f);
  EXPECT_GT(output.pixel(0, y)[0] - source.pixel(0, y)[0], 2e-3f);
}

TEST(PluginRender, HugeHighlightRendersWhiteAtBothPrecisions) {
  // Beyond the half-float range a highlight must not turn into an infinity the chain zeroes.
  ImageBuffer source = light_frame();
  const int x = source.width / 2, y = source.height / 2;
  for (int c = 0; c < 3; ++c) source.pixel(x, y)[c] = 1e6f;
  for (const char* precision : {"half", "normal"}) {
    SCOPED_TRACE(precision);
    auto instance = make_instance();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->setString("precisionComputation", precision));
    const ImageBuffer output = render_ok(*instance, source);
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(std::isfinite(output.pixel(x, y)[c])) << c;
      EXPECT_GE(output.pixel(x, y)[c], 1.0f - half_tolerance) << c;
    }
  }
}

// Run by itself without an OpenCL device too (an ICD loader that finds no vendor): the preview windows a
// host skips are copied on the host, at the host's layouts, with no GPU at all.
TEST(PluginNoDevice, SkippedPreviewWindowsAreCopiedOnTheHost) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer full = light_frame(200, 180, 40);
  const ImageBuffer small = light_frame(layout_source_width, layout_source_height, 12);
  for (const LayoutCase& c : layout_cases) {
    SCOPED_TRACE(c.name);
    const ImageBuffer& source = c.origin ? small : full;
    ImageBuffer output = ImageBuffer::rgbaFloat(200, 180);
    const RenderResult r = render_laid_out(*instance, c, source, output);
    EXPECT_EQ(r.status, kOfxStatOK);
    for (const Message& m : r.messages) ADD_FAILURE() << m.type << ": " << m.text;
    EXPECT_EQ(output.data, (c.origin ? placed_frame(small, *c.origin, 200, 180) : full).data);
  }
  if (loaded().host.openclAvailable()) return;
  // Any other window needs the device there is none of.
  const ImageBuffer other = light_frame(180, 200, 40);
  ImageBuffer output = ImageBuffer::rgbaFloat(180, 200);
  const RenderResult r = render(*instance, other, output);
  EXPECT_EQ(r.status, kOfxStatFailed);
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages[0].text, "GPU processing mode should be enabled with OpenCL");
}

}  // namespace
}  // namespace plugin_test
