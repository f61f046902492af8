// Host image layouts as the plug-in checks and copies them: every value a host hands is checked before
// any row is addressed, and placing a source writes the pixels of the target's rows only.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImageRows.h"

namespace {

using vorantel::ofx::checked_rows;
using vorantel::ofx::ImageRows;

TEST(ImageRows, HostLayoutsAreCheckedBeforeUse) {
  // Addresses only: nothing is read.
  const std::uintptr_t mid = std::uintptr_t{1} << 40, low = 64, high = UINTPTR_MAX - 100;
  const struct {
    OfxRectI bounds;
    int row_bytes;
    const char* failure;  // null: the layout is legal
    std::uintptr_t data = mid;
  } cases[] = {
      {{0, 0, 4, 3}, 64, nullptr},
      {{0, 0, 4, 3}, 100, nullptr},               // padded
      {{0, 0, 4, 3}, -64, nullptr},               // top-down
      {{-5, 7, -1, 10}, -72, nullptr},            // other bounds
      {{0, 0, 4, 3}, 63, "rows are shorter than its width"},
      {{0, 0, 4, 3}, -63, "rows are shorter than its width"},
      {{0, 0, 4, 3}, 0, "rows are shorter than its width"},
      {{0, 0, 4, 1}, INT_MIN, nullptr},           // one row: the stride leads nowhere
      {{0, 0, 0, 3}, 64, "bounds are empty"},
      {{4, 0, 0, 3}, 64, "bounds are empty"},
      {{0, 3, 4, 3}, 64, "bounds are empty"},
      {{INT_MIN, 0, INT_MAX, 1}, INT_MAX, "rows are shorter than its width"},
      {{0, 0, 4, 3}, -64, "is too large to address", low},  // rows below address 0
      {{0, 0, 4, 3}, INT_MIN, "is too large to address", low},
      {{0, 0, 4, 3}, 64, "is too large to address", high},  // rows past the last address
      {{0, INT_MIN, 1, INT_MAX}, INT_MAX, "is too large to address", high},
      {{0, INT_MIN, 1, INT_MAX}, INT_MIN, "is too large to address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bounds.x1 << "," << c.bounds.y1 << "," << c.bounds.x2 << "," << c.bounds.y2
                                    << " row bytes " << c.row_bytes);
    if (c.failure == nullptr) {
      const ImageRows rows = checked_rows(reinterpret_cast<void*>(c.data), c.bounds, c.row_bytes, "Source");
      EXPECT_EQ(rows.stride, c.row_bytes);
      continue;
    }
    try {
      (void)checked_rows(reinterpret_cast<void*>(c.data), c.bounds, c.row_bytes, "Source");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Source image ") + c.failure);
    }
  }
}

// A 3x2 source at (-1, 1) of a 4x3 target whose rows run top-down with 8 bytes of padding: the target's
// pixels are the source's where it lies, transparent black elsewhere; the padding keeps its bytes.
TEST(ImageRows, PlacingASourceWritesTheTargetsPixelsOnly) {
  std::vector<float> source(3 * 2 * 4);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(i + 1);
  const ImageRows from = vorantel::ofx::packed_rows(source.data(), {-1, 1, 2, 3});
  const int step = 4 * 16 + 8;
  std::vector<std::byte> target(3 * step, std::byte{0x7f});
  ImageRows to;
  to.bounds = {0, 0, 4, 3};
  to.stride = -step;
  to.bottom = target.data() + 2 * step;  // the bottom row is the last in memory
  vorantel::ofx::place_rows(from, to);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const auto* pixel = reinterpret_cast<const float*>(to.row(y) + x * 16);
      const bool inside = x < 2 && y >= 1;
      for (int c = 0; c < 4; ++c) {
        const float expected = inside ? source[static_cast<std::size_t>(((y - 1) * 3 + x + 1) * 4 + c)] : 0.0f;
        EXPECT_EQ(pixel[c], expected) << x << "," << y << "," << c;
      }
    }
    for (int b = 64; b < step; ++b) EXPECT_EQ(to.row(y)[b], std::byte{0x7f}) << y;
  }
}

}  // namespace
