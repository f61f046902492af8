// The TIFF pixel reader: libtiff decodes each strip or tile of the first image directory into a
// buffer of its size, and its rows are placed where they stand in the image, in stored order (the
// Orientation tag is never applied), edge tiles clipped. Samples are moved into OpenCV's channel
// order on the way: grey, grey + alpha as BGRA (grey in B, G and R), BGR, BGRA; palette indices go
// through the colour map and YCbCr through libtiff's conversion (TiffPalette.h, TiffYCbCr.h), and
// libjpeg converts JPEG's YCbCr to RGB. A Deflate strip is inflated here, its blocks counted and its
// checksum checked in the same pass, and handed to libtiff as stored blocks (TiffDeflateStrips.h);
// a JPEG strip's frame is checked against the strip before libjpeg reads it (TiffJpegStrips.h).
#include <opencv2/core.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "PixelReaders.h"
#include "TiffDeflateStrips.h"
#include "TiffJpegStrips.h"
#include "TiffPalette.h"
#include "TiffSource.h"
#include "TiffStrips.h"
#include "TiffVariants.h"
#include "TiffYCbCr.h"

namespace vorantel::image_header::detail {

namespace {

std::string cannot_decode(const char* reason) { return std::string("TIFF data cannot be decoded (") + reason + ")"; }

PixelResult undecodable(const TiffSource& source) {
  return std::unexpected(cannot_decode(source.reason[0] != '\0' ? source.reason : "out of memory"));
}

// For each stored sample, the output channels it fills: pairs of (stored sample, channel) as
// cv::mixChannels takes them.
std::vector<int> channel_pairs(std::uint16_t photometric, std::uint16_t samples) {
  if (photometric == tiff_grey) {
    return samples == 1 ? std::vector<int>{0, 0} : std::vector<int>{0, 0, 0, 1, 0, 2, 1, 3};
  }
  return samples == 3 ? std::vector<int>{0, 2, 1, 1, 2, 0} : std::vector<int>{0, 2, 1, 1, 2, 0, 3, 3};
}

// How one photometric interpretation stores and places its pixels: the bytes of `rows` rows of a
// chunk, and the placing of a decoded chunk's pixels into the part `to` of the image that it covers
// (of plane `plane`).
struct Placing {
  int type = 0;  // the image's
  std::function<std::size_t(std::uint32_t rows)> bytes;
  std::function<void(const std::uint8_t* data, std::uint16_t plane, cv::Mat& to)> place;
};

// Decodes each strip or tile in turn, each to exactly the bytes libtiff says it holds (a strip or
// tile that gives fewer refuses the file: no buffer hands on what an earlier one left), and places
// its pixels.
PixelResult decode(TIFF* tiff, TiffSource& source, const Header& header, const TiffStrips& strips,
                   std::uint16_t compression, const Placing& placing) {
  const tmsize_t size = strips.tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
  if (strips.rows == 0 || size <= 0 || static_cast<std::uint64_t>(size) != strips.whole_bytes ||
      static_cast<std::size_t>(size) != placing.bytes(static_cast<std::uint32_t>(strips.rows))) {
    return std::unexpected(std::string("TIFF strips or tiles of an unexpected size"));
  }
  cv::Mat image(static_cast<int>(header.height), static_cast<int>(header.width), placing.type);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  const bool deflate = compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
  TiffDeflateStrips inflation(tiff, strips);
  const TiffJpegFrames frames(tiff, static_cast<std::uint32_t>(strips.width),
                              static_cast<std::uint16_t>(strips.planes));
  for (std::uint16_t plane = 0; plane < strips.planes; ++plane) {
    for (std::uint64_t y = 0; y < header.height; y += strips.rows) {
      for (std::uint64_t x = 0; x < header.width; x += strips.width) {
        const auto column = static_cast<std::uint32_t>(x);
        const auto row = static_cast<std::uint32_t>(y);
        const auto columns = static_cast<int>(std::min<std::uint64_t>(strips.width, header.width - x));
        const std::uint32_t index =
            strips.tiled ? TIFFComputeTile(tiff, column, row, 0, plane) : TIFFComputeStrip(tiff, row, plane);
        // A strip at the image's foot holds only the image's rows; a tile is always whole.
        const std::uint64_t chunk_rows = strips.rows_of(index);
        const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk_rows, header.height - y));
        const std::uint64_t expected = strips.bytes_of(index);
        source.reason[0] = '\0';
        source.jpeg_warning[0] = '\0';
        if (expected != placing.bytes(static_cast<std::uint32_t>(chunk_rows))) {
          return std::unexpected(std::string("TIFF strips or tiles of an unexpected size"));
        }
        if (deflate) {
          const std::span<std::uint8_t> out(buffer.data(), static_cast<std::size_t>(expected));
          std::string refused = inflation.decode(source, index, chunk_rows, out);
          if (!refused.empty()) return std::unexpected(std::move(refused));
        } else {
          if (compression == COMPRESSION_JPEG) {
            // A tile is always whole; a last strip holds the rows left, or its full rows as written.
            std::string refused = frames.mismatch(tiff, source.bytes, index, strips.tiled,
                                                  strips.tiled ? strips.rows : rows);
            if (!refused.empty()) return std::unexpected(std::move(refused));
          }
          const tmsize_t read = strips.tiled ? TIFFReadEncodedTile(tiff, index, buffer.data(), size)
                                             : TIFFReadEncodedStrip(tiff, index, buffer.data(), size);
          if (read < 0) return undecodable(source);
          if (source.jpeg_warning[0] != '\0') return std::unexpected(cannot_decode(source.jpeg_warning));
          if (static_cast<std::uint64_t>(read) != expected) {
            return std::unexpected(cannot_decode("a strip or tile holds too few rows"));
          }
        }
        cv::Mat to = image(cv::Rect(static_cast<int>(x), static_cast<int>(y), columns, static_cast<int>(rows)));
        placing.place(buffer.data(), plane, to);
      }
    }
  }
  return image;
}

