/*
 * Decodes an encoded image into an OpenCV matrix and converts it to four-channel RGBA floats.
 * decode reads the header first and rejects oversized images, tiles, scan counts, sample depths
 * and variants before any pixel work. After decoding it checks the real matrix size again.
 * Failures come back as Error values with an unsupported_format or operation_failed code, and
 * success as an ok code. to_rgba_float expects a matrix such as decode returns, 8-bit, 16-bit
 * unsigned or 32-bit float.
 */
#include "vorantel/gpu/ImageDecode.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "vorantel/image_header/Pixels.h"

namespace vorantel::image_decode {

namespace {

Error refused(const char* text) {
  return Error(make_error_code(ErrorCode::unsupported_format), format_error_message("%s", text));
}

Error decoder_failure(const char* text) {
  return Error(make_error_code(ErrorCode::operation_failed), format_error_message("%s", text));
}

Error unconverted_depth() { return refused("Image pixel depth is not supported"); }

}  // namespace

// An image fails when either side exceeds max_side or the pixel count exceeds max_pixels.
Error check_size(std::size_t width, std::size_t height) {
  if (width > max_side || height > max_side || width * height > max_pixels) {
    return refused("Image size is not supported");
  }
  return Error(make_error_code(ErrorCode::ok), "");
}

// The header checks run before read_pixels, so a refused image never gets a pixel buffer. The
// closing check covers a decoder that returns a different size than its header. On any failure,
// image is left as it was.
Error decode(const std::vector<std::uint8_t>& bytes, cv::Mat& image) {
  const expected<Header> header = read_header(bytes);
  if (!header) return header.error();
  if (auto error = check_size(header->width, header->height)) return error;
  // Only tiled images, with a nonzero tile side, have their tile size checked.
  if (header->tile_width != 0 || header->tile_height != 0) {
    if (auto error = check_size(header->tile_width, header->tile_height)) return error;
  }
  if (header->scans > max_scans) return refused("Image scan count is not supported");
  if (image_header::has_unconverted_samples(*header)) return unconverted_depth();
  if (!header->unsupported.empty()) {
    return Error(make_error_code(ErrorCode::unsupported_format),
                 format_error_message("Image variant is not supported: %s", header->unsupported.c_str()));
  }
  auto pixels = image_header::read_pixels(bytes, *header);
  if (!pixels) return decoder_failure(pixels.error().c_str());
  image = std::move(*pixels);
  return check_size(static_cast<std::size_t>(image.cols), static_cast<std::size_t>(image.rows));
}

// Gives the factor convertTo applies to bring integer samples into floating range. At 1.0 / 256.0,
// an 8-bit 255 becomes 255 / 256, about 0.996. Float depths keep their values.
double sample_scale(int depth) noexcept {
  switch (depth) {
    case CV_8U:
    case CV_8S:
      return 1.0 / 256.0;
    case CV_16U:
      return 1.0 / 65536.0;
    case CV_32S:
      return 1.0 / 16777216.0;
    case CV_16S:
      return 0.0;
    default:  // 16-, 32- and 64-bit floats
      return 1.0;
  }
}

Error to_rgba_float(cv::Mat& image) {
  // Any other depth is refused before conversion, so only these three scales are used here.
  if (image.depth() != CV_8U && image.depth() != CV_16U && image.depth() != CV_32F) return unconverted_depth();
  int code = -1;
  // The channel count picks the OpenCV conversion to RGBA; 2 or more than 4 channels are refused.
  switch (image.channels()) {
    case 1:
      code = cv::COLOR_GRAY2RGBA;
      break;
    case 3:
      code = cv::COLOR_BGR2RGBA;
      break;
    case 4:
      code = cv::COLOR_BGRA2RGBA;
      break;
    default:
      return refused("Image channels depth is not supported");
  }
  // OpenCV reports failures by throwing cv::Exception, which is turned into an operation_failed
  // Error with its message.
  try {
    const double scale = sample_scale(image.depth());
    cv::cvtColor(image, image, code);
    // Converting after cvtColor applies the scale to all four channels, including the alpha that
    // cvtColor adds for gray or BGR input.
    image.convertTo(image, CV_32FC4, scale);
  } catch (const cv::Exception& e) {
    return decoder_failure(e.what());
  }
  return Error(make_error_code(ErrorCode::ok), "");
}

}  // namespace vorantel::image_decode
