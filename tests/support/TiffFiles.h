#pragma once

// TIFFs written by libtiff into memory, in the layouts real writers produce (strips or tiles, each
// accepted compression and predictor, planes together or apart, any Orientation), and hand-made
// ones that no writer produces. Needs OpenCV and libtiff.

#include <tiffio.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ImageHeaders.h"

namespace image_test {

struct TiffWriting {
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;  // RGB for 3 or 4 channels
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t predictor = PREDICTOR_NONE;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint32_t rows_per_strip = 2;
  std::uint32_t tile = 0;  // the side of square tiles; 0 for strips
  bool separate_planes = false;
};

namespace detail {

struct Sink {
  std::vector<std::uint8_t> bytes;
  toff_t at = 0;
};

inline tmsize_t sink_read(thandle_t handle, void* out, tmsize_t size) {
  Sink& sink = *static_cast<Sink*>(handle);
  const toff_t left = sink.at < sink.bytes.size() ? sink.bytes.size() - sink.at : 0;
  const auto count = std::min<toff_t>(static_cast<toff_t>(size), left);
  std::memcpy(out, sink.bytes.data() + sink.at, count);
  sink.at += count;
  return static_cast<tmsize_t>(count);
}

inline tmsize_t sink_write(thandle_t handle, void* data, tmsize_t size) {
  Sink& sink = *static_cast<Sink*>(handle);
  if (sink.at + size > sink.bytes.size()) sink.bytes.resize(sink.at + size);
  std::memcpy(sink.bytes.data() + sink.at, data, static_cast<std::size_t>(size));
  sink.at += size;
  return size;
}

inline toff_t sink_seek(thandle_t handle, toff_t offset, int whence) {
  Sink& sink = *static_cast<Sink*>(handle);
  sink.at = (whence == SEEK_CUR ? sink.at : whence == SEEK_END ? sink.bytes.size() : 0) + offset;
  return sink.at;
}

inline int sink_close(thandle_t) { return 0; }
inline toff_t sink_size(thandle_t handle) { return static_cast<Sink*>(handle)->bytes.size(); }
inline int sink_map(thandle_t, void**, toff_t*) { return 0; }
inline void sink_unmap(thandle_t, void*, toff_t) {}

}  // namespace detail

// `stored` (8U, 16U or 32F; its channels the file's samples in their order, grey or grey + alpha
// or RGB or RGBA) as a TIFF, rows as in memory: the image's first row is the file's first.
inline std::vector<std::uint8_t> tiff_file(const cv::Mat& stored, TiffWriting how = {}) {
  detail::Sink sink;
  TIFF* tiff = TIFFClientOpen("memory", "w", &sink, detail::sink_read, detail::sink_write, detail::sink_seek,
                              detail::sink_close, detail::sink_size, detail::sink_map, detail::sink_unmap);
  const int samples = stored.channels();
  if (samples >= 3 && how.photometric == PHOTOMETRIC_MINISBLACK) how.photometric = PHOTOMETRIC_RGB;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(stored.cols));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(stored.rows));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(samples));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8 * stored.elemSize1()));
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, stored.depth() == CV_32F ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, how.photometric);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, how.compression);
  if (how.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, how.predictor);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, how.orientation);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, how.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (samples == 2 || samples == 4) {
    const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  std::vector<std::uint16_t> ramp(256);
  if (how.photometric == PHOTOMETRIC_PALETTE) {
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<std::uint16_t>(257 * i);
    TIFFSetField(tiff, TIFFTAG_COLORMAP, ramp.data(), ramp.data(), ramp.data());
  }
  std::vector<cv::Mat> planes(1, stored);
  if (how.separate_planes) cv::split(stored, planes);
  if (how.tile != 0) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, how.tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, how.tile);
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, how.rows_per_strip);
  }
  for (std::size_t plane = 0; plane < planes.size(); ++plane) {
    const cv::Mat& image = planes[plane];
    if (how.tile == 0) {
      for (int y = 0; y < image.rows; ++y) {
        cv::Mat row = image.row(y).clone();  // a predictor works on the row in place
        TIFFWriteScanline(tiff, row.data, static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(plane));
      }
      continue;
    }
    const int side = static_cast<int>(how.tile);
    for (int y = 0; y < image.rows; y += side) {
      for (int x = 0; x < image.cols; x += side) {
        cv::Mat tile(side, side, image.type(), cv::Scalar::all(0));
        const cv::Rect inside(x, y, std::min(side, image.cols - x), std::min(side, image.rows - y));
        image(inside).copyTo(tile(cv::Rect(0, 0, inside.width, inside.height)));
        TIFFWriteTile(tiff, tile.data, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0,
                      static_cast<std::uint16_t>(plane));
      }
    }
  }
  TIFFClose(tiff);
  return sink.bytes;
}

