#pragma once

// libtiff's own plain decode of a TIFF in memory (TIFFReadEncodedStrip and TIFFReadEncodedTile, zlib
// inflating Deflate), its messages kept quiet, to set beside the reader's. Needs OpenCV and libtiff.

#include <tiffio.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "TiffFiles.h"

namespace image_test {

namespace detail {

inline int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct FreeOptions {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct Close {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

}  // namespace detail

// libtiff's outcome: refused (an error on opening or on any strip or tile), read as samples the
// reader places as they stand (grey, grey and alpha, RGB, RGBA; 8- and 16-bit integers, 32-bit
// floats), in the file's sample order with planes stored apart merged, or read as some other variant
// (not assembled), or an image beyond the given sides or pixels (not decoded).
struct LibtiffOutcome {
  enum class Kind { refused, read, other_variant, beyond_the_limits } kind = Kind::refused;
  cv::Mat samples;
};

inline LibtiffOutcome libtiff_decoded(const std::vector<std::uint8_t>& file,
                                      std::uint64_t most_side = std::numeric_limits<std::uint64_t>::max(),
                                      std::uint64_t most_pixels = std::numeric_limits<std::uint64_t>::max()) {
  detail::Sink sink{file, 0};
  const std::unique_ptr<TIFFOpenOptions, detail::FreeOptions> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), detail::quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), detail::quiet, nullptr);
  const std::unique_ptr<TIFF, detail::Close> tiff(TIFFClientOpenExt(
      "memory", "rm", &sink, detail::sink_read, detail::sink_write, detail::sink_seek, detail::sink_close,
      detail::sink_size, detail::sink_map, detail::sink_unmap, options.get()));
  if (!tiff) return {};
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 1;
  std::uint16_t bits = 1;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = 0;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 1) photometric = 0xffff;
  if (width == 0 || height == 0 || width > most_side || height > most_side ||
      std::uint64_t{width} * height > most_pixels) {
    return {.kind = LibtiffOutcome::Kind::beyond_the_limits};
  }
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
  const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
  const int depth = format == SAMPLEFORMAT_UINT && bits == 8    ? CV_8U
                    : format == SAMPLEFORMAT_UINT && bits == 16 ? CV_16U
                    : format == SAMPLEFORMAT_IEEEFP && bits == 32 ? CV_32F
                                                                  : -1;
  const bool placed = (grey || rgb) && depth >= 0;
  // Every strip or tile decoded, to its full size; only a variant the reader places is assembled.
  const bool tiled = TIFFIsTiled(t) != 0;
  const std::uint32_t chunks = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  const tmsize_t chunk_size = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
  if (chunk_size <= 0 || chunk_size > (tmsize_t{64} << 20)) return {};
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunk_size));
  const int planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  const int chunk_samples = samples / planes;
  std::vector<cv::Mat> plane_images;
  if (placed) {
    for (int p = 0; p < planes; ++p) {
      plane_images.emplace_back(static_cast<int>(height), static_cast<int>(width), CV_MAKETYPE(depth, chunk_samples));
    }
  }
  std::uint32_t chunk_width = width;
  std::uint32_t chunk_rows = 0;
  if (tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &chunk_width);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &chunk_rows);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &chunk_rows);
    chunk_rows = std::min(chunk_rows, height);
  }
  if (chunk_width == 0 || chunk_rows == 0) return {};
  for (int p = 0; p < planes; ++p) {
    for (std::uint32_t y = 0; y < height; y += chunk_rows) {
      for (std::uint32_t x = 0; x < width; x += chunk_width) {
        const auto plane = static_cast<std::uint16_t>(p);
        const std::uint32_t index = tiled ? TIFFComputeTile(t, x, y, 0, plane) : TIFFComputeStrip(t, y, plane);
        if (index >= chunks) return {};
        const tmsize_t read = tiled ? TIFFReadEncodedTile(t, index, chunk.data(), chunk_size)
                                    : TIFFReadEncodedStrip(t, index, chunk.data(), chunk_size);
        if (read <= 0) return {};
        if (!placed) continue;
        const int rows = static_cast<int>(std::min(chunk_rows, height - y));
        const int columns = static_cast<int>(std::min(chunk_width, width - x));
        const cv::Mat from(tiled ? static_cast<int>(chunk_rows) : rows, static_cast<int>(chunk_width),
                           plane_images[0].type(), chunk.data());
        if (static_cast<std::size_t>(read) < from.total() * from.elemSize()) return {};
        from(cv::Rect(0, 0, columns, rows)).copyTo(plane_images[p](cv::Rect(static_cast<int>(x), static_cast<int>(y), columns, rows)));
      }
    }
  }
  if (!placed) return {.kind = LibtiffOutcome::Kind::other_variant};
  cv::Mat stored;
  cv::merge(plane_images, stored);
  return {.kind = LibtiffOutcome::Kind::read, .samples = stored};
}

// Samples in a file's order (grey, grey and alpha, RGB, RGBA) in the reader's channel order: grey and
// alpha as grey, grey, grey and alpha; RGB as BGR.
inline cv::Mat in_reader_order(const cv::Mat& samples) {
  const int channels = samples.channels();
  cv::Mat image(samples.size(), CV_MAKETYPE(samples.depth(), channels == 1 ? 1 : channels == 3 ? 3 : 4));
  const std::vector<int> pairs = channels == 1   ? std::vector<int>{0, 0}
                                 : channels == 2 ? std::vector<int>{0, 0, 0, 1, 0, 2, 1, 3}
                                 : channels == 3 ? std::vector<int>{0, 2, 1, 1, 2, 0}
                                                 : std::vector<int>{0, 2, 1, 1, 2, 0, 3, 3};
  cv::mixChannels(&samples, 1, &image, 1, pairs.data(), pairs.size() / 2);
  return image;
}

}  // namespace image_test
