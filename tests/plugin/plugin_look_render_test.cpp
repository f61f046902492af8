// The look variant (every section of the film chain) renders through the host, on both roads: with every
// section on the frame is finite and keeps its alpha, and turning any one section's switch off changes it.
// The camera stream, the film profile and the print media read fixture profiles (databases and LUT files).

#include "ProfileFixture.h"

#include <cmath>
#include <cstring>
#include <string>

namespace context_test {
namespace {

constexpr int width = 48;  // small: the film grain generator copies the frame many times
constexpr int height = 32;

// A dark, coloured gradient with a bright block whose edges show colour fringes. One alpha for the whole
// frame: the gate weave moves the picture, alpha and all, so a frame-wide alpha is what it keeps.
ImageBuffer look_frame() {
  ImageBuffer image = ImageBuffer::rgbaFloat(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.pixel(x, y);
      const bool lit = x >= 18 && x < 30 && y >= 10 && y < 22;
      const bool fringe = !lit && x >= 16 && x < 32 && y >= 8 && y < 24;
      p[0] = lit ? 1.5f : fringe ? 0.6f : 0.05f + 0.3f * static_cast<float>(x) / width;
      p[1] = lit ? 1.4f : fringe ? 0.1f : 0.08f + 0.2f * static_cast<float>(y) / height;
      p[2] = lit ? 1.2f : fringe ? 0.7f : 0.12f;
      p[3] = 0.75f;
    }
  }
  return image;
}

// Renders on the host-memory road unless a test sets `opencl`.
class LookFixture : public ::testing::Test {
 protected:
  // One profile of each kind, with its LUT file.
  void SetUp() override {
    container.add_camera({{"v-arri", "arri", "Arrow", ""}}, {{"m-1", "m1", "Model One", "", {}, "v-arri"}},
                         {camera_record("cam-1", "Log C", "v-arri", "m-1")});
    container.add_film({film_record("f-1", "Fixture Neg")});
    container.add_print({film_record("p-1", "Fixture Print", "print")});
    container.write_lut_file("/LUTs/camera/cam-1.clut", 1);
    container.write_lut_file("/LUTs/film/f-1.mlut", 3);
    container.write_lut_file("/LUTs/print/p-1.mlut", 3);
  }

  // The look variant with the camera stream, the film profile and the print media chosen: every section on.
  std::unique_ptr<Instance> every_section_on() {
    auto instance = make("look");
    if (instance == nullptr) return nullptr;
    EXPECT_TRUE(instance->setString("inputSource", "camera"));
    EXPECT_TRUE(instance->setChoice("inputVendor", 1));
    EXPECT_TRUE(instance->setChoice("inputModel", 1));
    EXPECT_TRUE(instance->setChoice("inputFormat", 1));
    EXPECT_TRUE(instance->setChoice("profileList", 0));
    EXPECT_TRUE(instance->setChoice("printProfileList", 2));  // after "Linear" and "Cineon Film Log"
    EXPECT_TRUE(instance->setDouble("cameraCAReductionAmount", 1));
    EXPECT_TRUE(instance->setBool("falseColorEnabled", true));  // on by default only in the false-colour variant
    return instance;
  }

  // Every render draws its grain afresh; the same seed before each one makes frames comparable.
  ImageBuffer render(Instance& instance) {
    seed_grain();
    ImageBuffer output = ImageBuffer::rgbaFloat(width, height);
    RenderRequest request;
    request.source = &source;
    request.output = &output;
    request.opencl = opencl;
    request.askIdentity = false;
    const RenderResult result = instance.render(request);
    EXPECT_EQ(result.status, kOfxStatOK);
    for (const auto& m : result.messages) ADD_FAILURE() << m.type << ": " << m.text;
    return output;
  }

