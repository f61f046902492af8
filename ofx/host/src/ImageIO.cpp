/*
 * Reads PNG and TIFF files into bottom-up float RGBA buffers, and writes such buffers back as PNG
 * or TIFF. A read loads the whole file once, checks its header for format, size, tile size and
 * sample format, and decodes only after that. OpenCV then turns the decoded matrix into RGBA
 * floats with the rows flipped. A write checks the buffer and extension, flips the rows back,
 * swaps to BGRA and scales to integers for PNG. Every failure returns a HostError naming the path
 * and the reason.
 */
#include "vorantel/ofxhost/ImageIO.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageHeader.h"
#include "vorantel/image_header/Pixels.h"

namespace vorantel::ofxhost {

namespace {
// Lowercased so '.PNG' and '.Tif' match; a path without an extension gives an empty string.
std::string extension(const std::string& path) {
  std::string e = std::filesystem::path(path).extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

// A file larger than this cannot hold an image within the limits, in any sample format the tool
// reads (16 bytes a pixel at most), plus room for metadata.
constexpr std::uint64_t kMaxImageFileBytes = kMaxImagePixels * 16 + (16u << 20);

// Defaults to kOfxStatErrFormat; refusals for size pass kOfxStatErrUnsupported instead.
HostError unreadable(const std::string& path, const std::string& reason, OfxStatus status = kOfxStatErrFormat) {
  return HostError{"cannot read image '" + path + "': " + reason, status};
}

HostError unsupportedSamples(const std::string& path) {
  return unreadable(path, "unsupported sample format (PNG takes 8 or 16 bits, TIFF 8, 16 or 32-bit float)");
}

// The whole file, read once: the header is checked and the image decoded from the same bytes.
Result<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return std::unexpected(unreadable(path, "it is a directory"));
  // errno is cleared so that a stale value is not reported when the open fails without setting it.
  errno = 0;
  // Opening at the end lets tellg report the file size without a second pass.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::unexpected(unreadable(path, errno != 0 ? std::strerror(errno) : "cannot open the file"));
  const std::streamoff size = in.tellg();
  if (size < 0) return std::unexpected(unreadable(path, "cannot tell the file's size"));
  if (size == 0) return std::unexpected(unreadable(path, "the file is empty"));
  // The size is checked before the byte vector is allocated, so an oversized file is refused
  // without reading it.
  if (static_cast<std::uint64_t>(size) > kMaxImageFileBytes) {
    return std::unexpected(unreadable(path,
                                      "the file has " + std::to_string(size) +
                                          " bytes, more than any image within the size limit takes",
                                      kOfxStatErrUnsupported));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    return std::unexpected(unreadable(path, "the file could not be read to its end"));
  }
  return bytes;
}

}  // namespace

Result<ImageFile> readImageFile(const std::string& path) {
  auto bytes = readWholeFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  // The header is parsed from the same bytes; its error message is kept and the path added.
  const auto header = detail::readImageHeader(*bytes);
  if (!header) return std::unexpected(unreadable(path, header.error().message));
  const char* format = detail::formatName(header->format);
  const std::string size = std::to_string(header->width) + "x" + std::to_string(header->height);
  // Both sides are checked before their product, which is computed only when each side is within
  // kMaxImageSide.
  const auto withinLimit = [](std::uint64_t width, std::uint64_t height) {
    return width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
  };
  const std::string limit = "the limit is " + std::to_string(kMaxImageSide) + " pixels a side and " +
                            std::to_string(kMaxImagePixels) + " in all";
  if (!withinLimit(header->width, header->height)) {
    return std::unexpected(unreadable(path, std::string("the ") + format + " header declares " + size +
                                                " pixels, larger than the tool accepts (" + limit + ")",
                                      kOfxStatErrUnsupported));
  }
  // Tiles are held to the same limit as the whole image.
  if (!withinLimit(header->tile_width, header->tile_height)) {
    return std::unexpected(unreadable(path,
                                      "the TIFF header declares tiles of " + std::to_string(header->tile_width) + "x" +
                                          std::to_string(header->tile_height) + " pixels (" + limit + ")",
                                      kOfxStatErrUnsupported));
  }
  if (image_header::has_unconverted_samples(*header)) return std::unexpected(unsupportedSamples(path));
  if (!header->unsupported.empty()) {
    return std::unexpected(
        unreadable(path, std::string("unsupported ") + format + " variant: " + header->unsupported, kOfxStatErrUnsupported));
  }

  // Decoding starts only after every header check has passed.
  auto pixels = image_header::read_pixels(*bytes, *header);
  if (!pixels) {
    return std::unexpected(unreadable(path, std::string("the ") + format + " data cannot be decoded: " + pixels.error()));
  }
  const cv::Mat m = std::move(*pixels);
  // The decoded size must equal the declared size, since the limit checks were made on the header.
  if (static_cast<std::uint64_t>(m.cols) != header->width || static_cast<std::uint64_t>(m.rows) != header->height) {
    return std::unexpected(unreadable(path, std::string("the ") + format + " data does not match its header's size " + size));
  }
  ImageFile file;
  double scale = 1.0;
  // Integer samples are scaled into 0..1, e.g. 8-bit 255 becomes 1.0 and 16-bit 32768 about 0.5;
  // float samples keep their values.
  switch (m.depth()) {
    case CV_8U: file.bitsPerChannel = 8; scale = 1.0 / 255.0; break;
    case CV_16U: file.bitsPerChannel = 16; scale = 1.0 / 65535.0; break;
    case CV_32F: file.bitsPerChannel = 32; break;
    default:
      return std::unexpected(unsupportedSamples(path));
  }
  cv::Mat rgba;
  // Three- and four-channel data is taken as BGR order and reordered to RGBA; grey is copied into
  // all three colour channels.
  switch (m.channels()) {
    case 1: cv::cvtColor(m, rgba, cv::COLOR_GRAY2RGBA); break;
    case 3: cv::cvtColor(m, rgba, cv::COLOR_BGR2RGBA); break;
    case 4: cv::cvtColor(m, rgba, cv::COLOR_BGRA2RGBA); break;
    default:
      return std::unexpected(unreadable(path, "unsupported channel count " + std::to_string(m.channels())));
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
  // Each row is copied separately, four floats per pixel, into the buffer row of the same index.
  for (int y = 0; y < f.rows; ++y) {
    std::copy_n(f.ptr<float>(y), 4 * f.cols, file.image.pixel(0, y));
  }
  return file;
}

Result<void> writeImageFile(const std::string& path, const ImageBuffer& image, int bits) {
  // Only float RGBA buffers of positive size are written; the lowercased extension picks the
  // format, not the bits argument.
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
    // Buffer row y goes to matrix row height-1-y, undoing the bottom-up order: with height 4,
    // buffer row 0 becomes the file's last row.
    std::copy_n(image.pixel(0, y), 4 * image.width, f.ptr<float>(image.height - 1 - y));
  }
  cv::Mat bgra;
  cv::cvtColor(f, bgra, cv::COLOR_RGBA2BGRA);
  cv::Mat out;
  // TIFF keeps the 32-bit floats and ignores bits; only PNG needs 8 or 16.
  if (tiff) {
    out = bgra;
  } else if (bits == 16) {
    bgra.convertTo(out, CV_16UC4, 65535.0);  // saturating, so out-of-range values clamp
  } else if (bits == 8) {
    // convertTo saturates here too, so values above 1 give 255 and values below 0 give 0.
    bgra.convertTo(out, CV_8UC4, 255.0);
  } else {
    return std::unexpected(HostError{"PNG files take 8 or 16 bits per channel", kOfxStatErrFormat});
  }
  // imwrite can fail by returning false or by throwing; both become kOfxStatFailed.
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
