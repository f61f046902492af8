// The TIFF pixel reader: libtiff decodes each strip or tile of the first image directory into a
// buffer of its size, and its rows are placed where they stand in the image, in stored order (the
// Orientation tag is never applied), edge tiles clipped. Samples are moved into OpenCV's channel
// order on the way: grey, grey + alpha as BGRA (grey in B, G and R), BGR, BGRA.
#include <opencv2/core.hpp>

#include <new>
#include <vector>

#include "PixelReaders.h"
#include "TiffSource.h"
#include "TiffVariants.h"

namespace vorantel::image_header::detail {

namespace {

PixelResult undecodable(const TiffSource& source) {
  return std::unexpected(std::string("TIFF data cannot be decoded (") +
                         (source.reason[0] != '\0' ? source.reason : "out of memory") + ")");
}

// For each stored sample, the output channels it fills: pairs of (stored sample, channel) as
// cv::mixChannels takes them.
std::vector<int> channel_pairs(std::uint16_t photometric, std::uint16_t samples) {
  if (photometric == tiff_grey) {
    return samples == 1 ? std::vector<int>{0, 0} : std::vector<int>{0, 0, 0, 1, 0, 2, 1, 3};
  }
  return samples == 3 ? std::vector<int>{0, 2, 1, 1, 2, 0} : std::vector<int>{0, 2, 1, 1, 2, 0, 3, 3};
}

// The strips or tiles of one image directory: how they cut the image and each plane.
struct Chunks {
  bool tiled = false;
  std::uint32_t width = 0;   // a tile's, or the image's for strips
  std::uint32_t height = 0;  // a tile's, or the rows of a strip
  std::uint16_t planes = 1;  // 1, or the samples a pixel for planes stored apart
  tmsize_t size = 0;         // the bytes of a whole strip or tile
};

Chunks chunks_of(TIFF* tiff, const Header& header) {
  Chunks chunks{.tiled = TIFFIsTiled(tiff) != 0};
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  chunks.planes = planar == PLANARCONFIG_SEPARATE ? header.samples_per_pixel : 1;
  if (chunks.tiled) {
    chunks.width = static_cast<std::uint32_t>(header.tile_width);
    chunks.height = static_cast<std::uint32_t>(header.tile_height);
    chunks.size = TIFFTileSize(tiff);
  } else {
    std::uint32_t rows = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    chunks.width = static_cast<std::uint32_t>(header.width);
    chunks.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, header.height));
    chunks.size = TIFFStripSize(tiff);
  }
  return chunks;
}

PixelResult read_pixels_of(std::span<const std::uint8_t> bytes, const Header& header) {
  if (!header.unsupported.empty()) return std::unexpected("TIFF variant not read: " + header.unsupported);
  const int depth = header.bits_per_sample == 8 ? CV_8U : header.bits_per_sample == 16 ? CV_16U : CV_32F;
  const std::size_t sample_bytes = header.bits_per_sample / 8;
  const std::uint16_t samples = header.samples_per_pixel;
  // libtiff's largest allocation is a decoded strip or tile (a predictor's row buffer, at most), or
  // the bytes of one, which the header gate holds within the file.
  const std::uint64_t chunk_area =
      header.tile_width != 0 ? header.tile_width * header.tile_height : header.width * header.height;
  TiffSource source{bytes};
  const TiffHandle tiff = open_tiff(source, static_cast<tmsize_t>(bytes.size() + chunk_area * samples * sample_bytes) +
                                                table_allowance);
  if (!tiff) return undecodable(source);
  std::uint16_t photometric = 0;
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  const Chunks chunks = chunks_of(tiff.get(), header);
  const int chunk_samples = chunks.planes == 1 ? samples : 1;
  const std::size_t row_bytes = std::size_t{chunks.width} * chunk_samples * sample_bytes;
  if (chunks.height == 0 || chunks.size <= 0 || static_cast<std::size_t>(chunks.size) != row_bytes * chunks.height) {
    return std::unexpected(std::string("TIFF strips or tiles of an unexpected size"));
  }
  const std::vector<int> pairs = channel_pairs(photometric, samples);
  const int channels = photometric == tiff_grey && samples == 1 ? 1 : samples == 3 ? 3 : 4;
  const int width = static_cast<int>(header.width);
  const int height = static_cast<int>(header.height);
  cv::Mat image(height, width, CV_MAKETYPE(depth, channels));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunks.size));
  for (std::uint16_t plane = 0; plane < chunks.planes; ++plane) {
    // This plane's pairs, counted from its first sample.
    std::vector<int> plane_pairs;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
      if (pairs[i] / chunk_samples != plane) continue;
      plane_pairs.insert(plane_pairs.end(), {pairs[i] % chunk_samples, pairs[i + 1]});
    }
    for (std::uint64_t y = 0; y < header.height; y += chunks.height) {
      for (std::uint64_t x = 0; x < header.width; x += chunks.width) {
        const auto column = static_cast<std::uint32_t>(x);
        const auto row = static_cast<std::uint32_t>(y);
        const std::uint32_t chunk = chunks.tiled ? TIFFComputeTile(tiff.get(), column, row, 0, plane)
                                                 : TIFFComputeStrip(tiff.get(), row, plane);
        const tmsize_t read = chunks.tiled ? TIFFReadEncodedTile(tiff.get(), chunk, buffer.data(), chunks.size)
                                           : TIFFReadEncodedStrip(tiff.get(), chunk, buffer.data(), chunks.size);
        const int rows = static_cast<int>(std::min<std::uint64_t>(chunks.height, header.height - y));
        const int columns = static_cast<int>(std::min<std::uint64_t>(chunks.width, header.width - x));
        if (read < 0) return undecodable(source);
        if (static_cast<std::size_t>(read) < row_bytes * rows) {
          return std::unexpected(std::string("TIFF data cannot be decoded (a strip or tile holds too few rows)"));
        }
        const cv::Mat from(rows, columns, CV_MAKETYPE(depth, chunk_samples), buffer.data(), row_bytes);
        cv::Mat to = image(cv::Rect(static_cast<int>(x), static_cast<int>(y), columns, rows));
        cv::mixChannels(&from, 1, &to, 1, plane_pairs.data(), plane_pairs.size() / 2);
      }
    }
  }
  return image;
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
