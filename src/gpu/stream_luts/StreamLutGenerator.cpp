/*
 * Builds the bytes of the eight stream LUT files from their shapes. make_table turns a table index
 * into a pair (index / 2) and a direction (even is forward). Pair 2 samples the gamut matrix or
 * its inverse through by_matrix. The other pairs apply a MonotoneCurve from pair_curve to each
 * channel, or its bisection inverse. write_table then samples the chosen Entry at every lattice
 * point and lays out the header and the RGBA floats.
 */
#include "StreamLutGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace vorantel::stream_lut_generator {

// Entry i names the file make_table(i) fills; the embedding assembly binds the same names, in the
// same order, to symbols t1 .. t8.
const std::array<const char*, table_count> file_names = {
    "cineon_forward.lut",   "cineon_inverse.lut",   "dvr_intermediate_forward.lut", "dvr_intermediate_inverse.lut",
    "dvr_rec709_forward.lut", "dvr_rec709_inverse.lut", "aces_cct_forward.lut",        "aces_cct_inverse.lut"};

namespace {

struct Knot {
  double x, y;
};

// Monotone cubic Hermite interpolation (Fritsch-Carlson): secant slopes, averaged tangents set to 0
// at extrema and flat segments, then limited so that no segment overshoots.
class MonotoneCurve {
 public:
  // Needs at least two knots with strictly increasing x, since it takes secant[n - 2] and divides
  // by each x step.
  explicit MonotoneCurve(std::vector<Knot> knots) : knots_(std::move(knots)), tangents_(knots_.size(), 0.0) {
    const std::size_t n = knots_.size();
    std::vector<double> secant(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
      secant[i] = (knots_[i + 1].y - knots_[i].y) / (knots_[i + 1].x - knots_[i].x);
    tangents_[0] = secant[0];
    tangents_[n - 1] = secant[n - 2];
    // An interior tangent is 0 when the secants around it differ in sign or either is 0. For
    // example, Cineon's (0, 0), (0.093, 0), (0.5, 0.459) gives a tangent of 0 at 0.093.
    for (std::size_t i = 1; i + 1 < n; ++i)
      tangents_[i] = secant[i - 1] * secant[i] <= 0.0 ? 0.0 : (secant[i - 1] + secant[i]) / 2.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      // Zeroing both ends keeps a flat segment exactly flat. This can overwrite a tangent already
      // limited for the segment before.
      if (secant[i] == 0.0) {
        tangents_[i] = tangents_[i + 1] = 0.0;
        continue;
      }
      const double a = tangents_[i] / secant[i], b = tangents_[i + 1] / secant[i];
      const double r = a * a + b * b;
      // Scaling (a, b) back to radius 3 keeps the segment monotone: a = b = 3 gives r = 18, t ≈
      // 0.707, and both become ≈ 2.12.
      if (r > 9.0) {
        const double t = 3.0 / std::sqrt(r);
        tangents_[i] = t * a * secant[i];
        tangents_[i + 1] = t * b * secant[i];
      }
    }
  }

  double operator()(double x) const {
    // Clamping makes inputs outside the knots return the end values. The search stops at i = n -
    // 2, and an x equal to knot i + 1 stays in segment i with t = 1.
    x = std::clamp(x, knots_.front().x, knots_.back().x);
    std::size_t i = 0;
    while (i + 2 < knots_.size() && x > knots_[i + 1].x) ++i;
    const double h = knots_[i + 1].x - knots_[i].x;
    const double t = (x - knots_[i].x) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * knots_[i].y + (t3 - 2 * t2 + t) * h * tangents_[i] +
           (-2 * t3 + 3 * t2) * knots_[i + 1].y + (t3 - t2) * h * tangents_[i + 1];
  }

 private:
  std::vector<Knot> knots_;
  std::vector<double> tangents_;
};

// Knots of the neutral curves; both guide rows of a pair lie on them (the inverse's through f^-1).
const MonotoneCurve& pair_curve(int pair) {
  // Built on first call. Cineon is 0 on [0, 0.093], so its inverse at y = 0 is about 0.093.
  // ACEScct starts at 0.094 and ends at 0.785, so its inverse gives 0 below the start and 1 from
  // the end on.
  static const MonotoneCurve cineon({{0.0, 0.0}, {0.093, 0.0}, {0.5, 0.459}, {0.525, 0.5}, {1.0, 1.0}});
  static const MonotoneCurve intermediate({{0.0, 0.0}, {0.5, 0.394}, {0.7, 0.5}, {1.0, 1.0}});
  static const MonotoneCurve aces_cct({{0.0, 0.094}, {0.5, 0.449}, {0.673, 0.5}, {1.0, 0.785}});
  switch (pair) {
    case 0:
      return cineon;
    case 1:
      return intermediate;
    case 3:
      return aces_cct;
    default:
      // Pair 2 is a matrix, so make_table handles it before calling here.
      throw std::invalid_argument("no neutral curve for this pair");
  }
}

// The largest x in [0, 1] with f(x) <= y, 0 when there is none (f is non-decreasing).
double inverse_of(const MonotoneCurve& f, double y) {
  // The early returns set up f(lo) <= y < f(hi), which each halving keeps; 64 halvings shrink [0,
  // 1] to width 2^-64.
  if (f(0.0) > y) return 0.0;
  if (f(1.0) <= y) return 1.0;
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 64; ++i) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) <= y ? lo : hi) = mid;
  }
  return lo;
}

