// Plain CPU references of the film-look kernels (camera exposure and profile, normalize, print,
// saturation, colour head, expand, film profiles), written from the algorithms with their own
// copies of the constants; the small 3D LUTs the tests bind; the frames and destination sizes the
// kernel tables run on.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "EffectHarness.h"
#include "vorantel/gpu/Texture.h"

namespace vorantel::effect_test {

// The weights 0.299, 0.587 and 0.114 sum to 1, so adding one amount to all three channels adds
// that amount to the luma; setlum relies on this.
inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

using Rgb = std::array<float, 3>;

inline Rgb rgb_of(Rgba c) { return {c.r, c.g, c.b}; }
inline Rgba rgba_of(Rgb c, float a) { return {c[0], c[1], c[2], a}; }

/* ---- 3D LUTs ------------------------------------------------------------------------------------ */

// An n^3 LUT on the host, red along x; texel (i, j, k) of f(i / (n - 1), j / (n - 1), k / (n - 1)).
struct Lut {
  // n is the edge length. texels holds n^3 entries, with i (red) varying fastest, then j, then k.
  int n = 0;
  std::vector<Rgba> texels;

  // For size 3, the coordinates on each axis are 0, 0.5 and 1.
  Lut(int size, const std::function<Rgba(float, float, float)>& f) : n(size), texels(std::size_t(size * size * size)) {
    const float last = static_cast<float>(size - 1);
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) at(i, j, k) = f(i / last, j / last, k / last);
  }
  // The index is (k * n + j) * n + i. There is no bounds check here; clamped is the checked form.
  Rgba& at(int i, int j, int k) { return texels[std::size_t((k * n + j) * n + i)]; }
  const Rgba& at(int i, int j, int k) const { return texels[std::size_t((k * n + j) * n + i)]; }
  const Rgba& clamped(int i, int j, int k) const {
    return at(std::clamp(i, 0, n - 1), std::clamp(j, 0, n - 1), std::clamp(k, 0, n - 1));
  }

  // Normalised coordinates, linear filter, clamp to edge, no half-texel correction: a colour c
  // lands at texel position c * n - 0.5.
  Rgba read(float r, float g, float b) const {
    // Non-finite inputs return before floor and the int conversion, which for NaN or infinity
    // would be undefined.
    if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) {
      const float nan = std::numeric_limits<float>::quiet_NaN();
      return {nan, nan, nan, nan};  // what a device reads there is its own
    }
    // With n = 2, r = 0.5 gives u = 0.5, mixing texels 0 and 1 half each. r = 0 gives u = -0.5, i
    // = -1, and both taps clamp to texel 0. r = 1 gives u = 1.5, and both taps clamp to texel 1,
    // so values past the grid read the edge texel.
    const float u = r * n - 0.5f, v = g * n - 0.5f, w = b * n - 0.5f;
    const float fu = std::floor(u), fv = std::floor(v), fw = std::floor(w);
    const int i = int(fu), j = int(fv), k = int(fw);
    const float a = u - fu, bb = v - fv, c = w - fw;
    Rgba out;
    for (int dk = 0; dk < 2; ++dk)
      for (int dj = 0; dj < 2; ++dj)
        for (int di = 0; di < 2; ++di) {
          // Each of the eight corners is weighted by the product of a or 1 - a on each axis, and
          // the eight weights sum to 1.
          const float weight = (di ? a : 1 - a) * (dj ? bb : 1 - bb) * (dk ? c : 1 - c);
          out = out + clamped(i + di, j + dj, k + dk) * weight;
        }
    return out;
  }
  Rgba read(Rgba c) const { return read(c.r, c.g, c.b); }

  std::shared_ptr<TextureHolder> upload() const {
    // An rgba32float 3D cube of edge n is filled from texels, read as a flat array of floats.
    const TextureDesc desc{std::size_t(n), std::size_t(n), std::size_t(n), 4, TextureDesc::rgba32float,
                           TextureDesc::texture_3d, TextureDesc::read_write, "test lut"};
    return TextureHolder::Make(Queue::get(), desc, reinterpret_cast<const float*>(texels.data()));
  }

  static Lut identity(int n) {
    return Lut(n, [](float r, float g, float b) { return Rgba{r, g, b, 1.0f}; });
  }
  static Lut constant(int n, float v) {
    return Lut(n, [v](float, float, float) { return Rgba{v, v, v, 1.0f}; });
  }
};

