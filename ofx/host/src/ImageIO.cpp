#include "vorantel/ofxhost/ImageIO.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace vorantel::ofxhost {

namespace {
std::string extension(const std::string& path) {
  std::string e = std::filesystem::path(path).extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}
}  // namespace

Result<ImageFile> readImageFile(const std::string& path) {
  cv::Mat m;
  try {
    m = cv::imread(path, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception& e) {
    return std::unexpected(HostError{"cannot read image '" + path + "': " + e.what(), kOfxStatErrFormat});
  }
  if (m.empty()) {
    return std::unexpected(HostError{"cannot read image '" + path + "'", kOfxStatErrFormat});
  }
  ImageFile file;
  double scale = 1.0;
  switch (m.depth()) {
    case CV_8U: file.bitsPerChannel = 8; scale = 1.0 / 255.0; break;
    case CV_16U: file.bitsPerChannel = 16; scale = 1.0 / 65535.0; break;
    case CV_32F: file.bitsPerChannel = 32; break;
    default:
      return std::unexpected(HostError{"unsupported sample format in '" + path + "'", kOfxStatErrFormat});
  }
  cv::Mat rgba;
  switch (m.channels()) {
    case 1: cv::cvtColor(m, rgba, cv::COLOR_GRAY2RGBA); break;
    case 3: cv::cvtColor(m, rgba, cv::COLOR_BGR2RGBA); break;
    case 4: cv::cvtColor(m, rgba, cv::COLOR_BGRA2RGBA); break;
    default:
      return std::unexpected(HostError{"unsupported channel count in '" + path + "'", kOfxStatErrFormat});
  }
  cv::Mat f;
  rgba.convertTo(f, CV_32FC4, scale);
  if (m.channels() != 4) {
    // Colour conversion fills alpha with the integer maximum; opaque is 1 in float.
    std::vector<cv::Mat> planes;
    cv::split(f, planes);
    planes[3].setTo(1.0f);
    cv::merge(planes, f);
  }
  cv::flip(f, f, 0);  // files are top-down, OFX images bottom-up
  file.image = ImageBuffer::rgbaFloat(f.cols, f.rows);
  for (int y = 0; y < f.rows; ++y) {
    std::copy_n(f.ptr<float>(y), 4 * f.cols, file.image.pixel(0, y));
  }
  return file;
}

Result<void> writeImageFile(const std::string& path, const ImageBuffer& image, int bits) {
  if (image.depth != kOfxBitDepthFloat || image.components != kOfxImageComponentRGBA || image.width <= 0 ||
      image.height <= 0) {
    return std::unexpected(HostError{"only float RGBA frames can be written", kOfxStatErrFormat});
  }
  const std::string ext = extension(path);
  const bool tiff = ext == ".tif" || ext == ".tiff";
  if (!tiff && ext != ".png") {
    return std::unexpected(HostError{"unsupported output format '" + ext + "' (use .png, .tif or .tiff)",
                                     kOfxStatErrFormat});
  }
  cv::Mat f(image.height, image.width, CV_32FC4);
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(image.pixel(0, y), 4 * image.width, f.ptr<float>(image.height - 1 - y));
  }
  cv::Mat bgra;
  cv::cvtColor(f, bgra, cv::COLOR_RGBA2BGRA);
  cv::Mat out;
  if (tiff) {
    out = bgra;
  } else if (bits == 16) {
    bgra.convertTo(out, CV_16UC4, 65535.0);  // saturating, so out-of-range values clamp
  } else if (bits == 8) {
    bgra.convertTo(out, CV_8UC4, 255.0);
  } else {
    return std::unexpected(HostError{"PNG files take 8 or 16 bits per channel", kOfxStatErrFormat});
  }
  try {
    if (!cv::imwrite(path, out)) {
      return std::unexpected(HostError{"cannot write image '" + path + "'", kOfxStatFailed});
    }
  } catch (const cv::Exception& e) {
    return std::unexpected(HostError{"cannot write image '" + path + "': " + e.what(), kOfxStatFailed});
  }
  return {};
}

}  // namespace vorantel::ofxhost
