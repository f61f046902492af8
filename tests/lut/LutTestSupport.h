// Shared pieces of the LUT tests: host tables with the CPU reads the kernels are checked against
// (nearest texel, the normalised linear read with its u * n - 0.5 position, the square-layout read).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "KernelTestSupport.h"
#include "vorantel/gpu/Texture.h"

namespace vorantel::lut_test {

using Rgb = std::array<float, 3>;

// A float RGBA volume (w x h x d, x fastest), as textures hold it.
struct Volume {
  int w = 1, h = 1, d = 1;
  std::vector<float> texels;

  Volume() = default;
  Volume(int w_, int h_, int d_) : w(w_), h(h_), d(d_), texels(static_cast<std::size_t>(w_) * h_ * d_ * 4, 0.0f) {}

  float* at(int x, int y, int z) { return &texels[(static_cast<std::size_t>(z) * h * w + y * w + x) * 4]; }
  const float* at(int x, int y, int z) const {
    return &texels[(static_cast<std::size_t>(z) * h * w + y * w + x) * 4];
  }
  const float* clamped(int x, int y, int z) const {
    return at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), std::clamp(z, 0, d - 1));
  }
};

inline Volume download(const std::shared_ptr<TextureHolder>& texture) {
  Volume v(static_cast<int>(texture->get_width()), static_cast<int>(texture->get_height()),
           static_cast<int>(texture->get_depth()));
  EXPECT_FALSE(texture->get_bytes(v.texels.data(), v.texels.size() * sizeof(float)));
  return v;
}

// Linear read at normalised coordinates, clamped to the edge: position u * n - 0.5 on each axis.
inline std::array<float, 4> linear(const Volume& v, float u, float s = 0.0f, float t = 0.0f) {
  auto axis = [](float c, int n, int& i0, float& f) {
    const float p = c * static_cast<float>(n) - 0.5f;
    const float fl = std::floor(p);
    i0 = static_cast<int>(fl);
    f = p - fl;
  };
  int x0, y0, z0;
  float fx, fy, fz;
  axis(u, v.w, x0, fx);
  axis(s, v.h, y0, fy);
  axis(t, v.d, z0, fz);
  if (v.h == 1) fy = 0.0f;
  if (v.d == 1) fz = 0.0f;
  std::array<float, 4> out{};
  for (int c = 0; c < 4; ++c) {
    float acc = 0.0f;
    for (int k = 0; k < 8; ++k) {
      const int dx = k & 1, dy = (k >> 1) & 1, dz = (k >> 2) & 1;
      const float weight = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy) * (dz ? fz : 1 - fz);
      if (weight == 0.0f) continue;
      acc += weight * v.clamped(x0 + dx, y0 + dy, z0 + dz)[c];
    }
    out[c] = acc;
  }
  return out;
}

// The square-layout read of the conversion kernels, written out on the host.
inline Rgb square_sample(const Volume& image, Rgb rgb) {
  const int size = image.w;
  const int level = static_cast<int>(std::lround(std::cbrt(static_cast<double>(size))));
  const int n = level * level;
  const float blue = rgb[2] * (static_cast<float>(n) - 1.8f);
  const float k[2] = {std::floor(blue), std::ceil(blue)};
  std::array<float, 4> c[2];
  for (int i = 0; i < 2; ++i) {
    const float row = std::floor(k[i] / level), column = k[i] - row * level;
    const float span = 1.0f / level - 1.0f / size;
    c[i] = linear(image, column / level + 0.5f / size + span * rgb[0], row / level + 0.5f / size + span * rgb[1]);
  }
  const float f = blue - k[0];
  return {c[0][0] + (c[1][0] - c[0][0]) * f, c[0][1] + (c[1][1] - c[0][1]) * f, c[0][2] + (c[1][2] - c[0][2]) * f};
}

inline Volume random_volume(int w, int h, int d, unsigned seed) {
  Volume v(w, h, d);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  for (std::size_t i = 0; i < v.texels.size(); ++i) v.texels[i] = (i % 4 == 3) ? 1.0f : dist(rng);
  return v;
}

}  // namespace vorantel::lut_test
