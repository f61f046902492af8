#pragma once

// The size an encoded PNG, JPEG or TIFF image declares, read from bytes in memory by the libraries
// the image decoder itself is built on (libpng, libjpeg-turbo, libtiff), so that what is read here is
// what the decoder will allocate. Nothing is decoded, nothing is printed, and no library state is
// shared between calls: any thread may call at any time.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>

namespace vorantel::image_header {

enum class Format { png, jpeg, tiff };

// The format the first bytes announce (PNG signature, JPEG start of image, classic or big TIFF
// header); none for anything else.
std::optional<Format> format_of(std::span<const std::uint8_t> bytes);

struct Header {
  Format format = Format::png;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // A TIFF stored in tiles: the tile size, which sets the decoder's working buffer. 0 otherwise (the
  // decoder's strip buffer never exceeds the image).
  std::uint64_t tile_width = 0;
  std::uint64_t tile_height = 0;
  // A JPEG: the scans the decoder will start, each a walk over the blocks of the image, counted
  // from the bytes as its marker reader finds them (never fewer than it starts). 0 otherwise.
  std::uint64_t scans = 0;
  // A TIFF: its samples as the directory declares them (the library's defaults where a field is
  // absent) and its Orientation, 1 to 8. Other formats: 0, 0, 0 and 1 (rows stored top-down).
  std::uint16_t bits_per_sample = 0;
  std::uint16_t sample_format = 0;  // 1 unsigned integer, 2 signed integer, 3 floating point
  std::uint16_t samples_per_pixel = 0;
  std::uint16_t orientation = 1;
  // What the header shows to be a coding or layout that is not read (a JPEG's arithmetic coding, a
  // TIFF's compression or photometric interpretation, ...), named for a person, e.g. "JBIG
  // compression (34661)"; empty when the image is read. Such an image is refused before decoding.
  std::string unsupported;
};

// The largest image a caller takes (the host's frame, a LUT item's side). A TIFF's directory can hold
// strip tables that cost its reading far more than its pixels would: an image beyond these sides is
// refused from the sides it declares, before its tables are read.
struct Limits {
  std::uint64_t side = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t pixels = std::numeric_limits<std::uint64_t>::max();
};

// The header of a PNG (up to its first image data chunk), a JPEG (up to its first scan) or a TIFF
// (its first image directory, the one the decoder reads); width and height are at least 1 (each
// library refuses an empty image). The error names why the bytes are refused: "not a PNG, JPEG or
// TIFF image", "truncated <format> header" or "damaged <format> header (<the library's reason>)"; a
// PNG is also refused when it holds too many chunks, when its first chunk is not IHDR, when a chunk
// runs past the end of the file, when its compressed text and profile chunks, anywhere in the file,
// would make a decoder that reads them inflate too much (PngInflation.h), and when its image data is
// larger than an encoder writes for its pixels (PngImageData.h). An image larger than `limits` is
// returned with its format and declared size only, `unsupported` naming the size ("1x8388608
// pixels, more than 16384 a side and 67108864 in all"), a TIFF's before libtiff reads its directory.
std::expected<Header, std::string> read(std::span<const std::uint8_t> bytes, const Limits& limits = {});

// Whether a `width` x `height` image is within `limits`.
bool within(const Limits& limits, std::uint64_t width, std::uint64_t height);

// A TIFF of signed integer samples (of any width) or 64-bit ones: depths that neither the plug-in
// nor the host converts, known from the header, so that the image is refused before the decoder
// allocates and fills it. (Header::unsupported names them too; callers give this refusal first.)
bool has_unconverted_samples(const Header& header);

}  // namespace vorantel::image_header