// Grey, RGB and their alpha, 8-, 16- or 32-bit samples: moved into OpenCV's channel order.
Placing samples_placing(std::uint16_t photometric, const Header& header, const TiffStrips& strips) {
  const int depth = header.bits_per_sample == 8 ? CV_8U : header.bits_per_sample == 16 ? CV_16U : CV_32F;
  const std::uint16_t samples = header.samples_per_pixel;
  const int chunk_samples = strips.planes == 1 ? samples : 1;
  const std::size_t row_bytes = std::size_t{strips.width} * chunk_samples * (header.bits_per_sample / 8);
  const std::vector<int> pairs = channel_pairs(photometric, samples);
  // Each plane's pairs, counted from its first sample.
  std::vector<std::vector<int>> plane_pairs(strips.planes);
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    plane_pairs[pairs[i] / chunk_samples].insert(plane_pairs[pairs[i] / chunk_samples].end(),
                                                 {pairs[i] % chunk_samples, pairs[i + 1]});
  }
  const int channels = photometric == tiff_grey && samples == 1 ? 1 : samples == 3 ? 3 : 4;
  return {.type = CV_MAKETYPE(depth, channels),
          .bytes = [row_bytes](std::uint32_t rows) { return row_bytes * rows; },
          .place = [=](const std::uint8_t* data, std::uint16_t plane, cv::Mat& to) {
            const cv::Mat from(to.rows, to.cols, CV_MAKETYPE(depth, chunk_samples), const_cast<std::uint8_t*>(data),
                               row_bytes);
            cv::mixChannels(&from, 1, &to, 1, plane_pairs[plane].data(), plane_pairs[plane].size() / 2);
          }};
}

Placing palette_placing(TIFF* tiff, const Header& header, const TiffStrips& strips) {
  auto palette = std::make_shared<const TiffPalette>(palette_of(tiff, header));
  const std::size_t row_bytes = palette_row_bytes(*palette, static_cast<std::uint32_t>(strips.width));
  return {.type = palette->type(),
          .bytes = [row_bytes](std::uint32_t rows) { return row_bytes * rows; },
          .place = [palette, row_bytes](const std::uint8_t* data, std::uint16_t, cv::Mat& to) {
            place_palette_rows(*palette, data, row_bytes, to);
          }};
}

Placing ycbcr_placing(TiffYCbCr conversion, const TiffStrips& strips) {
  auto ycbcr = std::make_shared<const TiffYCbCr>(std::move(conversion));
  const auto width = static_cast<std::uint32_t>(strips.width);
  return {.type = CV_8UC3,
          .bytes = [ycbcr, width](std::uint32_t rows) { return ycbcr_bytes(*ycbcr, width, rows); },
          .place = [ycbcr, width](const std::uint8_t* data, std::uint16_t, cv::Mat& to) {
            place_ycbcr_rows(*ycbcr, data, width, to);
          }};
}

PixelResult read_pixels_of(std::span<const std::uint8_t> bytes, const Header& header) {
  if (!header.unsupported.empty()) return std::unexpected("TIFF variant not read: " + header.unsupported);
  // libtiff's largest allocation is a decoded strip or tile (a predictor's row buffer, at most), or
  // the bytes of one, which the header gate holds within the file.
  const std::uint64_t chunk_area =
      header.tile_width != 0 ? header.tile_width * header.tile_height : header.width * header.height;
  const std::uint64_t sample_bytes = std::max(header.bits_per_sample / 8, 1);
  TiffSource source{bytes};
  const TiffHandle tiff = open_tiff(
      source, static_cast<tmsize_t>(bytes.size() + chunk_area * header.samples_per_pixel * sample_bytes) +
                  table_allowance);
  if (!tiff) return undecodable(source);
  std::uint16_t photometric = 0;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_JPEG) {
    if (TIFFSetField(tiff.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) return undecodable(source);
    if (photometric == tiff_ycbcr) photometric = tiff_rgb;  // libjpeg converts it
  }
  const TiffStrips strips = read_strips(tiff.get(), header);
  if (photometric == tiff_palette) {
    return decode(tiff.get(), source, header, strips, compression, palette_placing(tiff.get(), header, strips));
  }
  if (photometric == tiff_ycbcr) {
    auto conversion = ycbcr_of(tiff.get());
    if (!conversion) return std::unexpected(cannot_decode(conversion.error().c_str()));
    return decode(tiff.get(), source, header, strips, compression, ycbcr_placing(std::move(*conversion), strips));
  }
  return decode(tiff.get(), source, header, strips, compression, samples_placing(photometric, header, strips));
}

}  // namespace

PixelResult read_tiff_pixels(std::span<const std::uint8_t> bytes, const Header& header) {
  try {
    return read_pixels_of(bytes, header);
  } catch (const cv::Exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("TIFF data cannot be decoded (out of memory)"));
  }
}

}  // namespace vorantel::image_header::detail
