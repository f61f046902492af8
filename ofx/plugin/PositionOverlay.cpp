#include "PositionOverlay.h"

#include <cmath>

namespace vorantel::ofx {

namespace {

// How far from the project's centre a centre may lie, in half project sizes: the pen up to four and a
// half frames beyond the frame's edge.
constexpr double max_centre_offset = 10.0;

}  // namespace

std::optional<OfxPointD> centre_for_pen(OfxPointD pen, OfxPointD project_size) {
  const auto usable_size = [](double side) { return std::isfinite(side) && side > 0; };
  if (!usable_size(project_size.x) || !usable_size(project_size.y)) return std::nullopt;
  const OfxPointD centre{2 * (pen.x / project_size.x - 0.5), 2 * (pen.y / project_size.y - 0.5)};
  // NaN fails both comparisons, an infinite pen or a tiny size the bound.
  const auto sane = [](double v) { return std::fabs(v) <= max_centre_offset; };
  if (!sane(centre.x) || !sane(centre.y)) return std::nullopt;
  return centre;
}

std::recursive_mutex& overlay_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace vorantel::ofx
