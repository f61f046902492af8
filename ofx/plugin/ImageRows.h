#pragma once

// The rows of a float RGBA image as an OFX host lays them out: the data pointer addresses the
// bottom row (bounds.y1) and each row up lies row-bytes further, a count that may exceed the
// packed width (padded rows) or be negative (rows stored top-down).

#include "ofxCore.h"

#include <cstddef>
#include <cstdint>

namespace vorantel::ofx {

inline constexpr std::ptrdiff_t rgba_float_pixel_bytes = 4 * sizeof(float);

struct ImageRows {
  std::byte* bottom = nullptr;
  std::ptrdiff_t stride = 0;  // bytes from a row to the one above it
  OfxRectI bounds{0, 0, 0, 0};

  std::ptrdiff_t width() const { return std::ptrdiff_t{bounds.x2} - bounds.x1; }
  std::ptrdiff_t height() const { return std::ptrdiff_t{bounds.y2} - bounds.y1; }
  // Rows of exactly width pixels, bottom row first: the layout the GPU transfers read and write.
  bool is_packed() const { return stride == width() * rgba_float_pixel_bytes; }
  // Row y of the image's coordinates (bounds.y1 <= y < bounds.y2).
  std::byte* row(int y) const { return bottom + (std::ptrdiff_t{y} - bounds.y1) * stride; }
};

// The packed frame of those bounds at pixels (width x height x 4 floats).
ImageRows packed_rows(float* pixels, const OfxRectI& bounds);

// The layout a host described, checked: bounds that are a non-empty rectangle, rows at least
// width pixels long whichever way they run, and every row inside the address space. Throws
// std::runtime_error "<what> image ..." otherwise; data is not dereferenced.
ImageRows checked_rows(void* data, const OfxRectI& bounds, int row_bytes, const char* what);

bool same_bounds(const OfxRectI& a, const OfxRectI& b);

// Writes every pixel of `to`: what `from` covers at the same coordinates, transparent black
// elsewhere. Only the pixels of the rows are touched, never the padding between them. The two may
// lie in the same memory at any layouts: `to` then gets the pixels `from` held before the call.
void place_rows(const ImageRows& from, const ImageRows& to);

}  // namespace vorantel::ofx
