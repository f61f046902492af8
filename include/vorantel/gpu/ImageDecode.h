#pragma once

// The decoding half of TextureInput, on its own so that each step can be checked alone:
// bytes -> declared size -> decoded image (depth and channels kept) -> RGBA float image. Errors as
// TextureInput.h.
//
// A small file can declare a huge image, and the decoder allocates what the header declares: only
// formats whose header is read here are decoded (PNG, JPEG, TIFF), and their size is checked first.

#include "vorantel/Error.h"
#include "vorantel/Expected"
#include "vorantel/image_header/ImageHeader.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorantel::image_decode {

inline constexpr std::size_t max_side = 16384;
inline constexpr std::size_t max_pixels = std::size_t{1} << 26;
// A JPEG decoder walks every block of the image once per scan, however few bytes the scan takes (a
// refinement of all 63 coefficients: about 15 ms at 4096x4096 grey, 3 ms at 1728x1728 colour).
// libjpeg's progressions write at most 18 scans (four components); libtiff refuses more than 100.
inline constexpr std::uint64_t max_scans = 100;

// 300 "Image size is not supported" when a side or the pixel count is over the limits.
Error check_size(std::size_t width, std::size_t height);

// What an image's header declares, as the decoder's own libraries read it (vorantel/image_header):
// the size, a TIFF's tiles, samples and orientation, a JPEG's scans.
using Header = image_header::Header;

// Reads the header without decoding, through the decoder's own libraries (vorantel/image_header):
// a PNG up to its image data, a JPEG up to its first scan, the first image directory of a TIFF
// (classic or BigTIFF). Anything else, and a header cut short or damaged, gives 400 "Image could not
// be decoded: ...". An image beyond `limits` is returned with its size alone, a TIFF's read before
// its strip tables (image_header::read); callers check the size first.
expected<Header> read_header(const std::vector<std::uint8_t>& bytes,
                             const image_header::Limits& limits = {.side = max_side, .pixels = max_pixels});

// Decodes through the decoders' own libraries (vorantel/image_header/Pixels.h), after read_header and
// check_size on the image and on its tiles: the pixels in stored order at the header's size, depth
// and channels kept. Refused before decoding: a JPEG of more than max_scans scans (300 "Image scan
// count is not supported"), a TIFF whose samples to_rgba_float refuses (300, as it does) and a coding
// or layout that is not read (300 "Image variant is not supported: <what the header names>"). Decoder
// failures (damaged, truncated, a coding or layout not read) give 400 with the reader's text.
Error decode(const std::vector<std::uint8_t>& bytes, cv::Mat& image);

// Factor applied to samples of an OpenCV depth on the way to float (0 for 16-bit signed).
double sample_scale(int depth) noexcept;

// In place: colour order to RGBA, then four-channel 32-bit float scaled by the sample depth. Takes
// 8- and 16-bit unsigned and 32-bit float samples in one, three or four channels; 300 otherwise.
Error to_rgba_float(cv::Mat& image);

}  // namespace vorantel::image_decode
