// Parameter changes the contexts react to (the blur gang, bloom greying its mask view out, the false
// colours read on every change), with the plug-in's own writes announced after the action and from
// inside the write; and the blur rendering on the OpenCL device.

#include "ContextFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace context_test {
namespace {

HostOptions writes_announced(bool inside) {
  HostOptions options;
  options.announceWritesInside = inside;
  return options;
}

std::vector<double> radii(const Instance& instance) {
  return {*instance.getDouble("blurRRadius"), *instance.getDouble("blurGRadius"), *instance.getDouble("blurBRadius")};
}

TEST(PluginContextChanges, BlurGang) {
  const struct {
    const char* what;
    bool gang;
    std::vector<double> start;  // set with the gang off
    const char* edited;
    double value;
    std::vector<double> expected;
  } cases[] = {
      {"a user edit copies to the other two", true, {4, 4, 4}, "blurGRadius", 10, {10, 10, 10}},
      {"from any radius", true, {1, 2, 3}, "blurBRadius", 7, {7, 7, 7}},
      {"gang off leaves the others", false, {4, 4, 4}, "blurRRadius", 12, {12, 4, 4}},
      {"equal radii write nothing", true, {5, 5, 5}, "blurRRadius", 5, {5, 5, 5}},
  };
  for (const bool inside : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (inside ? ", announced inside" : ", announced after"));
      auto instance = make("all", writes_announced(inside));
      ASSERT_NE(instance, nullptr);
      ASSERT_TRUE(instance->setBool("blurGang", false));
      ASSERT_TRUE(instance->setDouble("blurRRadius", c.start[0]));
      ASSERT_TRUE(instance->setDouble("blurGRadius", c.start[1]));
      ASSERT_TRUE(instance->setDouble("blurBRadius", c.start[2]));
      ASSERT_TRUE(instance->setBool("blurGang", c.gang));
      ASSERT_TRUE(instance->setDouble(c.edited, c.value));  // hangs if the plug-in re-enters a held lock
      EXPECT_EQ(radii(*instance), c.expected);
    }
  }
}

TEST(PluginContextChanges, BlurGangCopiesTheKeyedValueAtTheTimeOfTheEdit) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "announced inside" : "announced after");
    auto instance = make("all", writes_announced(inside));
    ASSERT_NE(instance, nullptr);
    // Keys are user edits at time 0: the first copies 0 to the others, the second (at 10) leaves the
    // radius at time 0 as it is, so the gang sees unequal radii only at time 0 and copies nothing new.
    ASSERT_TRUE(instance->setKey("blurRRadius", 0, 6));
    EXPECT_EQ(radii(*instance), (std::vector<double>{6, 6, 6}));
    ASSERT_TRUE(instance->setKey("blurRRadius", 10, 20));
    EXPECT_EQ(*instance->getDouble("blurRRadius", 10), 20);
    EXPECT_EQ(*instance->getDouble("blurGRadius", 10), 6);  // a current value, not a key
    EXPECT_EQ(*instance->keyCount("blurGRadius"), 0u);
  }
}

TEST(PluginContextChanges, BloomSwitchGreysItsMaskViewAndSetsTheState) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "announced inside" : "announced after");
    auto instance = make("all", writes_announced(inside));
    ASSERT_NE(instance, nullptr);
    // Until the switch is first toggled, the mask view stays enabled whatever the switch holds.
    EXPECT_EQ(instance->paramProperties("bloomMaskMode")->getInt(kOfxParamPropEnabled), 1);
    for (const bool on : {true, false, true}) {
      ASSERT_TRUE(instance->setBool("bloomCorrectionEnabled", on));
      EXPECT_EQ(instance->paramProperties("bloomMaskMode")->getInt(kOfxParamPropEnabled), on ? 1 : 0);
      EXPECT_EQ(state_of(*instance)["state"]["bloom_options"]["enabled"].get<bool>(), on);  // without an assembly
    }
  }
}

