/*
 * Sets up libtiff's YCbCr to RGB conversion for one directory and turns rows stored in subsampled
 * blocks into 8-bit BGR pixels. ycbcr_of reads the subsampling, coefficients and reference black
 * and white, and refuses values libtiff would reject. It then gives TIFFYCbCrToRGBInit a single
 * zeroed buffer for the conversion structure and its tables. ycbcr_bytes and place_ycbcr_rows
 * measure data with the same block size (across × down luma bytes plus two chroma bytes), so a
 * caller sizes its read with one and converts with the other, passing the same TiffYCbCr to both.
 */
#include "TiffYCbCr.h"

#include <cmath>

namespace vorantel::image_header::detail {

namespace {

// libtiff's own checks before it converts: coefficients it can divide by, reference values it can
// subtract without overflow.
bool usable_coefficients(const float* luma) {
  // Only luma[1] must also be nonzero; each value gets an explicit NaN test, because a NaN would
  // pass the inequality.
  return !std::isnan(luma[0]) && !std::isnan(luma[1]) && luma[1] != 0.0f && !std::isnan(luma[2]);
}

bool usable_reference(const float* reference) {
  for (int i = 0; i < 6; ++i) {
    // The test is written negated so that a NaN, for which both comparisons are false, is refused
    // along with the out-of-range values; all six entries are checked.
    if (!(reference[i] > static_cast<float>(-0x7fffffff + 128) && reference[i] < static_cast<float>(0x7fffffff))) {
      return false;
    }
  }
  return true;
}

// Ceiling division: 5 pixels with factor 2 give (5 + 1) / 2 = 3 blocks, the last one padded.
std::size_t blocks(std::uint32_t pixels, std::uint16_t factor) { return (std::size_t{pixels} + factor - 1) / factor; }

}  // namespace

std::expected<TiffYCbCr, std::string> ycbcr_of(TIFF* tiff) {
  TiffYCbCr ycbcr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &ycbcr.across, &ycbcr.down);
  float* luma = nullptr;
  float* reference = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRCOEFFICIENTS, &luma);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_REFERENCEBLACKWHITE, &reference);
  if (!usable_coefficients(luma)) return std::unexpected(std::string("Invalid values for YCbCrCoefficients tag"));
  if (!usable_reference(reference)) return std::unexpected(std::string("Invalid values for ReferenceBlackWhite tag"));
  // The state as libtiff lays it out: the structure, then the tables it points into.
  const std::size_t head = (sizeof(TIFFYCbCrToRGB) + sizeof(long) - 1) / sizeof(long) * sizeof(long);
  // head is the structure's size rounded up to a multiple of long (a 60-byte structure with 8-byte
  // longs gives 64); after it come four 256-entry TIFFRGBValue tables, two int tables and three
  // int32 tables.
  const std::size_t size =
      head + 4 * 256 * sizeof(TIFFRGBValue) + 2 * 256 * sizeof(int) + 3 * 256 * sizeof(std::int32_t);
  ycbcr.state = std::make_unique<std::uint8_t[]>(size);
  // Init fills the structure and its tables in place inside state; a negative result is its
  // refusal.
  if (TIFFYCbCrToRGBInit(ycbcr.conversion(), luma, reference) < 0) {
    return std::unexpected(std::string("YCbCr conversion cannot be set up"));
  }
  return ycbcr;
}

std::size_t ycbcr_bytes(const TiffYCbCr& ycbcr, std::uint32_t columns, std::uint32_t rows) {
  // Example: 5 columns, 3 rows and 2×2 subsampling give 2 block rows × 3 blocks × (4 + 2) bytes =
  // 36 bytes.
  return blocks(rows, ycbcr.down) * blocks(columns, ycbcr.across) * (ycbcr.across * ycbcr.down + 2u);
}

// A block is its luma samples row by row, then Cb and Cr.
void place_ycbcr_rows(const TiffYCbCr& ycbcr, const std::uint8_t* data, std::uint32_t columns, cv::Mat& to) {
  const std::size_t block_size = ycbcr.across * ycbcr.down + 2u;
  const std::size_t block_row = blocks(columns, ycbcr.across) * block_size;
  for (int y = 0; y < to.rows; ++y) {
    // Every `down` image rows share one row of blocks: with down 2, rows 2 and 3 both read block
    // row 1.
    const std::uint8_t* blocks_here = data + static_cast<std::size_t>(y / ycbcr.down) * block_row;
    const int row_in_block = y % ycbcr.down;
    auto* out = to.ptr<cv::Vec3b>(y);
    for (int x = 0; x < to.cols; ++x) {
      const std::uint8_t* block = blocks_here + static_cast<std::size_t>(x / ycbcr.across) * block_size;
      const std::uint8_t luma = block[row_in_block * ycbcr.across + x % ycbcr.across];
      const std::uint8_t* chroma = block + ycbcr.across * ycbcr.down;
      std::uint32_t r = 0;
      std::uint32_t g = 0;
      std::uint32_t b = 0;
      TIFFYCbCrtoRGB(ycbcr.conversion(), luma, chroma[0], chroma[1], &r, &g, &b);
      // libtiff returns r, g, b; they are stored reversed for OpenCV's BGR order.
      out[x] = cv::Vec3b(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r));
    }
  }
}

}  // namespace vorantel::image_header::detail
