// The embedded false-colour legend pictures: their trailer, their geometry (decoded here with
// OpenCV) and the generator that draws them at build time.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vorantel/gpu/FalseColorLegendPictures.h"

// Declared for run, which passes it to posix_spawn so the child inherits this process's
// environment.
extern char** environ;

namespace vorantel {
namespace {

// Copies the embedded bytes into a vector so that operator== can compare them with a file read by
// read_file.
std::vector<std::uint8_t> bytes_of(const overlay::embedded_picture& picture) {
  return {picture.data, picture.data + picture.length};
}

// A file that cannot be opened yields an empty vector, which then fails the equality checks
// against the embedded bytes.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wraps the bytes in a one-row 8-bit Mat without copying them, and decodes with IMREAD_UNCHANGED
// so that the alpha channel and the 8-bit depth survive; bytes that do not decode give an empty
// Mat.
cv::Mat decode(const overlay::embedded_picture& picture) {
  return cv::imdecode(cv::Mat(1, static_cast<int>(picture.length), CV_8UC1, const_cast<std::uint8_t*>(picture.data)),
                      cv::IMREAD_UNCHANGED);
}

TEST(LegendPictures, EightBitRgbaPngsWithTheirLengthAfterThem) {
  for (const auto& [name, picture] :
       {std::pair{"gradient", overlay::false_color_gradient_png()}, std::pair{"scale", overlay::false_color_scale_png()}}) {
    // 33 bytes hold the 8-byte signature and the whole IHDR chunk (4 length + 4 type + 13 data + 4
    // CRC), so the reads at offsets 24 and 25 stay inside the data.
    ASSERT_GT(picture.length, 33u) << name;
    EXPECT_EQ(std::memcmp(picture.data, "\x89PNG\r\n\x1a\n", 8), 0) << name;
    // Offset 24 is the bit-depth byte of IHDR: 8 for the signature, 4 for the chunk length, 4 for
    // the type, then 8 for the width and height.
    EXPECT_EQ(picture.data[24], 8) << name << ": bit depth";
    EXPECT_EQ(picture.data[25], 6) << name << ": colour type RGBA";
    // The 32-bit length at the next 4-byte boundary after the bytes.
    const auto end = reinterpret_cast<std::uintptr_t>(picture.data + picture.length);
    std::uint32_t trailer = 0;
    // Rounds the end address up to a multiple of 4: data ending at 4097 is read from 4100, while
    // data ending at 4100 is read there.
    std::memcpy(&trailer, reinterpret_cast<const void*>((end + 3) & ~std::uintptr_t{3}), 4);
    EXPECT_EQ(trailer, picture.length) << name;
    // CV_8UC4 confirms that the decoder kept the alpha channel at 8 bits.
    const cv::Mat image = decode(picture);
    EXPECT_EQ(image.cols, 3840) << name;
    EXPECT_EQ(image.rows, 2160) << name;
    EXPECT_EQ(image.type(), CV_8UC4) << name;
  }
}

TEST(LegendPictures, TheGradientIsAnOpaqueGreyRampInItsBar) {
  const cv::Mat image = decode(overlay::false_color_gradient_png());
  ASSERT_FALSE(image.empty());
  // Takes (x, y), while Mat::at takes (row, column). Texels come in OpenCV's BGRA order, but grey
  // makes only the alpha index, 3, matter.
  const auto at = [&](int x, int y) { return image.at<cv::Vec4b>(y, x); };
  EXPECT_EQ(at(190, 151), cv::Vec4b(255, 255, 255, 255));
  EXPECT_EQ(at(190, 1100), cv::Vec4b(127, 127, 127, 255));
  EXPECT_EQ(at(190, 2008), cv::Vec4b(0, 0, 0, 255));
  // The bar spans x 163 to 222 and y 151 to 2008; these probes sit one texel outside each edge.
  for (auto [x, y] : {std::pair{162, 1000}, std::pair{223, 1000}, std::pair{190, 150}, std::pair{190, 2009}})
    EXPECT_EQ(at(x, y)[3], 0) << x << ", " << y;
  // Grey, opaque and falling linearly down the bar (within one step of rounding), clear elsewhere.
  int previous = 256;
  // previous starts at 256 so that the first bar row in column 190 passes the non-increasing
  // check.
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) {
      const cv::Vec4b p = at(x, y);
      const bool in_bar = x >= 163 && x <= 222 && y >= 151 && y <= 2008;
      if (!in_bar) {
        // FAIL returns from the test at the first stray texel, so a badly drawn picture reports
        // once rather than for every texel.
        if (p[3] != 0) FAIL() << "drawn outside the bar at " << x << ", " << y;
        continue;
      }
      ASSERT_TRUE(p[3] == 255 && p[0] == p[1] && p[1] == p[2]) << x << ", " << y;
      // Only the centre column is traced against the ramp.
      if (x != 190) continue;
      // Two segments: 255 at row 151 down to 127 at row 1100 (128 steps over 949 rows), then down
      // to 0 at row 2008. For example, row 1554 wants 127 − 127·454/908 = 63.5, so 63 or 64 pass.
      const double want = y <= 1100 ? 255.0 - 128.0 * (y - 151) / 949.0 : 127.0 - 127.0 * (y - 1100) / 908.0;
      EXPECT_NEAR(p[0], want, 0.5) << "row " << y;
      EXPECT_LE(p[0], previous);
      previous = p[0];
    }
}

TEST(LegendPictures, TheScaleIsDrawnInItsBoxAtTheTopMiddleAndBottom) {
  const cv::Mat image = decode(overlay::false_color_scale_png());
  ASSERT_FALSE(image.empty());
  int top = 0, middle = 0, bottom = 0;
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) {
      const cv::Vec4b p = image.at<cv::Vec4b>(y, x);
      if (p[3] == 0) continue;
      // The scale lies left of the gradient bar, which starts at x 163, and may reach 46 rows
      // beyond each end of the bar.
      if (x > 162 || y < 105 || y > 2054) FAIL() << "drawn outside the scale's box at " << x << ", " << y;
      EXPECT_EQ(p, cv::Vec4b(255, 255, 255, 255)) << x << ", " << y;
      // Each window covers 79 rows around a marked row (151, 1100 or 2008); the windows do not
      // overlap, so a texel counts toward at most one of them.
      top += std::abs(y - 151) < 40;
      middle += std::abs(y - 1100) < 40;
      bottom += std::abs(y - 2008) < 40;
    }
  // A tick and a number at each: far more than a tick alone.
  EXPECT_GT(top, 500);
  EXPECT_GT(middle, 500);
  EXPECT_GT(bottom, 500);
}

