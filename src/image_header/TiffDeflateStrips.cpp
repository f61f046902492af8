#include "TiffDeflateStrips.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "DeflateBlocks.h"

namespace vorantel::image_header::detail {

namespace {

constexpr std::uint64_t blocks_a_stream = 2;

template <typename Sample>
void swap_bytes(std::span<std::uint8_t> data) {
  for (std::size_t at = 0; at + sizeof(Sample) <= data.size(); at += sizeof(Sample)) {
    std::reverse(data.data() + at, data.data() + at + sizeof(Sample));
  }
}

// libtiff's horizontal predictor: each sample the difference from the same sample of the pixel before.
template <typename Sample>
void add_horizontally(std::span<std::uint8_t> row, std::size_t stride) {
  const std::size_t count = row.size() / sizeof(Sample);
  for (std::size_t i = stride; i < count; ++i) {
    Sample sample;
    Sample before;
    std::memcpy(&sample, row.data() + i * sizeof(Sample), sizeof(Sample));
    std::memcpy(&before, row.data() + (i - stride) * sizeof(Sample), sizeof(Sample));
    sample = static_cast<Sample>(sample + before);
    std::memcpy(row.data() + i * sizeof(Sample), &sample, sizeof(Sample));
  }
}

// libtiff's floating-point predictor: the row's bytes differenced a pixel apart, each sample's bytes
// stored as planes from the most significant; back to native samples.
void add_floating_point(std::span<std::uint8_t> row, std::size_t stride, std::size_t sample_bytes,
                        std::vector<std::uint8_t>& planes) {
  for (std::size_t i = stride; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
  planes.assign(row.begin(), row.end());
  const std::size_t samples = row.size() / sample_bytes;
  for (std::size_t sample = 0; sample < samples; ++sample) {
    for (std::size_t byte = 0; byte < sample_bytes; ++byte) {
      const std::size_t plane = std::endian::native == std::endian::big ? byte : sample_bytes - 1 - byte;
      row[sample * sample_bytes + byte] = planes[plane * samples + sample];
    }
  }
}

}  // namespace

TiffDeflateStrips::TiffDeflateStrips(TIFF* tiff, const TiffStrips& strips)
    : tiff_(tiff),
      tiled_(strips.tiled),
      swapped_(TIFFIsByteSwapped(tiff) != 0),
      // Whole strips or tiles, the last strip's rows counted in full.
      image_limit_(deflate_block_limit(strips.down * strips.rows * strips.planes, strips.count() * strips.whole_bytes) +
                   std::min(strips.count(), std::uint64_t{1} << 60) * blocks_a_stream),
      left_(image_limit_) {
  std::uint16_t samples = 1;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor_);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits_);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  stride_ = strips.planes_apart ? 1 : samples;
  // libtiff reverses each byte's bits of a stream stored least significant bit first.
  std::uint16_t fill_order = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fill_order);
  if (fill_order != FILLORDER_MSB2LSB) return;
  const bool whole_bytes = bits_ == 8 || bits_ == 16 || bits_ == 32;
  switch (predictor_) {
    case PREDICTOR_NONE:
      decodes_ = true;
      break;
    case PREDICTOR_HORIZONTAL:
      decodes_ = whole_bytes && photometric != PHOTOMETRIC_YCBCR;
      break;
    case PREDICTOR_FLOATINGPOINT:
      decodes_ = bits_ == 32 && photometric != PHOTOMETRIC_YCBCR;
      break;
    default:
      break;
  }
}

std::string TiffDeflateStrips::name(std::uint32_t index) const {
  return std::string("Deflate ") + (tiled_ ? "tile " : "strip ") + std::to_string(index);
}

