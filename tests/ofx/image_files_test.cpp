// Image files the host tool refuses: other formats, damaged headers and sizes beyond its limit,
// each with its reason; and render times that are not finite.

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

void putBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A real PNG whose header declares another size, with the header's checksum mended, so only the
// size is wrong: the decompression bomb of a few dozen bytes.
Bytes pngDeclaring(std::uint32_t width, std::uint32_t height) {
  Bytes png = encoded(".png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)));
  putBigEndian(png, 16, width);
  putBigEndian(png, 20, height);
  std::uint32_t crc = 0xffffffffu;  // over the chunk type and data
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= png[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  putBigEndian(png, 29, ~crc);
  return png;
}

// A little-endian TIFF holding only an image directory with the given (tag, LONG value) entries.
Bytes tiffWith(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries) {
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, static_cast<std::uint8_t>(entries.size()), 0};
  for (const auto& [tag, value] : entries) {
    const std::uint8_t entry[12] = {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8), 4, 0, 1, 0, 0, 0,
                                    static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                    static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    tiff.insert(tiff.end(), entry, entry + 12);
  }
  tiff.insert(tiff.end(), 4, 0);
  return tiff;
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
      {"nothing.png", pngDeclaring(0, 5), "the PNG header gives an empty image (0x5)"},
      {"damaged.png", damagedData, "the PNG data cannot be decoded"},
      {"bomb.tif", tiffWith({{256, 30000}, {257, 30000}}), "the TIFF header declares 30000x30000 pixels"},
      {"tiles.tif", tiffWith({{256, 16}, {257, 16}, {322, 65536}, {323, 65536}}), "tiles of 65536x65536"},
      {"sizeless.tif", tiffWith({{262, 2}}), "the TIFF header gives an empty image (0x0)"},
      {"lost.tif", Bytes{'M', 'M', 0, 42, 0x7f, 0, 0, 0}, "image directory beyond the end of the file"},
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
  const std::string in = workPath("tool_small.png");
  writeBytes(in, encoded(".png", cv::Mat(4, 4, CV_8UC3)));
  const std::string bundle = OFX_TEST_GAIN_BUNDLE;
  const std::string out = workPath("tool_refused.png");
  struct Case {
    std::string args;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {bundle + " " + bomb + " " + out, 1, "the PNG header declares 30000x30000 pixels"},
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

}  // namespace
