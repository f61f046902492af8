/*
 * Identifies a buffer's format by its leading magic bytes and passes it to that format's reader.
 * PNG and JPEG headers are checked against Limits after reading. TIFF's reader applies the limits
 * itself, so its result is returned unchanged. An image beyond the limits is still a Header, with
 * unsupported naming its size, not an error.
 */
#include "vorantel/image_header/ImageHeader.h"

#include <algorithm>
#include <array>

#include "FormatReaders.h"

namespace vorantel::image_header {

namespace {

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix) {
  return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::optional<Format> format_of(std::span<const std::uint8_t> bytes) {
  using Prefix = std::array<std::uint8_t, 4>;
  // The PNG signature needs all 8 bytes and JPEG needs its first 3. TIFF accepts 42 (classic) or
  // 43 (BigTIFF) in either byte order.
  if (starts_with(bytes, std::array<std::uint8_t, 8>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) return Format::png;
  if (starts_with(bytes, std::array<std::uint8_t, 3>{0xff, 0xd8, 0xff})) return Format::jpeg;
  for (const Prefix& tiff : {Prefix{'I', 'I', 42, 0}, Prefix{'M', 'M', 0, 42}, Prefix{'I', 'I', 43, 0},
                             Prefix{'M', 'M', 0, 43}}) {
    if (starts_with(bytes, tiff)) return Format::tiff;
  }
  return std::nullopt;
}

// Dividing avoids overflowing width * height. With pixels = 100 and height = 7, widths up to 100 /
// 7 = 14 pass, and 15 fails. A height of 0 always passes the pixel test.
bool within(const Limits& limits, std::uint64_t width, std::uint64_t height) {
  if (width > limits.side || height > limits.side) return false;
  return height == 0 || width <= limits.pixels / height;
}

std::expected<Header, std::string> read(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const std::optional<Format> format = format_of(bytes);
  if (!format) return std::unexpected(std::string("not a PNG, JPEG or TIFF image"));
  detail::Result header;
  switch (*format) {
    case Format::png:
      header = detail::read_png(bytes);
      break;
    case Format::jpeg:
      header = detail::read_jpeg(bytes);
      break;
    case Format::tiff:
      return detail::read_tiff(bytes, limits);
  }
  // A failed read keeps its error; only a read header is checked against the limits.
  if (header && !within(limits, header->width, header->height)) {
    return detail::beyond_limits(*format, header->width, header->height, limits);
  }
  return header;
}

bool has_unconverted_samples(const Header& header) {
  // A sample_format of 2 is TIFF's signed integer. It and 64-bit samples are flagged for TIFF
  // only, so other formats always give false.
  constexpr std::uint16_t signed_integer = 2;
  return header.format == Format::tiff && (header.sample_format == signed_integer || header.bits_per_sample == 64);
}

namespace detail {

Header beyond_limits(Format format, std::uint64_t width, std::uint64_t height, const Limits& limits) {
  return {.format = format,
          .width = width,
          .height = height,
          .unsupported = std::to_string(width) + "x" + std::to_string(height) + " pixels, more than " +
                         std::to_string(limits.side) + " a side and " + std::to_string(limits.pixels) + " in all"};
}

std::string damaged(const char* format, const char* reason) {
  return std::string("damaged ") + format + " header (" + reason + ")";
}

}  // namespace detail

}  // namespace vorantel::image_header
