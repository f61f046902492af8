#pragma once

// TIFFs written by libtiff into memory, in the layouts real writers produce (strips or tiles, each
// accepted compression and predictor, planes together or apart, any Orientation), and hand-made
// ones that no writer produces. Needs OpenCV and libtiff.

#include <tiffio.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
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
  int zip_quality = 0;  // Deflate's level, 1 to 9; 0 for libtiff's default
  int jpeg_quality = 0;  // 1 to 100; 0 for libtiff's default
  bool big_endian = false;
  std::uint16_t fill_order = FILLORDER_MSB2LSB;
  // YCbCr (JPEG only): RGB samples given, converted by libjpeg, chroma subsampled across x down.
  std::uint16_t ycbcr_across = 2;
  std::uint16_t ycbcr_down = 2;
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
  TIFF* tiff = TIFFClientOpen("memory", how.big_endian ? "wb" : "wl", &sink, detail::sink_read, detail::sink_write, detail::sink_seek,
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
  if (how.zip_quality != 0) TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, how.zip_quality);
  if (how.jpeg_quality != 0) TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, how.jpeg_quality);
  if (how.photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, how.ycbcr_across, how.ycbcr_down);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, how.orientation);
  if (how.fill_order != FILLORDER_MSB2LSB) TIFFSetField(tiff, TIFFTAG_FILLORDER, how.fill_order);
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

// One entry of a hand-made directory: its values, each written in the type's size (1 BYTE, 3
// SHORT, 4 LONG, 16 LONG8, ...), inside the entry when they fit, else at `at` or, without one, after
// the directory in the order of the entries.
struct TiffField {
  std::uint16_t tag = 0;
  std::uint16_t type = 4;
  std::vector<std::uint64_t> values;
  std::optional<std::uint64_t> at = std::nullopt;
  std::optional<std::uint64_t> count = std::nullopt;  // the count written, when not the values'
  bool written = true;  // false: the entry points at `at` and the bytes there stay as they are
};

struct HandMadeTiff {
  std::vector<TiffField> fields;  // in the directory's order
  bool big_endian = false;
  bool bigtiff = false;
  std::size_t size = 0;  // zeros appended up to this size
};

inline std::size_t tiff_type_size(std::uint16_t type) {
  switch (type) {
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;
    default:
      return 1;
  }
}

// The file of `made`: its header, its one directory right after the header, the data of its fields.
inline std::vector<std::uint8_t> tiff_made(const HandMadeTiff& made) {
  std::vector<std::uint8_t> bytes;
  const auto put_at = [&](std::size_t at, std::uint64_t value, std::size_t size) {
    if (bytes.size() < at + size) bytes.resize(at + size, 0);
    for (std::size_t i = 0; i < size; ++i) {
      bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (made.big_endian ? size - 1 - i : i)));
    }
  };
  const std::size_t word = made.bigtiff ? 8 : 4;
  const std::size_t header = made.bigtiff ? 16 : 8;
  const std::size_t count_size = made.bigtiff ? 8 : 2;
  const std::size_t entry_size = made.bigtiff ? 20 : 12;
  bytes = made.big_endian ? std::vector<std::uint8_t>{'M', 'M'} : std::vector<std::uint8_t>{'I', 'I'};
  put_at(2, made.bigtiff ? 43 : 42, 2);
  if (made.bigtiff) put_at(4, 8, 2);
  put_at(made.bigtiff ? 8 : 4, header, word);
  put_at(header, made.fields.size(), count_size);
  std::size_t data = header + count_size + made.fields.size() * entry_size + word;
  put_at(data - word, 0, word);  // no next directory
  for (std::size_t i = 0; i < made.fields.size(); ++i) {
    const TiffField& field = made.fields[i];
    const std::size_t entry = header + count_size + i * entry_size;
    const std::size_t size = tiff_type_size(field.type);
    put_at(entry, field.tag, 2);
    put_at(entry + 2, field.type, 2);
    put_at(entry + 4, field.count.value_or(field.values.size()), word);
    std::size_t at = entry + 4 + word;
    if (field.values.size() * size > word) {
      at = field.at.value_or(data);
      if (!field.at) data += field.values.size() * size;
      put_at(entry + 4 + word, at, word);
    }
    if (!field.written) continue;
    for (std::size_t k = 0; k < field.values.size(); ++k) put_at(at + k * size, field.values[k], size);
  }
  if (bytes.size() < made.size) bytes.resize(made.size, 0);
  return bytes;
}

