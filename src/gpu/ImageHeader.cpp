#include "vorantel/gpu/ImageDecode.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vorantel::image_decode {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::unexpected<Error> damaged(const char* what) {
  return std::unexpected(
      Error(make_error_code(ErrorCode::operation_failed), format_error_message("Image could not be decoded: %s", what)));
}

// Unsigned integers of either byte order at offsets that may lie beyond the end.
class Reader {
 public:
  Reader(const Bytes& bytes, bool big_endian) : bytes_(bytes), big_endian_(big_endian) {}

  std::optional<std::uint64_t> read(std::uint64_t at, unsigned size) const {
    if (at > bytes_.size() || bytes_.size() - at < size) return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      value = (value << 8) | bytes_[static_cast<std::size_t>(at + (big_endian_ ? i : size - 1 - i))];
    }
    return value;
  }

 private:
  const Bytes& bytes_;
  bool big_endian_;
};

bool starts_with(const Bytes& bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The IHDR chunk must come first: length, type, width, height.
expected<Header> png_header(const Bytes& bytes) {
  const Reader reader(bytes, true);
  const auto type = reader.read(12, 4);
  const auto width = reader.read(16, 4);
  const auto height = reader.read(20, 4);
  if (!type || !width || !height) return damaged("truncated PNG header");
  if (*type != 0x49484452) return damaged("PNG without its IHDR chunk first");
  return Header{*width, *height, 0, 0};
}

// Start-of-frame markers of every coding process; the decoder refuses those it does not implement.
bool is_frame_marker(std::uint8_t marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Segments from the start of image to the frame header, walked as the decoder reads them: a marker
// after optional fill bytes, then (but for the parameterless markers) a big-endian length that
// counts itself. Anything else before the frame header is refused rather than guessed at.
expected<Header> jpeg_header(const Bytes& bytes) {
  const Reader reader(bytes, true);
  std::uint64_t at = 2;
  for (;;) {
    const auto prefix = reader.read(at, 1);
    const auto marker = reader.read(at + 1, 1);
    if (!prefix || !marker) return damaged("truncated JPEG header");
    if (*prefix != 0xff) return damaged("damaged JPEG header (no marker where one must be)");
    if (*marker == 0xff) {
      ++at;
      continue;
    }
    at += 2;
    if (*marker == 0x01 || (*marker >= 0xd0 && *marker <= 0xd7)) continue;
    if (*marker == 0xd8 || *marker == 0xd9 || *marker == 0xda) return damaged("JPEG without a frame header");
    const auto length = reader.read(at, 2);
    if (!length) return damaged("truncated JPEG header");
    if (*length < 2) return damaged("damaged JPEG header (segment length below 2)");
    if (is_frame_marker(static_cast<std::uint8_t>(*marker))) {
      // Length, sample precision, then the number of lines and of samples per line.
      const auto height = reader.read(at + 3, 2);
      const auto width = reader.read(at + 5, 2);
      if (!height || !width) return damaged("truncated JPEG frame header");
      return Header{*width, *height, 0, 0};
    }
    at += *length;
  }
}

// The first image directory, the only one the decoder reads. Its sizes must be single SHORT,
// LONG or LONG8 values; one given twice counts with its larger value.
expected<Header> tiff_header(const Bytes& bytes) {
  const Reader reader(bytes, bytes[0] == 'M');
  const bool big = reader.read(2, 2) == 43u;  // BigTIFF: 64-bit offsets and counts
  const unsigned offset_size = big ? 8 : 4;
  const unsigned entry_size = big ? 20 : 12;
  const auto directory = reader.read(big ? 8 : 4, offset_size);
  if (!directory) return damaged("truncated TIFF header");
  const auto entries = reader.read(*directory, big ? 8 : 2);
  if (!entries) return damaged("damaged TIFF header (image directory beyond the end)");

  Header header;
  bool has_width = false;
  bool has_height = false;
  const std::uint64_t first = *directory + (big ? 8 : 2);
  for (std::uint64_t i = 0; i < *entries; ++i) {
    const std::uint64_t at = first + i * entry_size;
    const auto tag = reader.read(at, 2);
    const auto type = reader.read(at + 2, 2);
    const auto count = reader.read(at + 4, offset_size);
    if (!tag || !type || !count) return damaged("damaged TIFF header (image directory cut short)");
    std::size_t* field = *tag == 256   ? &header.width
                         : *tag == 257 ? &header.height
                         : *tag == 322 ? &header.tile_width
                         : *tag == 323 ? &header.tile_height
                                       : nullptr;
    if (field == nullptr) continue;
    const unsigned size = *type == 3 ? 2 : *type == 4 ? 4 : *type == 16 ? 8 : 0;
    const auto value = size == 0 || *count != 1 ? std::nullopt : reader.read(at + 4 + offset_size, size);
    if (!value) return damaged("damaged TIFF header (unreadable image size)");
    *field = std::max<std::size_t>(*field, static_cast<std::size_t>(*value));
    has_width = has_width || *tag == 256;
    has_height = has_height || *tag == 257;
  }
  if (!has_width || !has_height) return damaged("TIFF image directory without the image size");
  return header;
}

}  // namespace

expected<Header> read_header(const std::vector<std::uint8_t>& bytes) {
  if (starts_with(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) return png_header(bytes);
  if (starts_with(bytes, {0xff, 0xd8, 0xff})) return jpeg_header(bytes);
  if (starts_with(bytes, {'I', 'I', 42, 0}) || starts_with(bytes, {'M', 'M', 0, 42}) ||
      starts_with(bytes, {'I', 'I', 43, 0}) || starts_with(bytes, {'M', 'M', 0, 43})) {
    return tiff_header(bytes);
  }
  return damaged("not a PNG, JPEG or TIFF image");
}

}  // namespace vorantel::image_decode
