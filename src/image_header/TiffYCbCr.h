#pragma once

// YCbCr stored by blocks of subsampled chroma (not JPEG's, which libjpeg converts), to 8-bit BGR as
// libtiff's RGBA interface reads it: each block's chroma for every pixel of the block, converted by
// libtiff's own YCbCr to RGB conversion with the file's coefficients and reference black and white.

#include <tiffio.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace vorantel::image_header::detail {

struct TiffYCbCr {
  std::uint16_t across = 1;  // chroma subsampling
  std::uint16_t down = 1;
  std::unique_ptr<std::uint8_t[]> state;  // libtiff's conversion state and its tables
  TIFFYCbCrToRGB* conversion() const { return reinterpret_cast<TIFFYCbCrToRGB*>(state.get()); }
};

// The conversion of `tiff`; libtiff's reason when its coefficients or reference black and white
// cannot be converted with.
std::expected<TiffYCbCr, std::string> ycbcr_of(TIFF* tiff);

// The bytes of `rows` stored rows of `columns` pixels: whole blocks, those at the edges padded.
std::size_t ycbcr_bytes(const TiffYCbCr& ycbcr, std::uint32_t columns, std::uint32_t rows);

// The pixels of `to` (8-bit BGR) from the blocks at `data`, stored `columns` pixels a row.
void place_ycbcr_rows(const TiffYCbCr& ycbcr, const std::uint8_t* data, std::uint32_t columns, cv::Mat& to);

}  // namespace vorantel::image_header::detail
