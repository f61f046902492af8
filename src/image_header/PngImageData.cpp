/*
 * Reads the image a PNG declares straight from its IHDR bytes, then counts the filtered rows it is
 * stored in (each Adam7 pass's when interlaced) and their bytes, filter bytes included. The image
 * data limit passes those rows to the deflate worst case. Sums saturate, so huge dimensions give
 * the largest value instead of a wrapped one.
 */
#include "PngImageData.h"

#include "BigEndian.h"
#include "DeflateBlocks.h"

#include <png.h>

#include <algorithm>
#include <limits>

namespace vorantel::image_header::detail {

namespace {

// Sums and products that stop at the largest value instead of wrapping.
struct Saturating {
  std::uint64_t value = 0;
  void add(std::uint64_t more) {
    if (__builtin_add_overflow(value, more, &value)) value = std::numeric_limits<std::uint64_t>::max();
  }
  void add_product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    // An overflowing product is added as the maximum, which then saturates the sum as well.
    add(__builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product);
  }
};

}  // namespace

std::optional<PngImage> png_image_of(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t ihdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The 29 bytes are the 8-byte signature, the 8-byte chunk header and the IHDR data up to the
  // interlace byte at offset 28.
  if (png.size() < 29 || !std::equal(std::begin(ihdr), std::end(ihdr), png.begin() + 8)) return std::nullopt;
  std::uint32_t channels = 0;
  switch (png[25]) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      channels = 1;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      channels = 2;
      break;
    case PNG_COLOR_TYPE_RGB:
      channels = 3;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      channels = 4;
      break;
    default:
      return std::nullopt;
  }
  return PngImage{.width = big_endian_32(png.data() + 16),
                  .height = big_endian_32(png.data() + 20),
                  .bits_per_pixel = channels * png[24],
                  .interlaced = png[28] == PNG_INTERLACE_ADAM7};
}

PngRows png_filtered_rows(const PngImage& image) {
  Saturating rows;
  Saturating bytes;
  for (int pass = 0; pass < (image.interlaced ? 7 : 1); ++pass) {
    const std::uint64_t columns = image.interlaced ? PNG_PASS_COLS(std::uint64_t{image.width}, pass) : image.width;
    const std::uint64_t pass_rows = image.interlaced ? PNG_PASS_ROWS(std::uint64_t{image.height}, pass) : image.height;
    if (columns == 0 || pass_rows == 0) continue;  // an empty pass has no rows
    rows.add(pass_rows);
    // Each row is a filter byte plus its packed bits rounded up to whole bytes: 10 columns at 2
    // bits per pixel give 1 + (20 + 7) / 8 = 4 bytes.
    bytes.add_product(pass_rows, 1 + (columns * image.bits_per_pixel + 7) / 8);
  }
  return {.count = rows.value, .bytes = bytes.value};
}

std::uint64_t png_image_data_limit(const PngImage& image) {
  const PngRows rows = png_filtered_rows(image);
  return deflate_size_limit(rows.bytes, rows.count);
}

}  // namespace vorantel::image_header::detail
