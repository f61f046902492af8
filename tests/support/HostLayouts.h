#pragma once

// Image layouts hosts may hand over, as the project's host offers them: rows padded or stored
// top-down, and a source of other bounds than the output's; with the frame a plug-in should see for
// such a source.

#include "vorantel/ofxhost/Host.h"

#include <algorithm>
#include <optional>

namespace test_support {

using vorantel::ofxhost::ImageBuffer;

// The source's pixels at origin of a width x height frame, transparent black elsewhere.
inline ImageBuffer placed_frame(const ImageBuffer& source, OfxPointI origin, int width, int height) {
  ImageBuffer frame = ImageBuffer::rgbaFloat(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int sx = x - origin.x, sy = y - origin.y;
      if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
      std::copy_n(source.pixel(sx, sy), 4, frame.pixel(x, y));
    }
  }
  return frame;
}

struct LayoutCase {
  const char* name;
  int padding;
  bool negative;
  std::optional<OfxPointI> origin;  // of a source of the small size; unset: the output's bounds
};

// The size of the source the cases with an origin place.
inline constexpr int layout_source_width = 60, layout_source_height = 40;

inline const LayoutCase layout_cases[] = {
    {"padded rows", 40, false, std::nullopt},
    {"top-down rows", 0, true, std::nullopt},
    {"padded top-down rows", 12, true, std::nullopt},
    {"smaller source inside", 0, false, OfxPointI{20, 10}},
    {"source across the corner, padded top-down rows", 24, true, OfxPointI{-10, 30}},
};

inline vorantel::ofxhost::RenderResult render_laid_out(vorantel::ofxhost::Instance& instance, const LayoutCase& c,
                                                       const ImageBuffer& source, ImageBuffer& output) {
  vorantel::ofxhost::RenderRequest request;
  request.source = &source;
  request.output = &output;
  request.rowPadding = c.padding;
  request.negativeRowBytes = c.negative;
  request.sourceOrigin = c.origin;
  return instance.render(request);
}

}  // namespace test_support