// A TIFF of `width` x `height` pixels of `type` (8U, 16U or 32F; grey or grey + alpha or RGB or
// RGBA), whose strips (`tile` 0) or square tiles are the given bytes as they stand in the file (coded
// in `compression`), written by libtiff; in fill order 2 they are stored as given, least significant
// bit first.
struct RawTiff {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int type = CV_8UC1;
  std::uint32_t rows_per_strip = 0;
  std::uint32_t tile = 0;
  std::uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
  std::uint16_t fill_order = FILLORDER_MSB2LSB;
};

inline std::vector<std::uint8_t> tiff_of_streams(const RawTiff& how, const std::vector<std::vector<std::uint8_t>>& chunks) {
  detail::Sink sink;
  TIFF* tiff = TIFFClientOpen("memory", "w", &sink, detail::sink_read, detail::sink_write, detail::sink_seek,
                              detail::sink_close, detail::sink_size, detail::sink_map, detail::sink_unmap);
  const auto samples = static_cast<std::uint16_t>(CV_MAT_CN(how.type));
  const int depth = CV_MAT_DEPTH(how.type);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, how.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, how.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(depth == CV_8U ? 8 : depth == CV_16U ? 16 : 32));
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, depth == CV_32F ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  if (samples == 2 || samples == 4) {
    const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, how.compression);
  if (how.fill_order != FILLORDER_MSB2LSB) TIFFSetField(tiff, TIFFTAG_FILLORDER, how.fill_order);
  if (how.tile == 0) {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, how.rows_per_strip);
  } else {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, how.tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, how.tile);
  }
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    auto coded = chunks[i];
    const auto index = static_cast<std::uint32_t>(i);
    const auto size = static_cast<tmsize_t>(coded.size());
    how.tile == 0 ? TIFFWriteRawStrip(tiff, index, coded.data(), size) : TIFFWriteRawTile(tiff, index, coded.data(), size);
  }
  TIFFClose(tiff);
  return sink.bytes;
}

// An 8-bit grey TIFF of width x height pixels in strips of `rows_per_strip` rows, each strip's bytes
// given as they stand in the file (already coded in `compression`), written by libtiff.
inline std::vector<std::uint8_t> tiff_raw_strips(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t rows_per_strip, std::uint16_t compression,
                                                 const std::vector<std::vector<std::uint8_t>>& strips) {
  return tiff_of_streams({.width = width, .height = height, .rows_per_strip = rows_per_strip, .compression = compression},
                         strips);
}

// As tiff_raw_strips, in square tiles of `tile` pixels a side.
inline std::vector<std::uint8_t> tiff_raw_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t tile,
                                                std::uint16_t compression,
                                                const std::vector<std::vector<std::uint8_t>>& tiles) {
  return tiff_of_streams({.width = width, .height = height, .tile = tile, .compression = compression}, tiles);
}

// The values of the first directory's entry `tag` in a classic little-endian TIFF written by libtiff
// (SHORT or LONG), and where they stand.
struct EntryValues {
  std::size_t entry = 0;  // the entry's place in the file
  std::size_t at = 0;     // its values'
  std::size_t size = 0;   // bytes a value
  std::vector<std::uint32_t> values;
};

inline std::uint32_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

inline EntryValues entry_values(const std::vector<std::uint8_t>& bytes, std::uint16_t tag) {
  const std::size_t directory = little_endian(bytes, 4, 4);
  const std::size_t entries = little_endian(bytes, directory, 2);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + 12 * i;
    if (little_endian(bytes, entry, 2) != tag) continue;
    EntryValues found{.entry = entry, .size = little_endian(bytes, entry + 2, 2) == 3 ? 2u : 4u};
    const std::size_t count = little_endian(bytes, entry + 4, 4);
    found.at = count * found.size <= 4 ? entry + 8 : little_endian(bytes, entry + 8, 4);
    for (std::size_t k = 0; k < count; ++k) {
      found.values.push_back(little_endian(bytes, found.at + k * found.size, found.size));
    }
    return found;
  }
  return {};
}

// `bytes` with the values of entry `tag` replaced (SHORT or LONG, as written; fewer values than the
// entry had stay where they stood, or move inside the entry when they fit).
inline std::vector<std::uint8_t> with_entry_values(std::vector<std::uint8_t> bytes, std::uint16_t tag,
                                                   const std::vector<std::uint32_t>& values) {
  const EntryValues old = entry_values(bytes, tag);
  const auto put = [&](std::size_t at, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(old.entry + 4, static_cast<std::uint32_t>(values.size()), 4);
  const std::size_t at = values.size() * old.size <= 4 ? old.entry + 8 : old.at;
  if (at != old.entry + 8) put(old.entry + 8, static_cast<std::uint32_t>(at), 4);
  for (std::size_t k = 0; k < values.size(); ++k) put(at + k * old.size, values[k], old.size);
  return bytes;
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

}  // namespace image_test
