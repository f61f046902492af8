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
  if (starts_with(bytes, std::array<std::uint8_t, 8>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) return Format::png;
  if (starts_with(bytes, std::array<std::uint8_t, 3>{0xff, 0xd8, 0xff})) return Format::jpeg;
  for (const Prefix& tiff : {Prefix{'I', 'I', 42, 0}, Prefix{'M', 'M', 0, 42}, Prefix{'I', 'I', 43, 0},
                             Prefix{'M', 'M', 0, 43}}) {
    if (starts_with(bytes, tiff)) return Format::tiff;
  }
  return std::nullopt;
}

std::expected<Header, std::string> read(std::span<const std::uint8_t> bytes) {
  const std::optional<Format> format = format_of(bytes);
  if (!format) return std::unexpected(std::string("not a PNG, JPEG or TIFF image"));
  switch (*format) {
    case Format::png:
      return detail::read_png(bytes);
    case Format::jpeg:
      return detail::read_jpeg(bytes);
    case Format::tiff:
      break;
  }
  return detail::read_tiff(bytes);
}

bool has_unconverted_samples(const Header& header) {
  constexpr std::uint16_t signed_integer = 2;
  return header.format == Format::tiff && (header.sample_format == signed_integer || header.bits_per_sample == 64);
}

namespace detail {

std::string damaged(const char* format, const char* reason) {
  return std::string("damaged ") + format + " header (" + reason + ")";
}

}  // namespace detail

}  // namespace vorantel::image_header
