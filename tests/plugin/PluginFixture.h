#pragma once

// One host and the halation bundle, loaded once for a whole test program, and small frames.

#include "HostLayouts.h"
#include "LoadedBundle.h"
#include "ofxGPURender.h"
#include "vorantel/ofxhost/Host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace plugin_test {

using namespace vorantel::ofxhost;
using namespace test_support;

inline constexpr const char* plugin_id = "com.vorantel.halation.v5";

inline Loaded& loaded() {
  static Loaded* l = test_support::load_bundle(HALATION_BUNDLE, plugin_id);
  return *l;
}

inline std::unique_ptr<Instance> make_instance(const std::string& context = kOfxImageEffectContextFilter) {
  Plugin* plugin = loaded().plugin;
  if (plugin == nullptr) return nullptr;
  auto i = plugin->createInstance(context);
  EXPECT_TRUE(i) << (i ? "" : i.error().message);
  return i ? std::move(*i) : nullptr;
}

// A dark frame (0.05 grey, alpha 0.75) with a small white square of light in its middle.
inline ImageBuffer light_frame(int width = 64, int height = 48, int square = 6) {
  ImageBuffer image = ImageBuffer::rgbaFloat(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.pixel(x, y);
      const bool lit = std::abs(2 * x + 1 - width) < square && std::abs(2 * y + 1 - height) < square;
      const float v = lit ? 1.0f : 0.05f;
      p[0] = v;
      p[1] = v;
      p[2] = v;
      p[3] = 0.75f;
    }
  }
  return image;
}

// light_frame with a purple fringe: a two-pixel ring along the inside of the box [x0, x1) x [y0, y1),
// as a lens leaves around a white light; the defringe steps change it.
inline ImageBuffer fringed_light_frame(int width, int height, int square, int x0, int y0, int x1, int y1) {
  ImageBuffer image = light_frame(width, height, square);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (x < x0 + 2 || x >= x1 - 2 || y < y0 + 2 || y >= y1 - 2) {
        float* p = image.pixel(x, y);
        p[0] = 0.6f;
        p[1] = 0.1f;
        p[2] = 0.8f;
      }
    }
  }
  return image;
}

inline RenderResult render(Instance& instance, const ImageBuffer& source, ImageBuffer& output, bool opencl = false,
                           double time = 0) {
  RenderRequest request;
  request.time = time;
  request.source = &source;
  request.output = &output;
  request.opencl = opencl;
  return instance.render(request);
}

// The halation gain ("halationExposureThresholdHigh") and limiter ("halationExposureThresholdLow")
// stay ordered: a case sets both, then one of them, and expects both after.
struct ThresholdCase {
  double limiter, gain;  // set first, in this order
  const char* changed;   // then this one is set to
  double value;
  double expected_limiter, expected_gain;
};

inline void expect_thresholds(Instance& instance, const ThresholdCase& c) {
  ASSERT_TRUE(instance.setDouble("halationExposureThresholdHigh", c.gain));
  ASSERT_TRUE(instance.setDouble("halationExposureThresholdLow", c.limiter));
  ASSERT_TRUE(instance.setDouble(c.changed, c.value));
  EXPECT_EQ(*instance.getDouble("halationExposureThresholdLow"), c.expected_limiter);
  EXPECT_EQ(*instance.getDouble("halationExposureThresholdHigh"), c.expected_gain);
}

}  // namespace plugin_test
