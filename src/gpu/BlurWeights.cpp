#include "vorantel/gpu/BlurWeights.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vorantel {

void gaussian_weights(std::vector<float>& w, std::size_t count, float sigma) {
  w.resize(count);
  const float half = std::floor(static_cast<float>(count) * 0.5f);
  float sum = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const float x = (static_cast<float>(i) - half) / sigma;
    w[i] = std::exp(-0.5f * x * x);
    sum += w[i];
  }
  for (auto& v : w) v /= sum;
}

void resample_weights(float x, std::vector<float>& w) {
  w.clear();
  // A non-finite spread is no spread: it would size the row from an undefined conversion.
  if (x == 0.0f || !std::isfinite(x)) {
    w.push_back(1.0f);
    return;
  }
  const int a = static_cast<int>(std::ceil(1.5f * x));
  const int c = a > 4 ? a : 4;
  const int b = static_cast<int>(std::ceil(static_cast<float>(c) * 0.5f));
  const int last = (b % 2 != 0) ? b + 4 : b + 5;
  float sum = 0.0f;
  for (int i = -last; i <= last; ++i) {
    const float g = static_cast<float>(i) / x;
    float v = 0.0f;
    if (g <= -1.5f) {
      v = 0.0f;
    } else if (g < -0.5f) {
      v = 0.5f * (g + 1.5f) * (g + 1.5f);
    } else if (g <= 0.5f) {
      v = 1.3333334f - g * g;
    } else if (g < 1.5f) {
      v = 0.5f * (g - 1.5f) * (g - 1.5f);
    }
    w.push_back(v);
    sum += v;
  }
  for (auto& v : w) v /= sum;
}

float gaussian_blur_row(const GaussianBlurOptions& options, int channel, std::vector<float>& w) {
  w.clear();
  if (channel < 0 || channel > 3) throw std::out_of_range("channel index out of range");
  float r = options.radius[static_cast<std::size_t>(channel)];
  // An infinite radius would never leave the halving loop, a NaN one size the row from nothing.
  if (r == 0.0f || !std::isfinite(r)) return 1.0f;
  float d = 1.0f;
  while (r > 17.0f) {
    d *= 2.0f;
    r /= 2.0f;
  }
  const float sigma = r / 2.0f;
  const int span = static_cast<int>(std::ceil(sigma + 1.0f)) * 4 - 1;
  int n = span;
  // A non-finite tail (accuracy 0 or less, or above 1) leaves the span rule in charge.
  const float tail_extent = std::sqrt(-2.0f * std::log(options.accuracy)) * sigma;
  if (std::isfinite(tail_extent)) {
    const int tail = static_cast<int>(std::ceil(tail_extent)) + 1;
    n = std::max(tail, span);
  }
  if (n % 2 == 0) ++n;
  const int count = n > 3 ? n : 3;
  gaussian_weights(w, static_cast<std::size_t>(count), sigma);
  return 1.0f / d;
}

FastBlurSamples fast_blur_samples(float radius, int max_samples) {
  FastBlurSamples out;
  // A non-finite radius blurs as radius 0 does: an infinite one would never leave the halving loop.
  if (!std::isfinite(radius)) radius = 0.0f;
  float s = radius / 1.4142135f;
  out.scale = 1.0f;
  while (s > static_cast<float>(max_samples)) {
    out.scale *= 2.0f;
    s /= 2.0f;
  }
  std::vector<float> row;
  std::size_t c = 0;
  // A negative or NaN radius would give a negative tap count; it blurs as radius 0 does.
  if (!(s > 0.0f)) {
    row = {0.0f, 1.0f, 0.0f};
    c = 1;
  } else {
    const int count = static_cast<int>(std::ceil(s)) * 4 - 1;
    gaussian_weights(row, static_cast<std::size_t>(count), 2.0f * s / 3.0f);
    c = static_cast<std::size_t>(count / 2);
  }
  // Half row from the centre outwards; the centre tap is shared by both sides.
  std::vector<float> v;
  v.reserve(c + 2);
  v.push_back(row[c] / 2.0f);
  for (std::size_t k = c; k-- > 0;) v.push_back(row[k]);
  out.samples = static_cast<int>((c + 1) / 2);
  for (int i = 0; i < out.samples; ++i) {
    const auto i2 = static_cast<std::size_t>(2 * i);
    const float weight = v[i2] + v[i2 + 1];
    out.weights.push_back(weight);
    out.offsets.push_back(v[i2 + 1] / weight + static_cast<float>(2 * i));
  }
  return out;
}

}  // namespace vorantel