TEST(PluginContextChanges, AnyChangeRefreshesTheFalseColours) {
  auto instance = make("false-colour");
  ASSERT_NE(instance, nullptr);
  auto all = make("all");
  ASSERT_NE(all, nullptr);
  ASSERT_TRUE(all->setBool("falseColorEnabled", true));
  EXPECT_TRUE(state_of(*all)["state"]["output"]["false_colors"]["enabled"].get<bool>());
  ASSERT_TRUE(all->setDouble("grainAmount", 40));  // another context's parameter
  EXPECT_TRUE(state_of(*all)["state"]["output"]["false_colors"]["enabled"].get<bool>());
  ASSERT_TRUE(all->setBool("falseColorEnabled", false));
  EXPECT_FALSE(state_of(*all)["state"]["output"]["false_colors"]["enabled"].get<bool>());
}

// ---------------------------------------------------------------- the blur on the device

ImageBuffer lit_frame() {
  ImageBuffer image = ImageBuffer::rgbaFloat(48, 32);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      float* p = image.pixel(x, y);
      const bool lit = x >= 20 && x < 28 && y >= 12 && y < 20;
      p[0] = p[1] = p[2] = lit ? 1.0f : 0.1f;
      p[3] = 0.5f;
    }
  }
  return image;
}

ImageBuffer render_ok(Instance& instance, const ImageBuffer& source) {
  ImageBuffer output = ImageBuffer::rgbaFloat(source.width, source.height);
  RenderRequest request;
  request.source = &source;
  request.output = &output;
  const RenderResult r = instance.render(request);
  EXPECT_EQ(r.status, kOfxStatOK);
  for (const Message& m : r.messages) ADD_FAILURE() << m.type << ": " << m.text;
  return output;
}

TEST(PluginContextChanges, BlurVariantRenders) {
  auto instance = make("blur");
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(*instance->getString("precisionComputation"), "normal");  // no input context
  const ImageBuffer source = lit_frame();

  ASSERT_TRUE(instance->setBool("blurEnabled", false));
  EXPECT_EQ(render_ok(*instance, source).data, source.data);

  ASSERT_TRUE(instance->setBool("blurEnabled", true));
  ASSERT_TRUE(instance->setBool("blurGang", false));
  ASSERT_TRUE(instance->setBool("blurLegacy", true));
  ASSERT_TRUE(instance->setDouble("blurRRadius", 8));
  ASSERT_TRUE(instance->setDouble("blurGRadius", 0));
  ASSERT_TRUE(instance->setDouble("blurBRadius", 0));
  const ImageBuffer blurred = render_ok(*instance, source);
  bool red_spread = false;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const float* s = source.pixel(x, y);
      const float* b = blurred.pixel(x, y);
      EXPECT_EQ(b[1], s[1]) << x << "," << y;
      EXPECT_EQ(b[2], s[2]) << x << "," << y;
      EXPECT_EQ(b[3], s[3]) << x << "," << y;
      // Just outside the lit square the red gains light from it.
      if (s[0] < 0.5f && b[0] > s[0] + 0.05f) red_spread = true;
    }
  }
  EXPECT_TRUE(red_spread);
}

