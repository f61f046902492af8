// Host threads rendering frames on one instance while another thread changes its parameters.

#include "PluginFixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace plugin_test {
namespace {

ImageBuffer render_frame(Instance& instance, const ImageBuffer& source, bool opencl) {
  ImageBuffer output = ImageBuffer::rgbaFloat(source.width, source.height);
  const RenderResult r = render(instance, source, output, opencl);
  EXPECT_EQ(r.status, kOfxStatOK);
  EXPECT_TRUE(r.messages.empty());
  return output;
}

TEST(PluginThreads, RendersDuringParameterChangesMatchSerialRenders) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = light_frame(96, 64, 12);

  // The two settings the editing thread switches between, rendered one at a time first. The
  // precision changes every output pixel (half-float rounding), so a frame rendered from a torn
  // or stale State cannot match either.
  const char* settings[] = {"half", "normal"};
  std::vector<ImageBuffer> expected;
  for (const char* precision : settings) {
    ASSERT_TRUE(instance->setString("precisionComputation", precision));
    expected.push_back(render_frame(*instance, source, false));
  }
  ASSERT_NE(expected[0].data, expected[1].data);

  constexpr int frames_per_thread = 12;
  std::atomic<bool> rendering{true};
  std::atomic<int> mismatches{0};
  std::atomic<int> rendered{0};
  const auto renderer = [&](bool opencl) {
    for (int i = 0; i < frames_per_thread; ++i) {
      const ImageBuffer output = render_frame(*instance, source, opencl);
      // The host-memory road is compared exactly; the OpenCL road computes the same on the device.
      bool matches = false;
      for (const ImageBuffer& e : expected) matches = matches || output.data == e.data;
      if (!matches) ++mismatches;
      ++rendered;
    }
  };
  std::thread editor([&] {
    for (int i = 0; rendering; ++i) EXPECT_TRUE(instance->setString("precisionComputation", settings[i % 2]));
  });
  std::thread a(renderer, false);
  std::thread b(renderer, true);
  a.join();
  b.join();
  rendering = false;
  editor.join();

  EXPECT_EQ(rendered, 2 * frames_per_thread);
  EXPECT_EQ(mismatches, 0);
}

TEST(PluginThreads, InstancesRenderSideBySide) {
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < 3; ++i) instances.push_back(make_instance());
  const ImageBuffer source = light_frame(96, 64, 12);
  const ImageBuffer expected = render_frame(*instances[0], source, false);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (auto& instance : instances) {
    threads.emplace_back([&, i = instance.get()] {
      for (int n = 0; n < 6; ++n) {
        if (render_frame(*i, source, n % 2 == 1).data != expected.data) ++mismatches;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace plugin_test
