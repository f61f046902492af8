#pragma once

// The decoding half of TextureInput, on its own so that each step can be checked alone:
// bytes -> decoded image (depth and channels kept) -> RGBA float image. Errors as TextureInput.h.

#include "vorantel/Error.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorantel::image_decode {

inline constexpr std::size_t max_side = 16384;
inline constexpr std::size_t max_pixels = std::size_t{1} << 26;

// 300 "Image size is not supported" when a side or the pixel count is over the limits.
Error check_size(std::size_t width, std::size_t height);

// Decodes with OpenCV in unchanged mode. A PNG whose header states an oversized image is refused
// before decoding; decoder failures (empty, junk, truncated bytes) give 400 with the decoder's text.
Error decode(const std::vector<std::uint8_t>& bytes, cv::Mat& image);

// Factor applied to samples of an OpenCV depth on the way to float (0 for 16-bit signed).
double sample_scale(int depth) noexcept;

// In place: colour order to RGBA, then four-channel 32-bit float scaled by the sample depth.
Error to_rgba_float(cv::Mat& image);

}  // namespace vorantel::image_decode
