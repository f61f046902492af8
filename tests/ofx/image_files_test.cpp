// Image files the host tool refuses: other formats, damaged headers, sizes beyond its limit and
// samples it does not convert, each with its reason; render times that are not finite; and TIFFs
// in stored order whatever their Orientation.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ImageHeaders.h"
#include "TiffFiles.h"
#include "vorantel/ofxhost/ImageIO.h"

namespace {

using namespace vorantel::ofxhost;
using Bytes = std::vector<std::uint8_t>;

std::string workPath(const std::string& name) { return std::string(OFX_TEST_WORK_DIR) + "/" + name; }

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

Bytes encoded(const char* extension, const cv::Mat& image) {
  Bytes bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes));
  return bytes;
}

// A real PNG whose header declares another size: the decompression bomb of a few dozen bytes.
Bytes pngDeclaring(std::uint32_t width, std::uint32_t height) {
  return image_test::png_declaring(encoded(".png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3))), width, height);
}

TEST(OfxImageFiles, UnreadableFilesNameTheirReason) {
  Bytes damagedData = encoded(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(9, 9, 9)));
  for (std::size_t i = 41; i < damagedData.size() - 12; ++i) damagedData[i] ^= 0x5a;  // inside the image data
  const Bytes exr = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
  const Bytes png = encoded(".png", cv::Mat(2, 2, CV_8UC3));
  struct Case {
    std::string name;
    std::optional<Bytes> contents;  // none: the file does not exist
    std::string reason;
  };
  const Case cases[] = {
      {"missing.png", std::nullopt, "No such file or directory"},
      {"empty.png", Bytes{}, "the file is empty"},
      {"picture.exr", exr, "not a PNG or TIFF file"},
      {"photo.png", encoded(".jpg", cv::Mat(4, 4, CV_8UC3)), "not a PNG or TIFF file"},
      {"short.png", Bytes(png.begin(), png.begin() + 20), "truncated PNG header"},
      {"bomb.png", pngDeclaring(30000, 30000), "the PNG header declares 30000x30000 pixels, larger than the tool accepts"},
      {"wide.png", pngDeclaring(16385, 1), "declares 16385x1 pixels"},
      {"many.png", pngDeclaring(8192, 8193), "declares 8192x8193 pixels"},
      {"nothing.png", pngDeclaring(0, 5), "damaged PNG header (Invalid IHDR data)"},
      {"damaged.png", damagedData, "the PNG data cannot be decoded"},
      {"early.png", image_test::png_with_text_first(png), "damaged PNG header (tEXt: missing IHDR)"},
      {"late.png", image_test::png_with_text_past_the_end(png),
       "damaged PNG header (tEXt: runs past the end of the file)"},
      {"bomb.tif", image_test::tiff_directory({{256, 30000}, {257, 30000}}),
       "the TIFF header declares 30000x30000 pixels"},
      // Read as 729x729 by a reader that takes the 8-byte width in place.
      {"wide.tif", image_test::tiff_with_width_out_of_line(1000000, 729),
       "the TIFF header declares 1000000x729 pixels, larger than the tool accepts"},
      // Its strip tables, of a type libtiff refuses, are never read.
      {"tall.tif",
       image_test::tiff_made({.fields = {{256, 4, {1}}, {257, 4, {20000}}, {259, 3, {8}},
                                         {273, 11, std::vector<std::uint64_t>(20000, 0)}, {278, 4, {1}},
                                         {279, 3, std::vector<std::uint64_t>(20000, 1)}}}),
       "the TIFF header declares 1x20000 pixels, larger than the tool accepts"},
      {"tiles.tif", image_test::tiff_directory({{256, 16}, {257, 16}, {322, 65536}, {323, 65536}}),
       "tiles of 65536x65536"},
      {"sizeless.tif", image_test::tiff_directory({{262, 2}}), "damaged TIFF header ("},
      // Refused from the header: the one byte of data would fail the decoder otherwise.
      {"double.tif", image_test::tiff_directory({{256, 4096}, {257, 4096}, {258, 64}, {339, 3}}),
       "unsupported sample format"},
      {"signed.tif", image_test::tiff_directory({{256, 4096}, {257, 4096}, {258, 16}, {339, 2}}),
       "unsupported sample format"},
      {"lost.tif", Bytes{'M', 'M', 0, 42, 0x7f, 0, 0, 0},
       "damaged TIFF header (image: Can not read TIFF directory count)"},
      // Its samples would pass for RGB ones.
      {"lab.tif", image_test::tiff_file(cv::Mat(4, 4, CV_8UC3, cv::Scalar(50, 60, 70)), {.photometric = 8}),
       "unsupported TIFF variant: CIELab photometric interpretation (8)"},
      // Five private tags of the same 64 bytes: libtiff would copy them once a tag, more than the file.
      {"blobs.tif",
       image_test::tiff_made({.fields = {{256, 4, {1}}, {257, 4, {1}}, {273, 4, {300}}, {279, 4, {1}},
                                         {65000, 1, std::vector<std::uint64_t>(64, 7), 200},
                                         {65001, 1, std::vector<std::uint64_t>(64, 7), 200},
                                         {65002, 1, std::vector<std::uint64_t>(64, 7), 200},
                                         {65003, 1, std::vector<std::uint64_t>(64, 7), 200},
                                         {65004, 1, std::vector<std::uint64_t>(64, 7), 200}},
                              .size = 301}),
       "damaged TIFF header (the first image directory's tag data takes 320 bytes, more than the file's 301)"},
      {"shared.tif", image_test::tiff_strips_sharing_bytes(64, 64),
       "unsupported TIFF variant: strip 1 shares bytes with strip 0"},
      // Its JBIG strip declares 2^31 x 2^31 pixels: the decoder would abort the process.
      {"jbig.tif", image_test::tiff_jbig_declaring(0x80000000u, 0x80000000u),
       "unsupported TIFF variant: JBIG compression (34661)"},
  };
  for (const Case& c : cases) {
    const std::string path = workPath(c.name);
    std::filesystem::remove(path);
    if (c.contents) writeBytes(path, *c.contents);
    const auto file = readImageFile(path);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error().message.rfind("cannot read image '" + path + "': ", 0), 0u) << file.error().message;
    EXPECT_NE(file.error().message.find(c.reason), std::string::npos) << c.name << ": " << file.error().message;
  }
  const auto directory = readImageFile(OFX_TEST_WORK_DIR);
  ASSERT_FALSE(directory);
  EXPECT_NE(directory.error().message.find("it is a directory"), std::string::npos) << directory.error().message;
}

