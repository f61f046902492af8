#pragma once

// Host-side weight rows and sample tables of the separable blurs. Pure arithmetic in 32-bit
// float, kept apart from the GPU classes so that the tables can be checked without a device.

#include <array>
#include <cstddef>
#include <vector>

namespace vorantel {

// Parameters of the Gaussian weight function, carried in the user data of a UnaryKernel.
struct GaussianBlurOptions {
  // Blur radius per channel (red, green, blue, alpha) in source pixels; 0 leaves a channel alone.
  std::array<float, 4> radius{0.0f, 0.0f, 0.0f, 0.0f};
  // Tail accuracy that decides the tap count together with the span rule.
  float accuracy = 0.001f;
};

// Fills w with `count` normalised taps of a Gaussian of standard deviation sigma centred on
// index floor(count / 2).
void gaussian_weights(std::vector<float>& w, std::size_t count, float sigma);

// The quadratic spline row of the optical-resolution blur for a spread of x pixels; a spread of 0
// or a non-finite one gives the single tap 1.
void resample_weights(float x, std::vector<float>& w);

// The Gaussian row of one channel: fills w (emptied first; left empty for radius 0) and returns
// the working scale of the channel along this axis (1, 1/2, 1/4, ...). Radii above 17 are
// halved until they fit, so the row stays short and the channel is filtered smaller instead.
// A non-finite radius counts as 0.
float gaussian_blur_row(const GaussianBlurOptions& options, int channel, std::vector<float>& w);

// The sample-pair table of the fast blur: each pair merges two neighbouring Gaussian taps into
// one bilinear read at `offsets[i]` on both sides of the centre, weighted by `weights[i]`.
struct FastBlurSamples {
  std::vector<float> weights;
  std::vector<float> offsets;
  int samples = 0;
  // Power-of-two divisor of the working image size.
  float scale = 1.0f;
};

inline constexpr int fast_blur_max_samples = 17;

// A negative, NaN or infinite radius gives the table of radius 0.
FastBlurSamples fast_blur_samples(float radius, int max_samples = fast_blur_max_samples);

}  // namespace vorantel
