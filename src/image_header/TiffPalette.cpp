/*
 * Maps TIFF palette indices to colours: palette_of copies the colour map once into blue, green,
 * red entries at the output's depth, and place_palette_rows then reads each stored row, index by
 * index, through that table into a matrix of the type type() names. palette_row_bytes gives the
 * size of one stored row, which callers can use as `stride`.
 */
#include "TiffPalette.h"

#include <algorithm>
#include <cstring>

namespace vorantel::image_header::detail {

int TiffPalette::type() const {
  // 8-bit depth for indices up to 8 bits, 16-bit only for 16-bit indices.
  return CV_MAKETYPE(bits == 16 ? CV_16U : CV_8U, samples == 2 ? 4 : 3);
}

TiffPalette palette_of(TIFF* tiff, const Header& header) {
  TiffPalette palette{.bits = header.bits_per_sample, .samples = header.samples_per_pixel};
  std::uint16_t* red = nullptr;
  std::uint16_t* green = nullptr;
  std::uint16_t* blue = nullptr;
  TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue);
  // One entry for each possible index: 16 for 4-bit indices, 65,536 for 16-bit ones.
  const std::size_t entries = std::size_t{1} << palette.bits;
  // Old writers stored 8-bit entries; libtiff keeps those as they are and warns.
  bool eight_bit = palette.bits <= 8;
  for (std::size_t i = 0; i < entries && eight_bit; ++i) eight_bit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
  // 16-bit output keeps the entries whole; 8-bit output takes their high bytes unless every entry
  // is already below 256, so an entry of 65,280 becomes 255.
  const int shift = palette.bits == 16 || eight_bit ? 0 : 8;
  palette.colours.resize(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    palette.colours[i] = cv::Vec3w(static_cast<std::uint16_t>(blue[i] >> shift),
                                   static_cast<std::uint16_t>(green[i] >> shift),
                                   static_cast<std::uint16_t>(red[i] >> shift));
  }
  return palette;
}

std::size_t palette_row_bytes(const TiffPalette& palette, std::uint32_t columns) {
  // Bits rounded up to whole bytes: 3 columns of 4-bit indices take 12 bits, so 2 bytes.
  return (std::size_t{columns} * palette.samples * palette.bits + 7) / 8;
}

namespace {

template <class Sample>
void place_rows(const TiffPalette& palette, const std::uint8_t* data, std::size_t stride, cv::Mat& to) {
  using Pixel3 = cv::Vec<Sample, 3>;
  using Pixel4 = cv::Vec<Sample, 4>;
  // Keeps the low `bits` bits of the shifted byte.
  const unsigned mask = (1u << std::min<unsigned>(palette.bits, 16)) - 1;
  for (int y = 0; y < to.rows; ++y) {
    const std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < to.cols; ++x) {
      unsigned index = 0;
      Sample alpha = 0;
      if (palette.bits >= 8) {
        // Zeroed so a lone index leaves alpha 0; only `samples` values are copied in.
        Sample samples[2] = {};
        std::memcpy(samples, row + static_cast<std::size_t>(x) * palette.samples * sizeof(Sample),
                    palette.samples * sizeof(Sample));
        index = samples[0];
        alpha = samples[1];
      } else {
        // Packed from the high bits of each byte down.
        const std::size_t bit = static_cast<std::size_t>(x) * palette.bits;
        // For 2-bit indices, pixel 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4.
        index = (row[bit / 8] >> (8 - palette.bits - bit % 8)) & mask;
      }
      const cv::Vec3w& colour = palette.colours[index];
      const Pixel3 bgr(static_cast<Sample>(colour[0]), static_cast<Sample>(colour[1]), static_cast<Sample>(colour[2]));
      if (palette.samples == 2) {
        to.at<Pixel4>(y, x) = Pixel4(bgr[0], bgr[1], bgr[2], alpha);
      } else {
        to.at<Pixel3>(y, x) = bgr;
      }
    }
  }
}

}  // namespace

void place_palette_rows(const TiffPalette& palette, const std::uint8_t* data, std::size_t stride, cv::Mat& to) {
  if (palette.bits == 16) {
    place_rows<std::uint16_t>(palette, data, stride, to);
  } else {
    place_rows<std::uint8_t>(palette, data, stride, to);
  }
}

}  // namespace vorantel::image_header::detail
