// Makes the project's sample frame (bright lights on a dark night scene) and before/after pictures.
//
//   vorantel-sample-frame generate OUTPUT.png [WIDTH HEIGHT]
//   vorantel-sample-frame compare BEFORE AFTER OUTPUT.png
//
// The frame is a 16-bit PNG: a dark blue-grey gradient with street lamps, lit windows, a pair of
// car headlights and a thin neon line, all at or near full white so that halation shows clearly.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Colours are BGR in [0, 1].
void light(cv::Mat& frame, cv::Point2f centre, float radius, cv::Vec3f colour) {
  const int r = static_cast<int>(radius * 3.0f) + 2;
  for (int y = std::max(0, static_cast<int>(centre.y) - r); y < std::min(frame.rows, static_cast<int>(centre.y) + r);
       ++y) {
    for (int x = std::max(0, static_cast<int>(centre.x) - r);
         x < std::min(frame.cols, static_cast<int>(centre.x) + r); ++x) {
      const float d = std::hypot(static_cast<float>(x) - centre.x, static_cast<float>(y) - centre.y);
      // A hard core with a short soft edge: the glow around it is the effect's job.
      const float core = std::clamp((radius - d) / 1.5f + 0.5f, 0.0f, 1.0f);
      cv::Vec3f& p = frame.at<cv::Vec3f>(y, x);
      for (int c = 0; c < 3; ++c) p[c] = std::max(p[c], core * colour[c]);
    }
  }
}

cv::Mat make_frame(int width, int height) {
  cv::Mat frame(height, width, CV_32FC3);
  for (int y = 0; y < height; ++y) {
    const float t = static_cast<float>(y) / static_cast<float>(height);
    for (int x = 0; x < width; ++x) {
      const float s = static_cast<float>(x) / static_cast<float>(width);
      // Night sky above, darker street below.
      const float sky = 0.06f * (1.0f - t) + 0.015f;
      frame.at<cv::Vec3f>(y, x) = cv::Vec3f(sky * 1.4f, sky * 1.0f + 0.004f * s, sky * 0.8f);
    }
  }
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Building silhouettes with lit windows.
  cv::rectangle(frame, cv::Point2f(0.05f * w, 0.35f * h), cv::Point2f(0.30f * w, h), cv::Scalar(0.02, 0.02, 0.025),
                cv::FILLED);
  cv::rectangle(frame, cv::Point2f(0.62f * w, 0.25f * h), cv::Point2f(0.92f * w, h), cv::Scalar(0.018, 0.02, 0.02),
                cv::FILLED);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 3; ++col) {
      if ((row + col) % 2 == 1) continue;
      const cv::Point2f a(0.08f * w + col * 0.07f * w, 0.42f * h + row * 0.1f * h);
      cv::rectangle(frame, a, a + cv::Point2f(0.035f * w, 0.05f * h), cv::Scalar(0.55, 0.85, 1.0), cv::FILLED);
    }
  }
  // Street lamps: warm, pure white and cool.
  light(frame, {0.40f * w, 0.30f * h}, 0.018f * h, {0.75f, 0.95f, 1.0f});
  light(frame, {0.52f * w, 0.36f * h}, 0.014f * h, {1.0f, 1.0f, 1.0f});
  light(frame, {0.72f * w, 0.18f * h}, 0.010f * h, {1.0f, 0.9f, 0.8f});
  // Headlights low in the frame.
  light(frame, {0.44f * w, 0.80f * h}, 0.022f * h, {1.0f, 1.0f, 1.0f});
  light(frame, {0.54f * w, 0.80f * h}, 0.022f * h, {1.0f, 1.0f, 1.0f});
  // A thin neon tube.
  cv::line(frame, cv::Point2f(0.66f * w, 0.55f * h), cv::Point2f(0.88f * w, 0.55f * h), cv::Scalar(1.0, 0.45, 0.95),
           std::max(2, height / 180), cv::LINE_AA);
  return frame;
}

cv::Mat as_8bit_rgb(const cv::Mat& image) {
  cv::Mat out;
  const double scale = image.depth() == CV_16U ? 255.0 / 65535.0 : 1.0;
  image.convertTo(out, CV_8U, scale);
  if (out.channels() == 4) cv::cvtColor(out, out, cv::COLOR_BGRA2BGR);
  return out;
}

int compare(const std::string& before_path, const std::string& after_path, const std::string& out_path) {
  const cv::Mat before = cv::imread(before_path, cv::IMREAD_UNCHANGED);
  const cv::Mat after = cv::imread(after_path, cv::IMREAD_UNCHANGED);
  if (before.empty() || after.empty() || before.size() != after.size()) {
    std::fprintf(stderr, "vorantel-sample-frame: cannot read two pictures of one size\n");
    return 1;
  }
  const cv::Mat a = as_8bit_rgb(before);
  const cv::Mat b = as_8bit_rgb(after);
  const int gap = 8;
  cv::Mat canvas(a.rows, a.cols * 2 + gap, CV_8UC3, cv::Scalar(255, 255, 255));
  a.copyTo(canvas(cv::Rect(0, 0, a.cols, a.rows)));
  b.copyTo(canvas(cv::Rect(a.cols + gap, 0, b.cols, b.rows)));
  const double font = std::max(0.5, a.rows / 540.0);
  const auto label = [&](const char* text, int x) {
    cv::putText(canvas, text, cv::Point(x + 12, static_cast<int>(30 * font)), cv::FONT_HERSHEY_SIMPLEX, font,
                cv::Scalar(255, 255, 255), std::max(1, static_cast<int>(2 * font)), cv::LINE_AA);
  };
  label("before", 0);
  label("after", a.cols + gap);
  if (!cv::imwrite(out_path, canvas)) {
    std::fprintf(stderr, "vorantel-sample-frame: cannot write %s\n", out_path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && (argc == 3 || argc == 5)) {
    const int width = argc == 5 ? std::atoi(argv[3]) : 960;
    const int height = argc == 5 ? std::atoi(argv[4]) : 540;
    if (width < 16 || height < 16 || width > 16384 || height > 16384) {
      std::fprintf(stderr, "vorantel-sample-frame: size must be 16 to 16384 pixels a side\n");
      return 2;
    }
    cv::Mat frame16;
    make_frame(width, height).convertTo(frame16, CV_16U, 65535.0);
    if (!cv::imwrite(argv[2], frame16)) {
      std::fprintf(stderr, "vorantel-sample-frame: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (mode == "compare" && argc == 5) return compare(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: vorantel-sample-frame generate OUTPUT.png [WIDTH HEIGHT]\n"
               "       vorantel-sample-frame compare BEFORE AFTER OUTPUT.png\n");
  return 2;
}
