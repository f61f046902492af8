#include "ImageRows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorantel::ofx {

ImageRows packed_rows(float* pixels, const OfxRectI& bounds) {
  ImageRows rows;
  rows.bottom = reinterpret_cast<std::byte*>(pixels);
  rows.bounds = bounds;
  rows.stride = rows.width() * rgba_float_pixel_bytes;
  return rows;
}

ImageRows checked_rows(void* data, const OfxRectI& bounds, int row_bytes, const char* what) {
  ImageRows rows;
  rows.bottom = static_cast<std::byte*>(data);
  rows.stride = row_bytes;
  rows.bounds = bounds;
  const std::string name(what);
  if (rows.width() <= 0 || rows.height() <= 0) throw std::runtime_error(name + " image bounds are empty");
  const std::ptrdiff_t pixels_bytes = rows.width() * rgba_float_pixel_bytes;
  const std::ptrdiff_t step = std::abs(rows.stride);
  if (step < pixels_bytes) throw std::runtime_error(name + " image rows are shorter than its width");
  // Every row lies inside the address space, whichever way the rows run from the bottom one.
  const auto bottom = reinterpret_cast<std::uintptr_t>(data);
  std::ptrdiff_t across = 0;  // from the bottom row's start to the farthest row's start
  if (__builtin_mul_overflow(rows.height() - 1, step, &across)) {
    throw std::runtime_error(name + " image is too large to address");
  }
  const auto far = static_cast<std::uintptr_t>(across);
  const auto last = static_cast<std::uintptr_t>(pixels_bytes);
  const bool wraps = rows.stride < 0 ? bottom < far || bottom > UINTPTR_MAX - last
                                     : bottom > UINTPTR_MAX - last || bottom + last > UINTPTR_MAX - far;
  if (wraps) throw std::runtime_error(name + " image is too large to address");
  return rows;
}

bool same_bounds(const OfxRectI& a, const OfxRectI& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

namespace {

// The bytes from the lowest row's start to the end of the highest row's pixels.
struct ByteSpan {
  std::uintptr_t first = 0;
  std::uintptr_t end = 0;
};

ByteSpan span_of(const ImageRows& rows) {
  const auto bottom = reinterpret_cast<std::uintptr_t>(rows.bottom);
  const auto across = static_cast<std::uintptr_t>((rows.height() - 1) * std::abs(rows.stride));
  const std::uintptr_t first = rows.stride < 0 ? bottom - across : bottom;
  const std::uintptr_t last = rows.stride < 0 ? bottom : bottom + across;
  return {first, last + static_cast<std::uintptr_t>(rows.width() * rgba_float_pixel_bytes)};
}

bool overlap(const ImageRows& a, const ImageRows& b) {
  const ByteSpan x = span_of(a);
  const ByteSpan y = span_of(b);
  return x.first < y.end && y.first < x.end;
}

// place_rows for images that share no byte.
void place_apart(const ImageRows& from, const ImageRows& to) {
  const std::ptrdiff_t x1 = std::max(from.bounds.x1, to.bounds.x1);
  const std::ptrdiff_t x2 = std::min(from.bounds.x2, to.bounds.x2);
  const std::size_t row_bytes = static_cast<std::size_t>(to.width() * rgba_float_pixel_bytes);
  // Black to the left of the source, its pixels, black to the right; whole rows outside it.
  const std::size_t left = x1 < x2 ? static_cast<std::size_t>((x1 - to.bounds.x1) * rgba_float_pixel_bytes) : 0;
  const std::size_t middle = x1 < x2 ? static_cast<std::size_t>((x2 - x1) * rgba_float_pixel_bytes) : 0;
  const std::ptrdiff_t from_offset = (x1 - from.bounds.x1) * rgba_float_pixel_bytes;
  for (int y = to.bounds.y1; y < to.bounds.y2; ++y) {
    std::byte* target = to.row(y);
    if (middle == 0 || y < from.bounds.y1 || y >= from.bounds.y2) {
      std::memset(target, 0, row_bytes);
      continue;
    }
    std::memset(target, 0, left);
    std::memcpy(target + left, from.row(y) + from_offset, middle);
    std::memset(target + left + middle, 0, row_bytes - left - middle);
  }
}

}  // namespace

void place_rows(const ImageRows& from, const ImageRows& to) {
  if (!overlap(from, to)) {
    place_apart(from, to);
    return;
  }
  // The host handed one buffer as both images: the source is read whole before anything is written.
  std::vector<float> copy(static_cast<std::size_t>(from.width() * from.height() * 4));
  const ImageRows source = packed_rows(copy.data(), from.bounds);
  place_apart(from, source);
  place_apart(source, to);
}

}  // namespace vorantel::ofx
