#include "ImageHeader.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vorantel::ofxhost::detail {

namespace {

constexpr std::array<std::uint8_t, 8> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

HostError damaged(const char* what) { return HostError{what, kOfxStatErrFormat}; }

// Reads unsigned integers of either byte order at offsets that may lie beyond the end.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  std::optional<std::uint64_t> read(std::uint64_t offset, unsigned size) const {
    if (offset > bytes_.size() || bytes_.size() - offset < size) return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      const std::uint64_t byte = bytes_[offset + (bigEndian_ ? i : size - 1 - i)];
      value = (value << 8) | byte;
    }
    return value;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
};

Result<ImageHeader> pngHeader(std::span<const std::uint8_t> file) {
  // The signature, then the IHDR chunk: length, type, width, height (big-endian).
  const Reader reader(file, true);
  const auto type = reader.read(12, 4);
  const auto width = reader.read(16, 4);
  const auto height = reader.read(20, 4);
  if (!type || !width || !height) return std::unexpected(damaged("truncated PNG header"));
  if (*type != 0x49484452) return std::unexpected(damaged("damaged PNG header (no IHDR chunk first)"));
  return ImageHeader{ImageFormat::png, *width, *height, 0, 0};
}

Result<ImageHeader> tiffHeader(std::span<const std::uint8_t> file) {
  const Reader reader(file, file[0] == 'M');
  const auto version = reader.read(2, 2);
  const bool big = version == 43u;  // BigTIFF: 64-bit offsets and counts
  const unsigned offsetSize = big ? 8 : 4;
  const unsigned entrySize = big ? 20 : 12;
  const auto directory = reader.read(big ? 8 : 4, offsetSize);
  if (!directory) return std::unexpected(damaged("truncated TIFF header"));
  const auto entries = reader.read(*directory, big ? 8 : 2);
  if (!entries) return std::unexpected(damaged("damaged TIFF header (image directory beyond the end of the file)"));

  ImageHeader header{ImageFormat::tiff};
  const std::uint64_t first = *directory + (big ? 8 : 2);
  for (std::uint64_t i = 0; i < *entries; ++i) {
    const std::uint64_t at = first + i * entrySize;
    const auto tag = reader.read(at, 2);
    const auto type = reader.read(at + 2, 2);
    if (!tag || !type) return std::unexpected(damaged("damaged TIFF header (image directory cut short)"));
    // The sizes are single SHORT (3), LONG (4) or LONG8 (16) values, held in the entry itself.
    const unsigned size = *type == 3 ? 2 : *type == 4 ? 4 : *type == 16 ? 8 : 0;
    std::uint64_t* field = *tag == 256 ? &header.width
                          : *tag == 257 ? &header.height
                          : *tag == 322 ? &header.tileWidth
                          : *tag == 323 ? &header.tileHeight
                                        : nullptr;
    if (field == nullptr) continue;
    const auto value = size == 0 ? std::nullopt : reader.read(at + 4 + offsetSize, size);
    if (!value) return std::unexpected(damaged("damaged TIFF header (unreadable image size)"));
    *field = *value;
  }
  return header;
}

}  // namespace

const char* formatName(ImageFormat format) { return format == ImageFormat::png ? "PNG" : "TIFF"; }

Result<ImageHeader> readImageHeader(std::span<const std::uint8_t> file) {
  if (file.size() >= pngSignature.size() && std::equal(pngSignature.begin(), pngSignature.end(), file.begin())) {
    return pngHeader(file);
  }
  const bool tiff = file.size() >= 4 && ((file[0] == 'I' && file[1] == 'I' && file[2] == 42 && file[3] == 0) ||
                                         (file[0] == 'M' && file[1] == 'M' && file[2] == 0 && file[3] == 42) ||
                                         (file[0] == 'I' && file[1] == 'I' && file[2] == 43 && file[3] == 0) ||
                                         (file[0] == 'M' && file[1] == 'M' && file[2] == 0 && file[3] == 43));
  if (tiff) return tiffHeader(file);
  return std::unexpected(
      HostError{"not a PNG or TIFF file (the host reads PNG 8/16-bit and float TIFF)", kOfxStatErrFormat});
}

}  // namespace vorantel::ofxhost::detail