inline Lut download_lut(const std::shared_ptr<TextureHolder>& texture) {
  // The host LUT is sized as width^3 from the texture's width alone. A failed read is reported but
  // the LUT is still returned.
  Lut lut(int(texture->get_width()), [](float, float, float) { return Rgba{}; });
  const Error e = texture->get_bytes(lut.texels.data(), lut.texels.size() * sizeof(Rgba));
  EXPECT_FALSE(e) << e.message();
  return lut;
}

/* ---- blending (the Normal, Luminosity and Color modes) ------------------------------------------ */

inline Rgb clipcolor(Rgb c) {
  // A channel below 0 makes every channel move toward the luma until that channel is 0: at v = n,
  // l + (n - l) * l / (l - n) = 0. Above 1, channels move until the largest is 1. For {-0.2, 0.5,
  // 0.5}, luma is 0.2907, red becomes 0, and green and blue become 0.2907 + 0.2093 * 0.2907 /
  // 0.4907 ≈ 0.4147.
  const float l = luma(c[0], c[1], c[2]);
  const float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  // A grey outside [0, 1] (no line to pull along) goes to the nearer end.
  if (n < 0.0f)
    for (float& v : c) v = l > n ? l + (v - l) * l / (l - n) : 0.0f;
  if (x > 1.0f)
    for (float& v : c) v = x > l ? l + (v - l) * (1.0f - l) / (x - l) : 1.0f;
  return c;
}

// Every channel shifts by the same d, so the result has luma l before clipping; for example, {0.2,
// 0.2, 0.2} set to 0.5 becomes {0.5, 0.5, 0.5}.
inline Rgb setlum(Rgb c, float l) {
  const float d = l - luma(c[0], c[1], c[2]);
  return clipcolor({c[0] + d, c[1] + d, c[2] + d});
}

// blend(base, overlay, mode, opacity) for modes 0 to 2: the mode's colour and alpha, then rgb
// mixed from the base by the clamped opacity.
inline Rgba blend_ref(Rgba base, Rgba over, int mode, float opacity) {
  const float oa = opacity;
  Rgba r;
  // Take mode 0 with opacity 0.5 and base alpha 1: a = 1 and rgb = 0.5 * over + 0.5 * base. The
  // final mix by 0.5 then gives base + 0.25 * (over - base).
  if (mode == 0) {
    const float a = oa + base.a * (1.0f - oa);
    // When the combined alpha is 0, the divisor becomes 1, so there is no division by zero.
    const float d = a > 0.0f ? a : a + 1.0f;
    for (int c = 0; c < 3; ++c) r[c] = std::clamp((over[c] * oa + base[c] * base.a * (1.0f - oa)) / d, 0.0f, 1.0f);
    r.a = std::clamp(a, 0.0f, 1.0f);
  } else {
    // Mode 1 keeps the base colour with the overlay's luma, and mode 2 the overlay colour with the
    // base's luma. Any mode other than 0 or 1 takes mode 2's branch.
    const Rgb s = mode == 1 ? setlum(rgb_of(base), luma(over.r, over.g, over.b))
                            : setlum(rgb_of(over), luma(base.r, base.g, base.b));
    for (int c = 0; c < 3; ++c) r[c] = base[c] * (1.0f - oa) + s[c] * oa;
    r.a = base.a;
  }
  // This mix uses the opacity clamped to 0..1, on top of any opacity the mode already applied, and
  // it never touches alpha.
  const float k = std::clamp(opacity, 0.0f, 1.0f);
  for (int c = 0; c < 3; ++c) r[c] = base[c] + (r[c] - base[c]) * k;
  return r;
}

/* ---- colour curves and Lab ----------------------------------------------------------------------- */

