#pragma once

// The most image data (the IDAT chunks together) an encoder writes for a PNG's pixels: the filtered
// rows (a filter byte and the row's bytes, per pass when interlaced), deflated at the worst a legal
// encoder does (DeflateBlocks.h). Image data made of empty blocks costs inflate far more a byte than
// real data does, so a small image must not come with a large stream.

#include <cstdint>
#include <optional>
#include <span>

namespace vorantel::image_header::detail {

struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bits_per_pixel = 0;
  bool interlaced = false;
};

// The image a PNG's first chunk declares, when that chunk is a whole IHDR of a known colour type
// (libpng refuses any other before it reads image data).
std::optional<PngImage> png_image_of(std::span<const std::uint8_t> png);

// The rows `image` is stored in (each pass's, when interlaced), and their bytes, filter bytes
// included: what the image data inflates to. The largest value when a sum overflows.
struct PngRows {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};
PngRows png_filtered_rows(const PngImage& image);

// The most image data an encoder writes for `image`; the largest value when the sum overflows.
std::uint64_t png_image_data_limit(const PngImage& image);

}  // namespace vorantel::image_header::detail