std::pair<int, std::string> runHostTool(const std::string& args) {
  const std::string command = std::string(OFX_TEST_TOOL) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof(buffer), pipe)) output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(OfxHostTool, RefusesOversizedImagesAndTimesThatAreNotFinite) {
  const std::string bomb = workPath("tool_bomb.png");
  writeBytes(bomb, pngDeclaring(30000, 30000));
  const std::string wide = workPath("tool_wide.tif");
  writeBytes(wide, image_test::tiff_with_width_out_of_line(1000000, 729));
  const std::string in = workPath("tool_small.png");
  writeBytes(in, encoded(".png", cv::Mat(4, 4, CV_8UC3)));
  // Five text chunks after the image data, each inflating to just under libpng's limit of 8 MB.
  Bytes comment = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  const Bytes stream = image_test::deflated_letters(7'999'000);
  comment.insert(comment.end(), stream.begin(), stream.end());
  const std::string text = workPath("tool_text.png");
  writeBytes(text, image_test::png_with_chunks(encoded(".png", cv::Mat(4, 4, CV_8UC3)),
                                               image_test::png_chunk("zTXt", comment), 5,
                                               image_test::ChunkPlace::after_image_data));
  const std::string bundle = OFX_TEST_GAIN_BUNDLE;
  const std::string out = workPath("tool_refused.png");
  struct Case {
    std::string args;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {bundle + " " + bomb + " " + out, 1, "the PNG header declares 30000x30000 pixels"},
      {bundle + " " + wide + " " + out, 1, "the TIFF header declares 1000000x729 pixels, larger than the tool accepts"},
      {bundle + " " + text + " " + out, 1,
       "cannot read image '" + text + "': the PNG's compressed text and profile chunks may inflate to 80000000 bytes"},
      {"--time inf " + bundle + " " + in + " " + out, 2, "--time needs a finite number"},
      {"--time -inf " + bundle + " " + in + " " + out, 2, "--time needs a finite number"},
      {"--time nan " + bundle + " " + in + " " + out, 2, "--time needs a finite number"},
      {"--time 1e999 " + bundle + " " + in + " " + out, 2, "--time needs a number"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    const auto [code, text] = runHostTool(c.args);
    EXPECT_EQ(code, c.code) << c.args << "\n" << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.args << "\n" << text;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
  }
}

// The host reads every TIFF in stored order, whatever its Orientation, at the size its header
// declares, also in tiles, and renders it.
TEST(OfxHostTool, ReadsAndRendersTiffsInStoredOrder) {
  const cv::Mat stored = (cv::Mat_<std::uint8_t>(2, 3) << 10, 20, 30, 40, 50, 60);
  const Bytes pixels(stored.datastart, stored.dataend);
  const std::string in = workPath("turned.tif");
  // The file at `in` reads as `expected`, 8-bit samples in stored order (rows bottom-up in memory).
  const auto expect_read_as = [&](const cv::Mat& expected, int orientation) {
    const auto file = readImageFile(in);
    ASSERT_TRUE(file) << orientation << ": " << file.error().message;
    ASSERT_EQ(file->image.width, expected.cols) << orientation;
    ASSERT_EQ(file->image.height, expected.rows) << orientation;
    for (int y = 0; y < expected.rows; ++y) {
      for (int x = 0; x < expected.cols; ++x) {
        for (int k = 0; k < expected.channels(); ++k) {
          const float sample = expected.ptr<std::uint8_t>(y)[x * expected.channels() + k] / 255.0f;
          ASSERT_FLOAT_EQ(file->image.pixel(x, expected.rows - 1 - y)[k], sample)
              << "orientation " << orientation << ", x " << x << ", y " << y << ", sample " << k;
        }
      }
    }
  };
  for (std::uint32_t orientation = 1; orientation <= 8; ++orientation) {
    writeBytes(in, image_test::tiff_directory({{256, 3}, {257, 2}, {274, orientation}}, {.data = pixels}));
    expect_read_as(stored, static_cast<int>(orientation));
  }
  // Opaque RGBA in tiles, more than one across and down, clipped at the edges.
  cv::Mat tiled(18, 20, CV_8UC4);
  for (int i = 0; i < 18 * 20; ++i) tiled.at<cv::Vec4b>(i) = cv::Vec4b(i % 20, i / 20, i % 7, 255);
  for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
    writeBytes(in, image_test::tiff_file(tiled, {.orientation = orientation, .tile = 16}));
    expect_read_as(tiled, orientation);
  }
  writeBytes(in, image_test::tiff_directory({{256, 3}, {257, 2}}, {.data = pixels}));
  const std::string out = workPath("turned_out.tif");
  std::filesystem::remove(out);
  const auto [code, text] = runHostTool("--set gain=1 " + std::string(OFX_TEST_GAIN_BUNDLE) + " " + in + " " + out);
  ASSERT_EQ(code, 0) << text;
  const cv::Mat rendered = cv::imread(out, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(rendered.size(), stored.size());
  EXPECT_FLOAT_EQ(rendered.at<cv::Vec4f>(0, 2)[2], 30 / 255.0f);  // BGRA
}

}  // namespace
