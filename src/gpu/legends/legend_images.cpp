// Draws the two false-colour legend pictures that the plug-in embeds, as 8-bit RGBA PNG files.
//
//   vorantel-legend-images GRADIENT.png SCALE.png
//
// Both are 3840 x 2160 and transparent outside the drawn parts; the overlay kernel scales them to
// the frame, so the geometry below fixes where the legend sits.
//   gradient: an opaque grey ramp, columns 163 to 222, rows 151 (255) to 2008 (0) from the top,
//             127 at row 1100, linear in 8-bit value between those rows;
//   scale:    white ticks and the numbers 0 (bottom), 50 (middle) and 109 (top) left of the
//             ramp, inside columns 0 to 162 and rows 105 to 2054.
// The output depends on nothing but this file and OpenCV's drawing, so two runs give equal bytes.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int width = 3840;
constexpr int height = 2160;

// The ramp: rows of the top (255), middle (127) and bottom (0) of the bar, and its columns.
constexpr int top_row = 151;
constexpr int middle_row = 1100;
constexpr int bottom_row = 2008;
constexpr int first_column = 163;
constexpr int last_column = 222;

// The scale's values at those rows: 109 at the top, 50 in the middle, 0 at the bottom.
constexpr double top_value = 109.0;
constexpr double middle_value = 50.0;

const cv::Scalar white(255, 255, 255, 255);  // BGRA

// Linear between two (row, value) knots, rounded to the nearest integer.
int between(int row, int row0, double value0, int row1, double value1) {
  return static_cast<int>(std::lround(value0 + (value1 - value0) * (row - row0) / static_cast<double>(row1 - row0)));
}

int ramp_value(int row) {
  return row <= middle_row ? between(row, top_row, 255.0, middle_row, 127.0)
                           : between(row, middle_row, 127.0, bottom_row, 0.0);
}

// The row of a scale value, with the same knots as the ramp.
int scale_row(double value) {
  if (value >= middle_value)
    return static_cast<int>(std::lround(middle_row + (top_row - middle_row) * (value - middle_value) /
                                                         (top_value - middle_value)));
  return static_cast<int>(std::lround(bottom_row + (middle_row - bottom_row) * value / middle_value));
}

cv::Mat draw_gradient() {
  cv::Mat image(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  for (int row = top_row; row <= bottom_row; ++row) {
    const int v = ramp_value(row);
    cv::line(image, {first_column, row}, {last_column, row}, cv::Scalar(v, v, v, 255), 1, cv::LINE_8);
  }
  return image;
}

// A horizontal tick from column `from` to 160, 2 * half + 1 rows thick.
void tick(cv::Mat& image, int from, int row, int half) {
  cv::rectangle(image, {from, row - half}, {160, row + half}, white, cv::FILLED, cv::LINE_8);
}

cv::Mat draw_scale() {
  cv::Mat image(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  // Minor ticks every 10 units, major ticks with their numbers at 0, 50 and 109.
  for (double value = 10.0; value < top_value; value += 10.0)
    if (value != middle_value) tick(image, 140, scale_row(value), 1);
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  const double font_scale = 1.6;
  const int thickness = 4;
  for (double value : {0.0, middle_value, top_value}) {
    const int row = scale_row(value);
    tick(image, 110, row, 2);
    const std::string text = std::to_string(static_cast<int>(value));
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, font, font_scale, thickness, &baseline);
    // Right-aligned before the tick, centred on it.
    cv::putText(image, text, {100 - size.width, row + size.height / 2}, font, font_scale, white, thickness, cv::LINE_8);
  }
  return image;
}

bool write_png(const cv::Mat& image, const std::string& path) {
  std::vector<unsigned char> bytes;
  if (!cv::imencode(".png", image, bytes, {cv::IMWRITE_PNG_COMPRESSION, 9})) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s GRADIENT.png SCALE.png\n", argv[0]);
    return 2;
  }
  if (!write_png(draw_gradient(), argv[1]) || !write_png(draw_scale(), argv[2])) {
    std::fprintf(stderr, "%s: could not write the legend pictures\n", argv[0]);
    return 1;
  }
  return 0;
}
