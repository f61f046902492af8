#pragma once

// Image files that are headers only: they declare a size and hold no pixel data, so a decoder that
// got as far as one would fail on it.

#include <cstdint>
#include <utility>
#include <vector>

namespace gpu_test {

// A PNG signature and IHDR chunk declaring width x height, with nothing after them.
inline std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  for (const std::uint8_t b : {8, 6, 0, 0, 0, 0, 0, 0, 0}) bytes.push_back(b);
  return bytes;
}

// A JPEG of its start, a JFIF segment and a baseline frame header declaring width x height, with no
// tables and no scan.
inline std::vector<std::uint8_t> jpeg_frame_only(std::uint16_t width, std::uint16_t height) {
  const auto high = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  const auto low = [](std::uint16_t v) { return static_cast<std::uint8_t>(v); };
  return {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
          0xff, 0xc0, 0, 11, 8, high(height), low(height), high(width), low(width), 1, 1, 0x11, 0};
}

// A little-endian TIFF of one image directory with the given (tag, LONG value) entries.
inline std::vector<std::uint8_t> tiff_directory(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries) {
  std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0, static_cast<std::uint8_t>(entries.size()), 0};
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  for (const auto& [tag, value] : entries) {
    put(tag, 2);
    put(4, 2);  // LONG
    put(1, 4);  // one value
    put(value, 4);
  }
  put(0, 4);  // no next directory
  return bytes;
}

}  // namespace gpu_test