using Matrix = std::array<std::array<double, 3>, 3>;

// A wide-gamut to Rec.709-like gamut conversion: rows sum to 1 (the neutral axis stays put) and
// every off-diagonal is below 0.2, so M maps the unit cube into itself.
const Matrix gamut_matrix = {{{0.90, 0.07, 0.03}, {0.05, 0.88, 0.07}, {0.02, 0.10, 0.88}}};

// Builds the adjugate over the determinant. r[i][j] is the cofactor of m[j][i], and taking the
// rows and columns cyclically gives each minor its sign without a (-1)^(i+j) term.
Matrix inverted(const Matrix& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
    }
  return r;
}

using Entry = std::function<std::array<double, 3>(const std::array<double, 3>&)>;

// Writes the two u64 header fields little-endian byte by byte, whatever the host. Texels run red
// fastest, then green, then blue, so (r = 1, g = 0, b = 0) starts at float 4. The whole table is
// 16 + 65^3 * 4 * 4 = 4,394,016 bytes.
std::vector<std::uint8_t> write_table(const Entry& entry) {
  std::vector<std::uint8_t> bytes(table_bytes, 0);
  const std::uint64_t header[2] = {lut_size, lut_channels};
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 8; ++b) bytes[k * 8 + b] = static_cast<std::uint8_t>(header[k] >> (8 * b));
  std::vector<float> texels(lut_size * lut_size * lut_size * lut_channels);
  const double last = static_cast<double>(lut_size - 1);
  for (std::size_t b = 0; b < lut_size; ++b)
    for (std::size_t g = 0; g < lut_size; ++g)
      for (std::size_t r = 0; r < lut_size; ++r) {
        // The lattice index maps onto [0, 1]: index 64 gives 1.0 and index 32 gives 0.5.
        const auto out = entry({r / last, g / last, b / last});
        float* t = &texels[((b * lut_size + g) * lut_size + r) * lut_channels];
        t[0] = static_cast<float>(out[0]);
        t[1] = static_cast<float>(out[1]);
        t[2] = static_cast<float>(out[2]);
        t[3] = 1.0f;
      }
  static_assert(sizeof(float) == 4);
  std::memcpy(bytes.data() + header_bytes, texels.data(), texels.size() * sizeof(float));
  return bytes;
}

// Applies the same function to each channel on its own.
Entry per_channel(std::function<double(double)> f) {
  return [f](const std::array<double, 3>& c) { return std::array<double, 3>{f(c[0]), f(c[1]), f(c[2])}; };
}

// Captures m by value, since inverted returns a temporary. Rows summing to 1 map grey (v, v, v)
// onto itself.
Entry by_matrix(const Matrix& m) {
  return [m](const std::array<double, 3>& c) {
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2];
    return out;
  };
}

}  // namespace

// Pair 2 throws std::invalid_argument, as does any pair outside 0 .. 3.
double curve(int pair, double x) { return pair_curve(pair)(x); }

std::vector<std::uint8_t> make_table(int index) {
  if (index < 0 || index >= table_count) throw std::invalid_argument("no stream LUT with this index");
  // Index 5 gives pair 2, odd, which is the inverse matrix (T6). Index 6 gives ACEScct forward
  // (T7).
  const int pair = index / 2;
  const bool forward = index % 2 == 0;
  if (pair == 2) return write_table(by_matrix(forward ? gamut_matrix : inverted(gamut_matrix)));
  const MonotoneCurve& f = pair_curve(pair);
  // f is a function-local static, so the reference held by the Entry outlives it.
  if (forward) return write_table(per_channel([&f](double x) { return f(x); }));
  return write_table(per_channel([&f](double y) { return inverse_of(f, y); }));
}

}  // namespace vorantel::stream_lut_generator