// argv[0] is used as the path itself, because posix_spawn does not search PATH. Returns the exit
// status, or -1 when spawning fails or the child does not exit normally.
int run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  // posix_spawn requires argv to end with a null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two runs must match each other byte for byte and must also match the embedded pictures, so the
// embedded pictures are exactly what the generator draws.
TEST(LegendPictures, TheGeneratorDrawsTheSameBytesEveryRun) {
  // The process id in the name keeps concurrent test processes out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("vorantel-legends-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* run_name : {"a", "b"})
    ASSERT_EQ(run({VORANTEL_LEGEND_GENERATOR, (dir / (std::string(run_name) + "-gradient.png")).string(),
                   (dir / (std::string(run_name) + "-scale.png")).string()}),
              0);
  EXPECT_EQ(read_file(dir / "a-gradient.png"), read_file(dir / "b-gradient.png"));
  EXPECT_EQ(read_file(dir / "a-scale.png"), read_file(dir / "b-scale.png"));
  EXPECT_EQ(read_file(dir / "a-gradient.png"), bytes_of(overlay::false_color_gradient_png()));
  EXPECT_EQ(read_file(dir / "a-scale.png"), bytes_of(overlay::false_color_scale_png()));
  // Given no output paths, the generator must exit with status 2.
  EXPECT_EQ(run({VORANTEL_LEGEND_GENERATOR}), 2);  // usage
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorantel
