// CPU references of the grain looks, written from their definitions with the test's own copy of
// the constants: the bit hash behind the random vectors, the sine-hashed gradient noise, the
// lattice rotation and the tone-weighted overlay. All in float, in the kernels' order of operations;
// the sine hash still magnifies last-bit differences of sin between host and device, so the tests
// compare noise statistically.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "EffectHarness.h"
#include "vorantel/State.h"

namespace vorantel::grain_test {

// Tone amounts of distinct values (20, 60 and 90 of 0..100), so that each must land in its own place;
// derived, they give g(0.2), g(0.6) and g(0.9) with g(x) = 0.68 x + 0.12 x^2 + 0.2.
inline State distinct_tone_amounts() {
  State state;
  state.grain_options.shadows.value = 20.0f;
  state.grain_options.midtones.value = 60.0f;
  state.grain_options.highlights.value = 90.0f;
  return state;
}
inline constexpr float derived_shadows = 0.3408f, derived_midtones = 0.6512f, derived_highlights = 0.9092f;

using effect_test::mixf;
using kernels_test::Rgba;

inline std::uint32_t hash(std::uint32_t x) {
  x += (x << 10u);
  x ^= (x >> 6u);
  x += (x << 3u);
  x ^= (x >> 11u);
  x += (x << 15u);
  return x;
}
inline std::uint32_t bits(float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}
// The random value of a four-float vector: the hash of its bits, 23 of them as a mantissa in [1, 2).
inline float random4(const std::array<float, 4>& v) {
  std::uint32_t m = hash(bits(v[0]) ^ hash(bits(v[1])) ^ hash(bits(v[2])) ^ hash(bits(v[3])));
  m = (m & 0x007FFFFFu) | 0x3F800000u;
  float f = 0.0f;
  std::memcpy(&f, &m, 4);
  return f - 1.0f;
}
inline float fract(float v) { return v - std::floor(v); }

inline std::array<float, 4> rnm(float tx, float ty, float timer) {
  const float n = std::sin((tx + timer) * 12.9898f + (ty + timer) * 78.233f) * 43758.5453f;
  return {fract(n) * 2.0f - 1.0f, fract(n * 1.2154f) * 2.0f - 1.0f, fract(n * 1.3453f) * 2.0f - 1.0f,
          fract(n * 1.3647f) * 2.0f - 1.0f};
}
inline float fade(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }

// The random vector's first three components (all equal) for colour v moved by t.
inline float snoise_xyz(float t, const std::array<float, 4>& v) {
  const float r = random4(v);
  const float q = random4({mixf(r, t, t * v[0]), mixf(r, t, t * v[1]), mixf(r, t, t * v[2]), mixf(r, t, t * v[3])});
  return std::floor(fract(0.5f * q) * 7.0f) * q - 1.0f;
}
inline float snoise_sum(float t, const std::array<float, 4>& v) {
  const float p = snoise_xyz(t, v);
  return p + p + p + (1.5f - 3.0f * std::fabs(p));
}

inline float pnoise(float px, float py, float pz, float timer, float unit) {
  const float ix = unit * std::floor(px) + 0.5f * unit, iy = unit * std::floor(py) + 0.5f * unit,
              iz = unit * std::floor(pz) + 0.5f * unit;
  const float fx = fract(px), fy = fract(py), fz = fract(pz);
  float n[8];
  for (int k = 0; k < 8; ++k) {
    const float a = static_cast<float>(k & 1), b = static_cast<float>((k >> 1) & 1), c = static_cast<float>(k >> 2);
    const float perm = rnm(ix + a * unit, iy + b * unit, timer)[3];
    const auto r = rnm(perm, iz + c * unit, timer);
    n[k] = (r[0] * 4.0f - 1.0f) * (fx - a) + (r[1] * 4.0f - 1.0f) * (fy - b) + (r[2] * 4.0f - 1.0f) * (fz - c);
  }
  const float ux = fade(fx), uy = fade(fy), uz = fade(fz);
  const float y0 = mixf(mixf(n[0], n[1], ux), mixf(n[2], n[3], ux), uy);
  const float y1 = mixf(mixf(n[4], n[5], ux), mixf(n[6], n[7], ux), uy);
  return mixf(y0, y1, uz);
}

inline std::array<float, 2> coord_rot(float tx, float ty, float angle, float width, float height) {
  const float aspect = width / height;
  const float x = (tx * 2.0f - 1.0f) * aspect, y = ty * 2.0f - 1.0f;
  const float rx = x * std::cos(angle) - y * std::sin(angle), ry = y * std::cos(angle) + x * std::sin(angle);
  return {(rx / aspect) * 0.5f + 0.5f, ry * 0.5f + 0.5f};
}

inline float overlay(float base, float blend) {
  const float r = base <= 0.5f ? 2.0f * base * blend : 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
  return std::clamp(r, 0.0f, 1.0f);
}
inline float tone(float luma, float mu) {
  const float d = (luma - mu) / 0.2f;
  return std::exp(-0.5f * d * d);
}

// The grain laid over c per tone range, then (rgb, 0.5) composed over c.
inline Rgba grained(Rgba c, const float grain[3], float amount, float shadows, float midtones, float highlights) {
  float rgb[3] = {c.r, c.g, c.b};
  const float luma = 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b;
  const float ws = tone(luma, 0.0f), wm = tone(luma, 0.5f), wh = tone(luma, 1.0f);
  for (int i = 0; i < 3; ++i) rgb[i] = mixf(rgb[i], overlay(rgb[i] > 0.0f ? std::pow(rgb[i], 0.8f) : 0.0f, grain[i]),
                                            shadows * amount * ws * 2.0f);
  for (int i = 0; i < 3; ++i) rgb[i] = mixf(rgb[i], overlay(rgb[i], grain[i]), midtones * amount * wm);
  for (int i = 0; i < 3; ++i)
    rgb[i] = mixf(rgb[i], overlay(rgb[i] - 0.2f, grain[i]), highlights * amount * wh * 2.0f);
  const float a = 0.5f + c.a * 0.5f;
  const float d = a > 0.0f ? a : a + 1.0f;
  Rgba out;
  for (int i = 0; i < 3; ++i) out[i] = std::clamp((rgb[i] * 0.5f + c[i] * c.a * 0.5f) / d, 0.0f, 1.0f);
  out.a = std::clamp(a, 0.0f, 1.0f);
  return out;
}

// How far device noise is from its reference: the share of values further apart than tol and
// the mean distance.
struct NoiseDistance {
  double beyond = 0.0;
  double mean = 0.0;
};
inline NoiseDistance noise_distance(const kernels_test::Image& got, const kernels_test::Image& want, float tol) {
  NoiseDistance d;
  int n = 0;
  for (std::size_t i = 0; i < want.texels.size(); ++i)
    for (int c = 0; c < 4; ++c, ++n) {
      const float e = std::fabs(got.texels[i][c] - want.texels[i][c]);
      d.mean += e;
      d.beyond += e > tol;
    }
  d.mean /= n;
  d.beyond /= n;
  return d;
}

// Mean and standard deviation of one channel.
struct ChannelStatistics {
  double mean = 0.0;
  double spread = 0.0;
};
inline ChannelStatistics channel_statistics(const kernels_test::Image& image, int channel) {
  double sum = 0.0, squares = 0.0;
  for (const auto& t : image.texels) {
    sum += t[channel];
    squares += static_cast<double>(t[channel]) * t[channel];
  }
  const double n = static_cast<double>(image.texels.size());
  const double mean = sum / n;
  return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

}  // namespace vorantel::grain_test