  static void seed_grain() {
    using Seed = void (*)(unsigned);
    static const Seed seed = [] {
      void* module = dlopen(test_bundle().bundle->binaryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
      return module != nullptr ? reinterpret_cast<Seed>(dlsym(module, "VorantelTestSeedGrain")) : nullptr;
    }();
    ASSERT_NE(seed, nullptr) << "the test bundle exports no VorantelTestSeedGrain";
    seed(1234);
  }

  Container container{"look"};
  const ImageBuffer source = look_frame();
  bool opencl = false;
};

// The same on both roads.
class LookRender : public LookFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    LookFixture::SetUp();
    opencl = GetParam();
  }
};

TEST_P(LookRender, EverySectionOnIsFiniteAndKeepsAlpha) {
  auto instance = every_section_on();
  ASSERT_NE(instance, nullptr);
  const json s = assembled(*instance);
  EXPECT_TRUE(s["state"]["input"]["camera"]["profile"]["is_exist"].get<bool>());
  EXPECT_EQ(reference_id(s["state"]["film"]["profile"]), "f-1");
  EXPECT_TRUE(s["state"]["print_options"]["print_media"]["profile"]["is_exist"].get<bool>());

  // With the false-colour view as well: its legends are opaque pictures fitted into the frame, which at
  // this size they cover, so only the colours are checked there.
  for (const bool false_colours : {true, false}) {
    SCOPED_TRACE(false_colours ? "false colours on" : "false colours off");
    ASSERT_TRUE(instance->setBool("falseColorEnabled", false_colours));
    const ImageBuffer output = render(*instance);
    int changed = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const float* out = output.pixel(x, y);
        const float* in = source.pixel(x, y);
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(out[c])) << x << "," << y << " channel " << c;
        if (!false_colours) {
          ASSERT_EQ(out[3], in[3]) << x << "," << y;
        }
        changed += out[0] != in[0] || out[1] != in[1] || out[2] != in[2];
      }
    }
    EXPECT_GT(changed, width * height / 2);
  }
}

// Each section's switch changes the frame. "blurEnabled" and "cc_Enabled" are not in this variant (their
// bits lie outside its mask); the output section has no switch (opacity 0 is its off). Film breath and
// gate weave move one frame further along their random curves at every render, so the reference frame
// has them off and their rows turn them on; every other row turns its section off. The grain is the
// digital one here, whose cost follows the frame (the film grain's canvas does not), and is seeded, so
// the reference repeats exactly. The roads are compared by the test above.
TEST_F(LookFixture, EachSwitchChangesTheOutput) {
  struct Row {
    const char* name;
    bool reference;  // the switch in the reference frame; the row flips it
  };
  static const Row rows[] = {
      {"inputEnabled", true},      {"profileEnabled", true},         {"printCorrectionEnabled", true},
      {"colorHeadEnabled", true},  {"halationEnabled", true},        {"bloomCorrectionEnabled", true},
      {"grainEnabled", true},      {"vignetteEnabled", true},        {"expandEnabled", true},
      {"falseColorEnabled", true}, {"filmBreathEnabled", false},     {"gateWeaveEnabled", false},
  };
  auto instance = every_section_on();
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setChoice("grainTypeGenerator", 1));  // "Digital (experimental)"
  // The colour head and expand leave a frame as it is at their defaults (film breath moves the head's
  // filters only while it is on): give them something to do.
  ASSERT_TRUE(instance->setDouble("slideColorHeadCyan", 30));
  ASSERT_TRUE(instance->setDouble("blackPoint", 10));
  ASSERT_TRUE(instance->setDouble("whitePoint", 90));
  for (const Row& row : rows) ASSERT_TRUE(instance->setBool(row.name, row.reference));
  const ImageBuffer reference = render(*instance);
  const ImageBuffer again = render(*instance);
  ASSERT_EQ(std::memcmp(again.data.data(), reference.data.data(), reference.data.size()), 0)
      << "the reference frame does not repeat";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(instance->setBool(row.name, !row.reference));
    const ImageBuffer output = render(*instance);
    EXPECT_NE(std::memcmp(output.data.data(), reference.data.data(), reference.data.size()), 0);
    ASSERT_TRUE(instance->setBool(row.name, row.reference));
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, LookRender, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OpenCL" : "HostMemory"; });

}  // namespace
}  // namespace context_test