// A little-endian TIFF of width x rows 8-bit grey pixels, one row a strip, whose strips all point at
// the same `width` bytes: the file holds one row, the strip table `rows` of them.
inline std::vector<std::uint8_t> tiff_strips_sharing_bytes(std::uint32_t width, std::uint32_t rows) {
  std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&](std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const std::uint32_t entries = 9;
  const std::uint32_t offsets = 8 + 2 + 12 * entries + 4;
  const std::uint32_t counts = offsets + 4 * rows;
  const std::uint32_t data = counts + 4 * rows;
  put(entries, 2);
  const std::uint32_t fields[][4] = {{256, 4, 1, width}, {257, 4, 1, rows},      {258, 3, 1, 8},
                                     {259, 3, 1, 1},     {262, 3, 1, 1},         {273, 4, rows, offsets},
                                     {277, 3, 1, 1},     {278, 4, 1, 1},         {279, 4, rows, counts}};
  for (const auto& [tag, type, count, value] : fields) {
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    put(value, 4);
  }
  put(0, 4);  // no next directory
  for (std::uint32_t i = 0; i < rows; ++i) put(data, 4);
  for (std::uint32_t i = 0; i < rows; ++i) put(width, 4);
  bytes.resize(bytes.size() + width, 0x80);
  return bytes;
}

// A little-endian 8-bit grey TIFF of 8x8 pixels in one JBIG-coded strip whose JBIG header declares
// width x height, 208 bytes: a JBIG decoder that allocates what its header declares aborts. Its
// samples and photometric interpretation are read; only its compression stands in the way.
inline std::vector<std::uint8_t> tiff_jbig_declaring(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> header = {0, 0, 1, 0};  // lowest and highest layer, one plane
  const auto put = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  put(width);
  put(height);
  put(128);  // rows a stripe
  header.resize(98, 0);
  return tiff_directory({{256, 8}, {257, 8}, {258, 8}, {259, 34661}, {262, 1}}, {.data = header});
}

// An 8-bit grey TIFF of width x height pixels in strips of `rows_per_strip` rows, each strip's bytes
// as given (coded as `compression` says), written by libtiff as they are.
inline std::vector<std::uint8_t> tiff_of_raw_strips(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t rows_per_strip, std::uint16_t compression,
                                                    const std::vector<std::vector<std::uint8_t>>& strips) {
  detail::Sink sink;
  TIFF* tiff = TIFFClientOpen("memory", "w", &sink, detail::sink_read, detail::sink_write, detail::sink_seek,
                              detail::sink_close, detail::sink_size, detail::sink_map, detail::sink_unmap);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  for (std::size_t i = 0; i < strips.size(); ++i) {
    TIFFWriteRawStrip(tiff, static_cast<std::uint32_t>(i), const_cast<std::uint8_t*>(strips[i].data()),
                      static_cast<tmsize_t>(strips[i].size()));
  }
  TIFFClose(tiff);
  return sink.bytes;
}

}  // namespace image_test
