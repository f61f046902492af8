// Host-memory images with padded rows, or rows stored top-down.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Internal.h"

namespace vorantel::ofxhost::detail {

namespace {
// Every padding byte is filled with this value at construction, so paddingIntact can later tell
// whether a plug-in wrote past a row's pixels.
constexpr std::byte paddingByte{0xff};  // four of them make a not-a-number float
}

// Each stored row is step = pixel bytes + padding long: a 160-byte row with padding 16 gives a
// step of 176, and rowBytes_ is -176 when topDown.
LaidOutImage::LaidOutImage(const ImageBuffer& buffer, int padding, bool topDown)
    : pixelBytes_(buffer.rowBytes()), height_(buffer.height) {
  const int step = static_cast<int>(pixelBytes_) + padding;
  rowBytes_ = topDown ? -step : step;
  storage_.assign(static_cast<std::size_t>(step) * static_cast<std::size_t>(height_), paddingByte);
  for (int y = 0; y < height_; ++y) std::memcpy(row(y), buffer.data.data() + y * pixelBytes_, pixelBytes_);
}

std::byte* LaidOutImage::row(int y) {
  return const_cast<std::byte*>(static_cast<const LaidOutImage*>(this)->row(y));
}

// Row y counts from the bottom. With a negative rowBytes_ the bottom row sits last in storage, so
// y = 0 of a 4-row image maps to stored row 3, and data() points there.
const std::byte* LaidOutImage::row(int y) const {
  const std::size_t step = static_cast<std::size_t>(std::abs(rowBytes_));
  const int index = rowBytes_ < 0 ? height_ - 1 - y : y;
  return storage_.data() + static_cast<std::size_t>(index) * step;
}

void LaidOutImage::copyTo(ImageBuffer& buffer) const {
  for (int y = 0; y < height_; ++y) std::memcpy(buffer.data.data() + y * pixelBytes_, row(y), pixelBytes_);
}

// Checks the bytes between each row's pixels and the start of the next row, and returns false at
// the first byte that is no longer paddingByte.
bool LaidOutImage::paddingIntact() const {
  for (int y = 0; y < height_; ++y) {
    const std::byte* end = row(y) + std::abs(rowBytes_);
    if (!std::all_of(row(y) + pixelBytes_, end, [](std::byte b) { return b == paddingByte; })) return false;
  }
  return true;
}

}  // namespace vorantel::ofxhost::detail