inline float rec709_decode(float x) { return x < 0.081f ? x / 4.5f : std::pow((x + 0.099f) / 1.099f, 1.0f / 0.45f); }
// The decode threshold 0.081 is 4.5 * 0.018, the encoded value of the encode threshold, so the two
// pieces meet.
inline float rec709_encode(float x) { return x < 0.018f ? 4.5f * x : 1.099f * std::pow(x, 0.45f) - 0.099f; }
inline float srgb_decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
inline float srgb_encode(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

// sRGB values are linearised and turned into XYZ scaled by 100. They are divided by the D65 white
// point (95.047, 100, 108.883) and then mapped to L*, a* and b*. Below 0.008856 the cube root
// gives way to a straight line.
inline Rgb rgb_to_lab(Rgb c) {
  const float r = c[0] > 0.04045f ? std::pow((c[0] + 0.055f) / 1.055f, 2.4f) : c[0] / 12.92f;
  const float g = c[1] > 0.04045f ? std::pow((c[1] + 0.055f) / 1.055f, 2.4f) : c[1] / 12.92f;
  const float b = c[2] > 0.04045f ? std::pow((c[2] + 0.055f) / 1.055f, 2.4f) : c[2] / 12.92f;
  const float x = (41.24f * r + 35.76f * g + 18.05f * b) / 95.047f;
  const float y = (21.26f * r + 71.52f * g + 7.22f * b) / 100.0f;
  const float z = (1.93f * r + 11.92f * g + 95.05f * b) / 108.883f;
  const auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
  return {116.0f * f(y) - 16.0f, 500.0f * (f(x) - f(y)), 200.0f * (f(y) - f(z))};
}

// The reverse path ends in an sRGB encode clamped to 0..1, so a Lab colour outside the gamut comes
// back clipped.
inline Rgb lab_to_rgb(Rgb lab) {
  const float fy = (lab[0] + 16.0f) / 116.0f, fx = lab[1] / 500.0f + fy, fz = fy - lab[2] / 200.0f;
  const auto f = [](float t) { return t * t * t > 0.008856f ? t * t * t : (t - 16.0f / 116.0f) / 7.787f; };
  const float x = f(fx) * 0.95047f, y = f(fy), z = f(fz) * 1.08883f;
  const float r = 3.2406f * x - 1.5372f * y - 0.4986f * z;
  const float g = -0.9689f * x + 1.8758f * y + 0.0415f * z;
  const float b = 0.0557f * x - 0.2040f * y + 1.0570f * z;
  const auto enc = [](float v) {
    return std::clamp(v > 0.0031308f ? 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f : 12.92f * v, 0.0f, 1.0f);
  };
  return {enc(r), enc(g), enc(b)};
}

/* ---- the kernels ---------------------------------------------------------------------------------- */

inline Rgba camera_exposure_ref(Rgba c, float exposure) {
  // Exposure is in stops: 1 doubles the channels and -1 halves them before the clamp, so 0.6 at
  // exposure 1 becomes 1. Alpha passes through unchanged.
  const float k = std::exp2(exposure);
  return {std::clamp(c.r * k, 0.0f, 1.0f), std::clamp(c.g * k, 0.0f, 1.0f), std::clamp(c.b * k, 0.0f, 1.0f), c.a};
}

inline Rgba normalize_ref(Rgba c, bool direction) {
  Rgba o = c;
  for (int i = 0; i < 3; ++i)
    o[i] = direction ? srgb_decode(rec709_encode(c[i])) : srgb_encode(rec709_decode(c[i]));
  return o;
}

// One tone curve, y = a * v^b + c.
struct PrintCurve {
  float a, b, c;
};
using PrintTable = std::array<PrintCurve, 7>;

// Rows for -3..+3 stops: contrast and normal models, with film emulation and full range.
inline const PrintTable contrast_table{{{0.6838f, 3.058f, 0.02276f}, {0.8579f, 2.281f, 0.02686f},
                                        {0.9322f, 1.593f, 0.02472f}, {0.9869f, 1.0f, 0.004725f},
                                        {1.027f, 0.6384f, -0.03297f}, {1.066f, 0.4477f, -0.07084f},
                                        {1.22f, 0.2479f, -0.2258f}}};
// Row 3, for 0 stops, is (1, 1, 0) and leaves v unchanged.
inline const PrintTable normal_table{{{0.9647f, 2.609f, 0.02078f}, {0.9676f, 2.007f, 0.01665f},
                                      {0.9751f, 1.532f, 0.01114f}, {1.0f, 1.0f, 0.0f},
                                      {0.9958f, 0.7448f, -0.002207f}, {1.024f, 0.485f, -0.03509f},
                                      {1.169f, 0.2702f, -0.174f}}};
// The full-range tables have no offset: c is 0 in every row.
inline const PrintTable contrast_full_table{{{0.6503f, 2.619f, 0.0f}, {0.8853f, 2.148f, 0.0f},
                                             {0.9461f, 1.489f, 0.0f}, {1.0f, 1.0f, 0.0f},
                                             {0.999f, 0.6845f, 0.0f}, {1.004f, 0.5129f, 0.0f},
                                             {1.012f, 0.3574f, 0.0f}}};
inline const PrintTable normal_full_table{{{0.9832f, 2.505f, 0.0f}, {0.9814f, 1.934f, 0.0f},
                                           {0.9838f, 1.489f, 0.0f}, {1.0f, 1.0f, 0.0f},
                                           {0.9939f, 0.7486f, 0.0f}, {0.9923f, 0.5206f, 0.0f},
                                           {1.008f, 0.365f, 0.0f}}};

// The default model, 200, is not 100, so the normal tables are used. A print_density of 4 makes
// the contrast weight exponent 1/4.
struct PrintArgs {
  float exposure = 0.0f;
  bool emulation = false;
  float contrast = 0.0f;  // kernel value
  float print_density = 4.0f;
  float color_density = 0.0f;
  int model = 200;
};

// Exposure through the table rows around it (both indices kept in 0..6), contrast, colour density.
inline Rgba print_texel_ref(Rgba in, const PrintArgs& p) {
  // Model 100 selects the contrast tables; every other value selects the normal ones.
  const PrintTable& table = p.emulation ? (p.model == 100 ? contrast_table : normal_table)
                                        : (p.model == 100 ? contrast_full_table : normal_full_table);
  // Exposure 1.25 gives index 4, next 5 and ffra = 1 - 0.25 = 0.75, so y = 0.75 * row 4 + 0.25 *
  // row 5. Exposure -1.25 gives index 2 and next 1 with the same weights. Exposure 0 uses row 3
  // alone, and beyond ±3 both indices clamp to the end row.
  const int index = int(std::trunc(p.exposure)) + 3;
  const int next = std::clamp(p.exposure >= 0.0f ? index + 1 : index - 1, 0, 6);
  const int left = std::clamp(index, 0, 6);
  const float e = std::fabs(p.exposure);
  const float ffra = 1.0f - std::fabs(e - std::trunc(e));
  Rgb rgb;
  for (int c = 0; c < 3; ++c) {
    const float v = in[c];
    // Negative values are raised as 0, because a fractional power of a negative number is NaN.
    const auto curve = [v](PrintCurve w) { return w.a * std::pow(std::max(v, 0.0f), w.b) + w.c; };
    const float y_left = curve(table[std::size_t(left)]), y_right = curve(table[std::size_t(next)]);
    float y = y_right + (y_left - y_right) * ffra;
    // Emulation scales the curve by 1 - 0.11403 and lifts it by 0.0516 before the clamp.
    if (p.emulation) y = y * (1.0f - 0.11403f) + 0.0516f;
    rgb[std::size_t(c)] = std::clamp(y, 0.0f, 1.0f);
  }
  // A positive kernel contrast counts double; a negative one is used as is.
  const float contrast = p.contrast > 0.0f ? 2.0f * p.contrast : p.contrast;
  const float k = 1.0f / p.print_density;
  for (float& v : rgb) {
    float out;
    // Take v = 0.8, kernel contrast 0.25 (so 0.5) and density 4. The stretch gives 0.95, which is
    // not below 0.5, so the weight is (1 - 0.8)^0.25 ≈ 0.669. The result is 0.8 + 0.15 * 0.669 ≈
    // 0.900.
    if (contrast >= 0.0f) {
      out = (v - 0.5f) * (contrast + 1.0f) + 0.5f;
      out = v + (out - v) * std::pow(out < 0.5f ? v : 1.0f - v, k);
    } else {
      // With contrast -0.5, r = (v^k + 0.5) / 2, mixed with v by 0.5.
      const float r = (std::pow(v, k) - contrast) / ((1.0f - contrast) - contrast);
      out = v + (r - v) * std::fabs(contrast);
    }
    v = std::clamp(out, 0.0f, 1.0f);
  }
  const float l = luma(rgb[0], rgb[1], rgb[2]);
  const float mx = std::max({rgb[0], rgb[1], rgb[2]});
  // A positive colour density makes amount negative, so channels move away from the largest. For
  // {0.2, 0.5, 0.8} at density 1, luma is 0.4445 and amount is -0.3555. Red becomes 0.2 - 0.6 *
  // 0.3555 ≈ -0.013 and clamps to 0, green becomes about 0.393, and blue stays 0.8.
  const float amount = (mx - l) * (-p.color_density);
  for (float& v : rgb) v = std::clamp(mixf(v, mx, amount), 0.0f, 1.0f);
  // The output alpha is always 1, whatever the input's.
  return rgba_of(rgb, 1.0f);
}

// The grey with the frame laid over it at the saturation, alpha 1.
inline Rgba saturation_ref(Rgba in, float s) {
  const float grey = luma(in.r, in.g, in.b);
  const float k = std::clamp(s, 0.0f, 1.0f);
  Rgba o;
  // s is clamped only for the outer mix. s = 0.5 gives grey + 0.25 * (in - grey) while values stay
  // in range, s = 0 gives grey, and s = 2 gives clamp(2 * in - grey).
  for (int c = 0; c < 3; ++c) o[c] = grey + k * (std::clamp(s * in[c] + (1.0f - s) * grey, 0.0f, 1.0f) - grey);
  o.a = 1.0f;
  return o;
}

// The defaults take exposure wholly from the input and blend in mode 0 at full opacity.
struct ColorHeadArgs {
  float yellow = 0, magenta = 0, cyan = 0, preserve_exposure = 1, opacity = 1;
  int blending = 0;
};

inline Rgba color_head_ref(Rgba in, const ColorHeadArgs& a) {
  Rgb shifted;
  for (int c = 0; c < 3; ++c) {
    // Each density adds (1 - table / 255) times its amount, and the three terms are summed and
    // divided by 3. Cyan 1 alone adds (1 - 29 / 255) / 3 ≈ 0.295 to red.
    const float cyan = (1.0f - std::array{29.0f, 203.0f, 234.0f}[std::size_t(c)] / 255.0f) * a.cyan;
    const float magenta = (1.0f - std::array{227.0f, 24.0f, 227.0f}[std::size_t(c)] / 255.0f) * a.magenta;
    const float yellow = (1.0f - std::array{249.0f, 227.0f, 28.0f}[std::size_t(c)] / 255.0f) * a.yellow;
    shifted[std::size_t(c)] = in[c] + (cyan + magenta + yellow) / 3.0f;
  }
  Rgb lab = rgb_to_lab(shifted);
  // preserve_exposure 1 takes lightness wholly from the input; 0 keeps the shifted lightness.
  lab[0] = mixf(lab[0], rgb_to_lab(rgb_of(in))[0], a.preserve_exposure);
  const Rgb result = lab_to_rgb(lab);
  // Both sides blend with alpha 1, so mode 0's alpha arithmetic stays at 1; the input's alpha is
  // put back afterwards.
  const Rgba out = blend_ref({in.r, in.g, in.b, 1.0f}, rgba_of(result, 1.0f), a.blending, a.opacity);
  return {out.r, out.g, out.b, in.a};
}

// Modes 0 to 2 only.
inline Rgba expand_ref(Rgba in, float black, float white, float impact, int mode) {
  // All four channels are stretched, alpha included, but alpha is restored after the blend. Black
  // 0.2 and white 0.6 map 0.4 to 0.5, and black == white becomes a hard step at black.
  Rgba stretched;
  for (int c = 0; c < 4; ++c)
    stretched[c] = black == white ? (in[c] < black ? 0.0f : 1.0f)
                                  : std::clamp((in[c] - black) / (white - black), 0.0f, 1.0f);
  Rgba out = blend_ref(in, stretched, mode, impact);
  out.a = in.a;
  return out;
}

struct ProfileArgs {
  float opacity = 1.0f, iso_index = 0.0f;
  bool compression = false;
  float impact = 1.0f;
  bool paper = false;
};

inline Rgba film_profile_ref(Rgba in, const Lut& under, const Lut& normal, const Lut& over, const ProfileArgs& p) {
  Rgba rgb = in;
  // Compression moves the lookup colour toward 0.9 * v + 0.1 by impact; the mixes below still
  // start from the unlifted input.
  if (p.compression)
    for (int c = 0; c < 3; ++c) rgb[c] = mixf(in[c], 0.9f * in[c] + 0.1f, p.impact);
  const Rgba u = under.read(rgb), n = normal.read(rgb), o = over.read(rgb);
  const float x = 2.0f * p.iso_index;
  // inverse = 1 - exp(-2 * iso^2). At iso 0 it is 0, so only the normal LUT counts; at iso ±1 it
  // is about 0.865. A negative iso mixes toward under, a positive one toward over.
  const float inverse = 1.0f - std::exp(-0.5f * x * x);
  Rgba out = in;
  for (int c = 0; c < 3; ++c) {
    float r = mixf(n[c], p.iso_index <= 0.0f ? u[c] : o[c], inverse);
    // The paper cubic acts on the looked-up value, and a clamp follows the opacity mix.
    if (p.paper) r = 1.004f * r * r * r - 1.52f * r * r + 1.506f * r - 0.0004737f;
    float color = mixf(in[c], r, p.opacity);
    if (p.paper) color = std::clamp(color, 0.0f, 1.0f);
    // Compression's closing cubic is mixed in by impact. Alpha stays the input's, because out
    // starts as a copy of in.
    if (p.compression)
      color = mixf(color, -0.4416f * color * color * color + 0.9426f * color * color + 0.4978f * color - 0.0003523f,
                   p.impact);
    out[c] = color;
  }
  return out;
}

/* ---- frames ---------------------------------------------------------------------------------------- */

// The reference applied to every destination texel of the source sampled at the destination's size.
inline Image map_sampled(const Image& src, int w, int h, const std::function<Rgba(Rgba)>& f) {
  // The output has the destination size w x h, which may differ from the source's.
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.at(x, y) = f(sampled(src, w, h, x, y));
  return out;
}

// Random values in -0.5..2 with exact 0 and 1 in every channel somewhere.
inline Image wide_frame(int w, int h, unsigned seed) {
  // Four fixed texels in the first row add exact 0 and 1 in every channel, alpha included, so w
  // must be at least 4.
  Image image = random_image(w, h, seed, -0.5f, 2.0f);
  image.at(0, 0) = {0, 0, 0, 0};
  image.at(1, 0) = {1, 1, 1, 1};
  image.at(2, 0) = {0, 1, 0, 1};
  image.at(3, 0) = {1, 0, 1, 0};
  return image;
}

// Destination sizes for a 13x9 source: the same, smaller, and one texel high (read at 0).
struct Size {
  int w, h;
};
inline constexpr Size destination_sizes[] = {{13, 9}, {7, 5}, {6, 1}};

inline std::string size_text(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// A folder of its own for the profile files a test writes, removed with it.
class ProfileFolder {
 public:
  // The name joins the process id with a per-process counter, so parallel test processes and
  // several folders in one process do not collide. Any leftover folder of that name is removed
  // first.
  ProfileFolder() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vorantel_film_look_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~ProfileFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  // Copying is disabled so that only one object removes the folder.
  ProfileFolder(const ProfileFolder&) = delete;
  ProfileFolder& operator=(const ProfileFolder&) = delete;
  // Gives the path, as a string, of a file called name inside the folder.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// An effect kernel run once from source into a fresh w x h frame.
template <class EffectKernel>
Image run_effect_kernel(EffectKernel& kernel, const Image& source, int w, int h) {
  // The kernel is taken by reference, so a test can set it up beforehand; each call writes into a
  // new destination from blank(w, h).
  const auto destination = blank(w, h);
  kernel.process(upload(source), destination);
  return download(destination);
}

// The reference of an effect whose texel depends on the source texel alone (sampled at the
// destination's size), for the harness.
inline std::function<Rgba(const State&, const Image&, int, int)> texel_reference(
    std::function<Rgba(const State&, Rgba)> f) {
  // The reference reads the source texel at the same x and y, so it holds only when the effect
  // keeps the source's size, as the harness's reference_image assumes.
  return [f](const State& state, const Image& source, int x, int y) { return f(state, source.at(x, y)); };
}

}  // namespace vorantel::effect_test
