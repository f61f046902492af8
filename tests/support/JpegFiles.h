#pragma once

// JPEG streams: pictures of JPEG's kind, the segments of a stream, and streams written by libjpeg
// into memory in the codings OpenCV's encoder does not write: four components (CMYK, or YCCK), and
// colour in one scan a component. Needs OpenCV and libjpeg.

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace image_test {

// A picture of smooth colour (or grey): JPEG's kind, not noise.
inline cv::Mat picture(int rows, int cols, int type) {
  cv::Mat image(rows, cols, type);
  cv::randu(image, 0, 256);
  cv::GaussianBlur(image, image, cv::Size(5, 5), 0);
  return image;
}

// Where the first segment of `marker` in `jpeg` (an encoder's: no FF but a marker's) starts, at its FF.
inline std::size_t jpeg_segment(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
  for (std::size_t at = 2; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xff && jpeg[at + 1] == marker) return at;
  }
  ADD_FAILURE() << "no marker " << int{marker};
  return 0;
}

struct JpegWriting {
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // the file's colour space; libjpeg's default for the samples when unknown
  bool scans_apart = false;            // a sequential scan for each component, one after another
  int quality = 90;
};

// `samples` (8-bit rows of `components` samples a pixel: grey, RGB or CMYK) as a baseline JPEG.
inline std::vector<std::uint8_t> jpeg_written(const std::vector<std::uint8_t>& samples, int width, int height,
                                              int components, JpegWriting how = {}) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  if (how.stored != JCS_UNKNOWN) jpeg_set_colorspace(&info, how.stored);
  jpeg_set_quality(&info, how.quality, TRUE);
  std::vector<jpeg_scan_info> scans(static_cast<std::size_t>(components));
  if (how.scans_apart) {
    for (int c = 0; c < components; ++c) {
      scans[static_cast<std::size_t>(c)] = {.comps_in_scan = 1, .component_index = {c}, .Ss = 0, .Se = 63, .Ah = 0,
                                            .Al = 0};
    }
    info.scan_info = scans.data();
    info.num_scans = components;
  }
  jpeg_start_compress(&info, TRUE);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(samples.data()) + info.next_scanline * row_bytes;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace image_test