// Highlights beyond the half-float range pass the blur's rgba16float intermediates at any radius:
// each sample stays finite and within the frame's range.
TEST(PluginContextChanges, BlurKeepsHighlightsBeyondTheHalfRangeFinite) {
  auto instance = make("blur");
  ASSERT_NE(instance, nullptr);
  constexpr float background = 0.25f, highlight = 70000.0f;  // above 65504, the largest half float
  ImageBuffer source = ImageBuffer::rgbaFloat(96, 64);
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const bool lit = x >= 33 && x < 63 && y >= 22 && y < 42;
      float* p = source.pixel(x, y);
      p[0] = p[1] = p[2] = lit ? highlight : background;
      p[3] = 1.0f;
    }
  }
  ASSERT_TRUE(instance->setBool("blurEnabled", true));
  for (const bool legacy : {false, true}) {
    for (const double radius : {20.0, 36.0, 120.0}) {  // full size, reduced, the slider's largest
      SCOPED_TRACE(testing::Message() << (legacy ? "Gaussian" : "fast") << " blur, radius " << radius);
      ASSERT_TRUE(instance->setBool("blurLegacy", legacy));
      ASSERT_TRUE(instance->setDouble("blurRRadius", radius));  // ganged: all three radii
      const ImageBuffer blurred = render_ok(*instance, source);
      int bad = 0;
      for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
          for (int c = 0; c < 4; ++c) {
            const float v = blurred.pixel(x, y)[c];
            if (!(v >= 0.0f && v <= highlight) && bad++ < 5)
              ADD_FAILURE() << "(" << x << "," << y << ")[" << c << "] = " << v;
          }
        }
      }
      EXPECT_EQ(bad, 0);
    }
  }
}

// A colour head switched off, with film breath off too, leaves the frame alone: values outside 0..1
// survive, where the head, when on, clamps them.
TEST(PluginContextChanges, ColourHeadSwitchedOffLeavesTheFrameUntouched) {
  auto instance = make("head");
  ASSERT_NE(instance, nullptr);
  ImageBuffer source = ImageBuffer::rgbaFloat(8, 4);
  const float values[][4] = {{8, 8, 8, 1}, {-0.5f, -2, -0.25f, 1}, {0.2f, 0.5f, 0.7f, 0.5f}, {1.5f, -1, 0.3f, 1}};
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) std::copy_n(values[(x + y) % 4], 4, source.pixel(x, y));
  }
  const auto floats = [](const ImageBuffer& image) {
    std::vector<float> v(image.data.size() / sizeof(float));
    std::memcpy(v.data(), image.data.data(), v.size() * sizeof(float));
    return v;
  };
  ASSERT_TRUE(instance->setBool("colorHeadEnabled", false));
  EXPECT_EQ(floats(render_ok(*instance, source)), floats(source));
  EXPECT_FALSE(assembled(*instance)["state"]["print_options"]["color_head"]["enabled"].get<bool>());

  ASSERT_TRUE(instance->setBool("colorHeadEnabled", true));
  const ImageBuffer on = render_ok(*instance, source);
  EXPECT_NE(floats(on), floats(source));
  EXPECT_LE(on.pixel(0, 0)[0], 1.0f) << "the head, when on, clamps";
}

TEST(PluginContextChanges, CheckerVariantDrawsTheChosenChart) {
  auto instance = make("checker");
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = lit_frame();  // 48 x 32: the 4 x 6 chart gets 8 x 8 pixel patches
  ASSERT_TRUE(instance->setChoice("cc_Selector", 2));  // "CC24 Passport"
  ASSERT_TRUE(instance->setBool("cc_Enabled", true));
  const ImageBuffer chart = render_ok(*instance, source);
  for (int y = 0; y < chart.height; ++y) {
    for (int x = 0; x < chart.width; ++x) ASSERT_EQ(chart.pixel(x, y)[3], 1.0f) << x << "," << y;
  }
  // Each patch is one colour; neighbouring patches differ.
  const auto same = [](const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
  EXPECT_TRUE(same(chart.pixel(2, 26), chart.pixel(6, 30)));
  EXPECT_FALSE(same(chart.pixel(4, 28), chart.pixel(12, 28)));
  EXPECT_FALSE(same(chart.pixel(4, 28), chart.pixel(4, 20)));

  ASSERT_TRUE(instance->setChoice("cc_Selector", 0));
  EXPECT_NE(render_ok(*instance, source).data, chart.data);
  ASSERT_TRUE(instance->setBool("cc_Enabled", false));
  EXPECT_NE(render_ok(*instance, source).data, chart.data);
}

}  // namespace
}  // namespace context_test
