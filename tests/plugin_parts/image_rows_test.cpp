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

// A host may hand the source and the output in one buffer, at other bounds and other rows. Every case
// overlaps, so that a copy which writes before it has read spoils the source; the target's pixels must be
// those of the source as it was, its padding and every other byte of the buffer unchanged.
TEST(ImageRows, PlacingASourceThatSharesTheTargetsMemory) {
  struct Layout {
    std::ptrdiff_t bottom;  // byte offset of the bottom row in the buffer
    std::ptrdiff_t stride;
    OfxRectI bounds;
  };
  const struct {
    const char* name;
    Layout from, to;
  } cases[] = {
      {"the output a row further on", {0, 64, {0, 0, 4, 3}}, {64, 64, {0, 0, 4, 3}}},
      {"the output a row back", {64, 64, {0, 0, 4, 3}}, {0, 64, {0, 0, 4, 3}}},
      {"the output a pixel further on in each row", {0, 64, {1, 0, 5, 3}}, {16, 64, {0, 0, 4, 3}}},
      {"offset bounds, padded rows", {0, 80, {-1, 1, 3, 4}}, {96, 80, {0, 0, 4, 3}}},
      {"top-down output over bottom-up source", {0, 64, {0, 0, 4, 3}}, {160, -64, {1, 1, 5, 4}}},
      {"bottom-up output over top-down source", {192, -72, {0, -1, 4, 2}}, {40, 72, {0, 0, 4, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> buffer(128);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<float>(i + 1);
    const auto index = [](const Layout& l, int x, int y, int channel) {
      const std::ptrdiff_t byte = l.bottom + (y - l.bounds.y1) * l.stride + (x - l.bounds.x1) * 16 + channel * 4;
      EXPECT_TRUE(byte >= 0 && byte < 128 * 4) << x << "," << y;  // the case lies inside the buffer
      return static_cast<std::size_t>(byte / 4);
    };
    std::vector<float> expected = buffer;
    for (int y = c.to.bounds.y1; y < c.to.bounds.y2; ++y) {
      for (int x = c.to.bounds.x1; x < c.to.bounds.x2; ++x) {
        const bool inside =
            x >= c.from.bounds.x1 && x < c.from.bounds.x2 && y >= c.from.bounds.y1 && y < c.from.bounds.y2;
        for (int ch = 0; ch < 4; ++ch) {
          expected[index(c.to, x, y, ch)] = inside ? buffer[index(c.from, x, y, ch)] : 0.0f;
        }
      }
    }
    const auto rows = [&](const Layout& l) {
      ImageRows r;
      r.bottom = reinterpret_cast<std::byte*>(buffer.data()) + l.bottom;
      r.stride = l.stride;
      r.bounds = l.bounds;
      return r;
    };
    vorantel::ofx::place_rows(rows(c.from), rows(c.to));
    EXPECT_EQ(buffer, expected);
  }
}

}  // namespace