std::string TiffDeflateStrips::blocks_refusal(std::uint32_t index, std::uint64_t own_limit,
                                              std::uint64_t blocks) const {
  if (blocks > own_limit) {
    return name(index) + " takes more than " + std::to_string(own_limit) +
           " deflate blocks of dynamic codes to give its pixels";
  }
  const std::string kind = tiled_ ? "tile" : "strip";
  return "Deflate " + kind + "s up to " + kind + " " + std::to_string(index) + " take more than " +
         std::to_string(image_limit_) + " deflate blocks of dynamic codes to give the image's pixels";
}

std::string TiffDeflateStrips::decode(std::span<const std::uint8_t> file, std::uint32_t index, std::uint64_t rows,
                                      std::span<std::uint8_t> out) {
  const std::uint64_t at = TIFFGetStrileOffset(tiff_, index);
  const std::uint64_t size = TIFFGetStrileByteCount(tiff_, index);
  if (at > file.size() || file.size() - at < size) return name(index) + " runs past the end of the file";
  const std::uint64_t own_limit = deflate_block_limit(rows, out.size());
  DeflateInflation inflation(out.size(), std::min(own_limit, left_));
  inflation.inflate(file.subspan(at, size), out);
  switch (inflation.state()) {
    case DeflateInflation::State::given:
    case DeflateInflation::State::ending:  // cut after its bytes, as libtiff reads it
      break;
    case DeflateInflation::State::too_many_blocks:
      return blocks_refusal(index, own_limit, inflation.blocks());
    case DeflateInflation::State::damaged:
      return "TIFF data cannot be decoded (" + name(index) + ": " + inflation.damage() + ")";
    case DeflateInflation::State::going:
    case DeflateInflation::State::ended_short:
      return "TIFF data cannot be decoded (" + name(index) + " ends after " + std::to_string(inflation.given()) +
             " of its " + std::to_string(out.size()) + " bytes)";
  }
  left_ -= inflation.blocks();
  undo_predictor(out, rows);
  return {};
}

void TiffDeflateStrips::undo_predictor(std::span<std::uint8_t> out, std::uint64_t rows) const {
  const std::size_t row_bytes = rows == 0 ? 0 : out.size() / rows;
  const bool swap = swapped_ && predictor_ != PREDICTOR_FLOATINGPOINT;
  // As libtiff's: samples of another byte order swapped first, then the predictor undone row by row.
  if (swap && bits_ == 16) swap_bytes<std::uint16_t>(out);
  if (swap && bits_ == 32) swap_bytes<std::uint32_t>(out);
  if (predictor_ == PREDICTOR_NONE || row_bytes == 0) return;
  std::vector<std::uint8_t> planes;
  for (std::size_t at = 0; at + row_bytes <= out.size(); at += row_bytes) {
    const std::span<std::uint8_t> row = out.subspan(at, row_bytes);
    if (predictor_ == PREDICTOR_FLOATINGPOINT) {
      add_floating_point(row, stride_, bits_ / 8, planes);
    } else if (bits_ == 8) {
      add_horizontally<std::uint8_t>(row, stride_);
    } else if (bits_ == 16) {
      add_horizontally<std::uint16_t>(row, stride_);
    } else {
      add_horizontally<std::uint32_t>(row, stride_);
    }
  }
}

std::string TiffDeflateStrips::count(std::span<const std::uint8_t> file, std::uint32_t index, std::uint64_t rows,
                                     std::uint64_t bytes) {
  const std::uint64_t at = TIFFGetStrileOffset(tiff_, index);
  const std::uint64_t size = TIFFGetStrileByteCount(tiff_, index);
  // Bytes outside the file are libtiff's to refuse.
  if (at > file.size() || file.size() - at < size) return {};
  const std::uint64_t own_limit = deflate_block_limit(rows, bytes);
  const std::uint64_t limit = std::min(own_limit, left_);
  const std::uint64_t blocks = deflate_blocks(file.subspan(at, size), bytes, limit);
  if (blocks > limit) return blocks_refusal(index, own_limit, blocks);
  left_ -= blocks;
  return {};
}

}  // namespace vorantel::image_header::detail
